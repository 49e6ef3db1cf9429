#include "DbBase.h"

#include "BtrStatus.h"
#include "QoExceptions.h"

#include "RtlException.h"
#include "RtlFiles.h"
#include "RtlFormat.h"

#include <cstring>

namespace {

constexpr const char* kFileNames[DbTableCount] = {"Tad.dat", "Tat.dat", "Tca.dat", "Tcn.dat", "Tdt.dat", "Tfl.dat",
                                                  "Txr.dat", "Tsh.dat", "Bso.dat", "Tsm.dat", "Twi.dat", "Twq.dat"};

constexpr int kGetNext = 1;
constexpr int kGetPrevious = 2;

// A full disk has its own class: a synchronisation stops at it instead of failing every write.
[[noreturn]] void RaiseStatus(int status, const std::string& text) {
    if (status == BtrStatusDiskFull) throw EQoErrorDiskFull(text);
    throw EQoError(text);
}

}  // namespace

const char* DbTableFileName(int index) {
    if (index < 0 || index >= DbTableCount) Rtl::RaiseAssertion("Software error.");
    return kFileNames[index];
}

TDbTable::~TDbTable() = default;

void TDbTable::ClearStatus() {
    Eof = NotFound = Duplicate = Locked = false;
    Status = 0;
}

std::string TDbTable::FullFileName() const {
    std::string path = Session && Session->Database ? Session->Database->Path : std::string();
    return path + FileName;
}

void TDbTable::CheckStatus() {
    if (Status == 0) return;
    std::string text = Session && Session->Database ? Session->Database->StatusText(Status) : BtrStatusText(Status);
    std::string session = Session ? Session->Name : std::string();
    RaiseStatus(Status, Rtl::Format("Database error %0:d: %2:s\r\n\r\nFile: \"%1:s\"\r\nSession: %3:s",
                                    {Status, FullFileName(), text, session}));
}

void TDbTable::ReadEqualMany(const std::vector<TDbData*>& data, TDbKeyId keyId, std::vector<bool>& found) {
    found.assign(data.size(), false);
    for (size_t i = 0; i < data.size(); ++i) {
        ReadNoLock(*data[i], keyId, BtrGetEqual);
        found[i] = !EndOrCheck();
    }
}

bool TDbTable::EndOrCheck() {
    if (Eof || NotFound) return true;
    CheckStatus();
    return false;
}

bool TDbTable::SamePosition(const TDbSavedPosition* a, const TDbSavedPosition* b) const {
    if (a == b) return true;
    return a && b && a->Position == b->Position && a->KeyNumber == b->KeyNumber;
}

void TDbTable::NoteStatus(int status, TBtrGetKind getKind, bool writing) {
    Status = status;
    if (status == 4 || status == 9) {
        if (getKind == kGetNext || getKind == kGetPrevious) Eof = true;
        else NotFound = true;
    } else if (status == 84 || status == 85) {
        Locked = true;
    } else if (status == 5 && writing) {
        Duplicate = true;
    }
}

uint8_t TDbTable::StatusCategory() const {
    if (Session && Session->Database) return Session->Database->StatusCategory(Status);
    return DbStatusOther;
}

TDbSession::TDbSession(TDbDatabase* database, int number, uint8_t openMode, const std::string& name)
    : Database(database), Number(number), OpenMode(openMode), Name(name) {}

TDbSession::~TDbSession() = default;

void TDbSession::CheckStatus(int status) {
    if (status == 0) return;
    Database->CheckStatus(status);
}

TDbDatabase::TDbDatabase(const std::string& path) : Path(Rtl::IncludeTrailingPathDelimiter(path)) {}

TDbDatabase::~TDbDatabase() = default;

void TDbDatabase::CheckStatus(int status) {
    if (status == 0) return;
    RaiseStatus(status,
                Rtl::Format("Database error %0:d: %2:s\r\n\r\nPath: \"%1:s\".", {status, Path, StatusText(status)}));
}

uint8_t TDbDatabase::StatusCategory(int status) const {
    switch (status) {
        case 0: return DbStatusOk;
        case 9: return DbStatusEndOfFile;
        case 4: return DbStatusNotFound;
        case 5: return DbStatusDuplicate;
        case 46: return DbStatusAccessDenied;
        case 78: return DbStatusDeadlock;
        case 84: return DbStatusRecordLocked;
        case 85: return DbStatusFileLocked;
        case 103: return DbStatusChunkOffset;
        default: return DbStatusOther;
    }
}

std::string TDbDatabase::StatusText(int status) const { return BtrStatusText(status); }
