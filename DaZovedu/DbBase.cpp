/*
 * Turns the engine's status numbers into flags, categories and exceptions for tables, sessions and
 * the database. A table notes the status of an operation, and its caller then uses EndOrCheck,
 * which accepts a missing record, or CheckStatus, which raises for anything but 0. Both the
 * table's and the database's checks end in RaiseStatus, which picks the exception class and may
 * leave a damage note in the catalog folder. Noting a status sets flags but clears none, so
 * ClearStatus has to come before the next operation.
 */
#include "DbBase.h"

#include "BtrStatus.h"
#include "DbStartup.h"
#include "QoExceptions.h"

#include "RtlException.h"
#include "RtlFiles.h"
#include "RtlFormat.h"

#include <cstring>

namespace {

// In the order of TDbTableIndex: index 11, DbTableWordQueue, gives "Twq.dat". A new table needs
// its entry at the same place in both.
constexpr const char* kFileNames[DbTableCount] = {"Tad.dat", "Tat.dat", "Tca.dat", "Tcn.dat", "Tdt.dat",
                                                  "Tfl.dat", "Txr.dat", "Tsh.dat", "Bso.dat", "Tsm.dat",
                                                  "Twi.dat", "Twq.dat", "Two.dat"};

// The user's words for damage met with the status, in a catalog file (its full path; empty when
// the call was not one of a file).
std::string DamageText(int status, const std::string& directory, const std::string& file) {
    // Begins in lower case because it is always put after "or" or a colon.
    const std::string restore = Rtl::Format("restore the catalog folder \"%0:s\" from a backup.", {directory});
    const std::string name = Rtl::ExtractFileName(file);
    std::string text;
    if (status == BtrStatusJournalDamaged)
        text =
            "The catalog cannot be opened: the journal of its latest changes is damaged or lost.\r\n\r\n"
            "Rebuild the catalog, or " +
            restore;
    else if (name.empty())
        text = "The catalog is damaged: a record cannot be read.\r\n\r\nRebuild the catalog, or " + restore;
    else if (TDbStartup::RebuildRemakes(name))
        text = Rtl::Format("The catalog is damaged: a record of \"%0:s\" cannot be read.\r\n\r\n", {name}) +
               "Rebuild the catalog, or " + restore;
    else
        text = Rtl::Format("The catalog is damaged: a record of \"%0:s\" cannot be read.\r\n\r\n", {name}) +
               "A rebuild keeps this file: " + restore;
    return text + Rtl::Format("\r\n\r\n(Record manager status %0:d, %1:s.)",
                              {status, file.empty() ? "folder \"" + directory + "\"" : "file \"" + file + "\""});
}

// A full disk has its own class: a synchronisation stops at it instead of failing every write.
// Damage has one too, with the user's words; once met in a record it is noted in the catalog
// folder, so that the next start offers the rebuild instead of every pass meeting it again.
[[noreturn]] void RaiseStatus(int status, const std::string& text, const std::string& directory,
                              const std::string& file) {
    if (status == BtrStatusDiskFull) throw EQoErrorDiskFull(text);
    // Without a directory there is no place for a note and no folder to name, so even damage is
    // raised as a plain error.
    if (!DbStatusIsDamage(status) || directory.empty()) throw EQoError(text);
    const std::string damage = DamageText(status, directory, file);
    // Joined without a separator: directory must end in one, as TDbDatabase::Path does.
    const std::string note = directory + DbDamageNoteName;
    // Journal damage gets no note, since it already keeps the catalog from opening. An existing
    // note is kept, so it tells of the damage met first.
    if (status != BtrStatusJournalDamaged && !Rtl::FileExists(note)) {
        try {
            Rtl::WriteFileAtomic(note, damage);
        } catch (const std::exception&) {
            // The damage is reported all the same; only the next start's offer is lost.
        }
    }
    throw EDbCatalogDamaged(damage);
}

}  // namespace

bool DbStatusIsDamage(int status) {
    return status == BtrStatusJournalDamaged || status == BtrStatusNotTableFile ||
           status == BtrStatusVariablePartCorrupt || status == BtrStatusVariableLengthMismatch;
}

const char* DbTableFileName(int index) {
    if (index < 0 || index >= DbTableCount) Rtl::RaiseAssertion("Software error.");
    return kFileNames[index];
}

TDbTable::~TDbTable() = default;

void TDbTable::ClearStatus() {
    Eof = NotFound = Duplicate = Locked = false;
    Status = 0;
}

// Without a session or database just the file name is given, so that a message can still be made.
std::string TDbTable::FullFileName() const {
    std::string path = Session && Session->Database ? Session->Database->Path : std::string();
    return path + FileName;
}

// Looks at Status and not at the flags, so a record not found raises here too.
void TDbTable::CheckStatus() {
    if (Status == 0) return;
    std::string text = Session && Session->Database ? Session->Database->StatusText(Status) : BtrStatusText(Status);
    std::string session = Session ? Session->Name : std::string();
    RaiseStatus(Status,
                Rtl::Format("Database error %0:d: %2:s\r\n\r\nFile: \"%1:s\"\r\nSession: %3:s",
                            {Status, FullFileName(), text, session}),
                Session && Session->Database ? Session->Database->Path : std::string(), FullFileName());
}

void TDbTable::ReadEqualMany(const std::vector<TDbData*>& data, TDbKeyId keyId, std::vector<bool>& found) {
    found.assign(data.size(), false);
    // One read per object, none of which may be null. If the second of three keys is missing,
    // found becomes true, false, true. Any other error raises at once and leaves the later objects
    // unread.
    for (size_t i = 0; i < data.size(); ++i) {
        ReadNoLock(*data[i], keyId, BtrGetEqual);
        found[i] = !EndOrCheck();
    }
}

bool TDbTable::EndOrCheck() {
    // Must come before the check: the end and a missing record also have a status other than 0 and
    // would raise.
    if (Eof || NotFound) return true;
    CheckStatus();
    return false;
}

// Two nulls count as the same position, one null does not. The position blocks and key buffers are
// not compared.
bool TDbTable::SamePosition(const TDbSavedPosition* a, const TDbSavedPosition* b) const {
    if (a == b) return true;
    return a && b && a->Position == b->Position && a->KeyNumber == b->KeyNumber;
}

void TDbTable::NoteStatus(int status, TBtrGetKind getKind, bool writing) {
    Status = status;
    if (status == BtrStatusKeyNotFound || status == BtrStatusEndOfFile) {
        // The kind of read decides, not which of the two statuses came: running out on next or
        // previous is the end, while an end-of-file status from another read, as in an empty
        // table, means not found.
        if (getKind == BtrGetNext || getKind == BtrGetPrevious) Eof = true;
        else NotFound = true;
    } else if (status == BtrStatusRecordLocked || status == BtrStatusFileLocked) {
        Locked = true;
    } else if (status == BtrStatusDuplicateKey && writing) {
        // Noted for writes alone; after a read this status stays in Status without a flag.
        Duplicate = true;
    }
}

uint8_t TDbTable::StatusCategory() const {
    if (Session && Session->Database) return Session->Database->StatusCategory(Status);
    // Without a database the category is "other", whatever Status holds.
    return DbStatusOther;
}

// The database is not owned and must outlive the session, which uses the pointer without a null
// test.
TDbSession::TDbSession(TDbDatabase* database, int number, uint8_t openMode, const std::string& name)
    : Database(database), Number(number), OpenMode(openMode), Name(name) {}

TDbSession::~TDbSession() = default;

void TDbSession::CheckStatus(int status) {
    if (status == 0) return;
    Database->CheckStatus(status);
}

// The separator is added here because file names are appended directly: "/data/cat" becomes
// "/data/cat/", and then "/data/cat/Tfl.dat".
TDbDatabase::TDbDatabase(const std::string& path) : Path(Rtl::IncludeTrailingPathDelimiter(path)) {}

TDbDatabase::~TDbDatabase() = default;

// No file is known at this level, so the empty name makes a damage text speak of the folder.
void TDbDatabase::CheckStatus(int status) {
    if (status == 0) return;
    RaiseStatus(status,
                Rtl::Format("Database error %0:d: %2:s\r\n\r\nPath: \"%1:s\".", {status, Path, StatusText(status)}),
                Path, std::string());
}

// Keeps record and file locks apart, which NoteStatus joins in one flag. Damage and a full disk
// have no category of their own and give "other".
uint8_t TDbDatabase::StatusCategory(int status) const {
    switch (status) {
        case BtrStatusSuccess: return DbStatusOk;
        case BtrStatusEndOfFile: return DbStatusEndOfFile;
        case BtrStatusKeyNotFound: return DbStatusNotFound;
        case BtrStatusDuplicateKey: return DbStatusDuplicate;
        case BtrStatusAccessDenied: return DbStatusAccessDenied;
        case BtrStatusDeadlock: return DbStatusDeadlock;
        case BtrStatusRecordLocked: return DbStatusRecordLocked;
        case BtrStatusFileLocked: return DbStatusFileLocked;
        case BtrStatusChunkOffset: return DbStatusChunkOffset;
        default: return DbStatusOther;
    }
}

std::string TDbDatabase::StatusText(int status) const { return BtrStatusText(status); }
