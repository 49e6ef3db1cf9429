/*
 * Judges which catalog files a directory holds, makes the absent ones and brings older content up
 * to date. Startup refuses a catalog with a damage note or, for a rebuild, deletes the files that
 * can be remade; it has to run before CreateMissingFiles, which makes what is absent, fills a new
 * folder file and repairs the kept records after a rebuild. The two repairs of older forms each
 * depend on a form number in the configuration and raise it once their walk has finished.
 */
#include "DbStartup.h"

#include "AppFolder.h"
#include "AppMessage.h"
#include "AppMessageContent.h"
#include "BtrTableAddress.h"
#include "BtrTableClasses.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableSummary.h"
#include "DbBase.h"
#include "DbTables.h"
#include "DbTransactionScope.h"
#include "QoExceptions.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlText.h"

#include <fcntl.h>
#include <functional>
#include <iterator>
#include <vector>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Catalog files not named here stay in place during a rebuild, with their records.
const char* const kRebuildFiles[] = {"Tat.dat", "Tca.dat", "Tcn.dat", "Tdt.dat", "Txr.dat",      "Tsh.dat",
                                     "Tsm.dat", "Twi.dat", "Twq.dat", "Two.dat", "SContact.dat", "SBulk.dat"};

// Files that catalogs made before them lack: such a catalog is complete without them, and they
// are made empty when it opens.
bool AddedLater(int index) { return index == DbTableWordOrder; }

std::string InDirectory(const std::string& directory, const std::string& name) {
    return Rtl::IncludeTrailingPathDelimiter(directory) + name;
}

// The note by which a rebuild tells the record manager to open files behind a lost journal.
const char* const kRecordManagerAccept = "RecMgr.accept";

std::function<void()> gAfterDefaultFolders;

}  // namespace

uint8_t TDbStartup::GetCatalogState(const std::string& directory) {
    bool config = Rtl::FileExists(InDirectory(directory, "Catalog.CFG"));
    bool source = Rtl::FileExists(InDirectory(directory, DbTableFileName(DbTableSource)));
    int existing = 0, missing = 0;
    for (int index = 0; index < DbTableCount; ++index) {
        if (index == DbTableSource || AddedLater(index)) continue;
        if (Rtl::FileExists(InDirectory(directory, DbTableFileName(index)))) ++existing;
        else ++missing;
    }
    if (config && source && missing == 0) return DbCatalogComplete;
    // The conditional takes in the whole of "!config || existing > 0". A configuration with no
    // counted table file is Configured, even with the source file beside it; a source file alone,
    // or any counted table file in a set that is not complete, is Incomplete.
    if (config || source || existing > 0) return !config || existing > 0 ? DbCatalogIncomplete : DbCatalogConfigured;
    return DbCatalogNone;
}

void TDbStartup::Startup(uint8_t startupMode, const std::string& directory) {
    if (startupMode == DbStartupRebuild) {
        Rebuild(directory);
        return;
    }
    // Damage met by an earlier run: the catalog opens again only rebuilt or restored.
    const std::string note = InDirectory(directory, DbDamageNoteName);
    if (Rtl::FileExists(note)) throw EDbCatalogDamaged(Rtl::ReadFileText(note));
}

bool TDbStartup::RebuildRemakes(const std::string& fileName) {
    for (const char* name : kRebuildFiles)
        if (Rtl::SameText(fileName, name)) return true;
    return false;
}

void TDbStartup::Rebuild(const std::string& directory) {
    // Every file is tested before the first is deleted, so one in use stops the rebuild while the
    // catalog is still whole. LOCK_NB makes the test fail at once instead of waiting, and a file
    // that cannot be opened for writing is reported as in use too.
    for (const char* name : kRebuildFiles) {
        std::string path = InDirectory(directory, name);
        if (!Rtl::FileExists(path)) continue;
        // The engine and other users hold their files with file locks: one that is held is in use.
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        if (!free) throw EQoError(Rtl::Format("Cannot rebuild catalog.\r\n\r\nFile \"%0:s\" is in use", {path}));
    }
    for (const char* name : kRebuildFiles) {
        std::string path = InDirectory(directory, name);
        if (Rtl::FileExists(path) && !Rtl::DeleteFile(path))
            throw EQoError(Rtl::Format("Cannot rebuild catalog.\r\n\r\nFile \"%0:s\" delete failed", {path}));
    }
    // The damage noted is gone with the files that held it.
    const std::string note = InDirectory(directory, DbDamageNoteName);
    // The note goes only after all the files have gone: if a deletion above fails, the note
    // remains and a normal start still refuses the catalog.
    if (Rtl::FileExists(note) && !Rtl::DeleteFile(note))
        throw EQoError(Rtl::Format("Cannot rebuild catalog.\r\n\r\nFile \"%0:s\" delete failed", {note}));
    // The kept files open as they are even when the record manager's journal of their latest
    // changes was damaged or lost: the rebuild accepts that loss (the engine keeps the journal).
    Rtl::WriteFileAtomic(InDirectory(directory, kRecordManagerAccept), "");
}

void TDbStartup::CreateMissingFiles(uint8_t startupMode, const std::string& directory, TSrvSession& session) {
    // Taken before anything is created, because each new file would change the answer. After a
    // rebuild has deleted its files the state is not complete, so control passes on to the
    // creation loop and the repair.
    uint8_t state = GetCatalogState(directory);
    if (state == DbCatalogComplete) {
        for (int index = 0; index < DbTableCount; ++index)
            if (AddedLater(index) && !Rtl::FileExists(InDirectory(directory, DbTableFileName(index))))
                CreateBtrTableFile(session.RecordSession.get(), index, false);
        return;
    }
    if (state == DbCatalogIncomplete && startupMode != DbStartupRebuild)
        throw EQoError(Rtl::Format("Required files are missing from the Catalog at \"%0:s\".", {directory}));
    std::vector<int> created;
    for (int index = 0; index < DbTableCount; ++index) {
        if (Rtl::FileExists(InDirectory(directory, DbTableFileName(index)))) continue;
        CreateBtrTableFile(session.RecordSession.get(), index, false);
        // Listed before FillFolderFile runs, so that its clean-up removes the folder file itself
        // along with those made earlier in this loop.
        created.push_back(index);
        if (index == DbTableFolder) FillFolderFile(directory, session, created);
    }
    if (startupMode == DbStartupRebuild) {
        // Waits until the loop has ended, since the repair reads both the folder and the address
        // table.
        TDbTables tables = session.Tables();
        RepairAfterRebuild(tables, session);
    }
}

void TDbStartup::FillFolderFile(const std::string& directory, TSrvSession& session, const std::vector<int>& created) {
    try {
        TDbTables tables = session.Tables();
        // One transaction covers all the default folders, so they are committed together.
        TDbTransactionScope<TSrvSession> scope(session);
        CreateDefaultFolders(tables);
        // Called before the commit, so an exception from the hook takes the same path as a failed
        // insert: the new files are removed and the exception goes on to the caller.
        if (gAfterDefaultFolders) gAfterDefaultFolders();
        scope.Commit();
    } catch (...) {
        // An empty folder file would pass for a complete catalog at the next start, and the other
        // new files for an incomplete one: the files made by this start go again.
        for (int index : created) {
            try {
                // Closed first, so that the table lets go of the file before it is deleted.
                session.GetTable(index)->Close();
            } catch (const std::exception&) {
                // Clean-up after the failure being raised; the file goes regardless.
            }
            std::string path = InDirectory(directory, DbTableFileName(index));
            // The suffixes are those of the side files SQLite keeps beside a database; one left
            // behind could be taken for part of a new file of the same name. The results are
            // ignored, as some of these files may not exist.
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) Rtl::DeleteFile(path + suffix);
        }
        throw;
    }
}

// There is one hook for the whole process: a second call replaces the first, and an empty function
// turns it off.
void TDbStartup::SetAfterDefaultFolders(std::function<void()> hook) { gAfterDefaultFolders = std::move(hook); }

namespace {

// One row of the table below, copied into a fresh TDbDataFolder; record members that have no
// column here keep their defaults.
struct TDefaultFolder {
    uint32_t Number;
    uint32_t Parent;
    TAppFolderType Type;
    const char16_t* Name;
    uint8_t Hot;
    TAppNameClass NameClass;
    TAppNameState NameState;
    bool NamePartToo;  // the sixth name part holds the name as well
    // The row's ResetTime becomes the current UTC time on insertion instead of staying 0.
    bool ResetNow;
};

// In the order they are made.
constexpr TDefaultFolder kDefaultFolders[] = {
    {1, 0, ftRoot, u"Root", 0, ncNone, nsShown, false, false},
    {3, 1, ftMapiCommonView, u"Common View", 0, ncNone, nsShown, false, false},
    {4, 1, ftMapiFolderView, u"Folder View", 0, ncNone, nsShown, false, false},
    {5, 1, ftMapiFinder, u"Finder", 0, ncNone, nsShown, false, false},
    {6, 1, ftMapiNameId, u"MapiNameId", 0, ncNone, nsShown, false, false},
    {7, 1, ftCurrentSearch, u"Current Search Results", 0, ncNone, nsShown, false, false},
    {15, 1, ftIpmSubtree, u"Organizer", 0, ncNone, nsShown, false, false},
    {21, 15, ftToDoRoot, u"To Do", 0, ncNone, nsShown, false, false},
    {22, 21, ftDoNow, u"Do Now", 0, ncNone, nsShown, false, false},
    {23, 21, ftDoLater, u"Do Later", 0, ncNone, nsShown, false, false},
    {34, 15, ftDateRoot, u"Dates", 0, ncNone, nsShown, false, false},
    {36, 34, ftToday, u"Today", 1, ncNone, nsShown, false, false},
    {37, 34, ftYesterday, u"Yesterday", 1, ncNone, nsShown, false, false},
    {38, 34, ftThisWeek, u"This Week", 1, ncNone, nsShown, false, false},
    {39, 34, ftLastWeek, u"Last Week", 1, ncNone, nsShown, false, false},
    {53, 15, ftMyFoldersRoot, u"My Folders", 0, ncNone, nsShown, false, false},
    {48, 15, ftSearchRoot, u"Search Results", 0, ncNone, nsShown, false, false},
    {27, 15, ftNameRoot, u"Names", 0, ncNone, nsShown, false, false},
    {42, 15, ftAttachRoot, u"Attachments", 0, ncNone, nsShown, false, false},
    {43, 42, ftAttachAll, u"All Attachments", 0, ncNone, nsShown, false, false},
    {44, 42, ftEmbeddedMessage, u"Attached Messages", 0, ncNone, nsShown, false, false},
    {999, 1, ftPlaceholder, u"Placeholder", 0, ncNone, nsShown, false, false},
    {35, 34, ftNewSince, u"New Since", 1, ncNone, nsShown, false, true},
    {28, 27, ftMyAddresses, u"Me", 0, ncCorrespondent, nsFavourite, true, false},
    {30, 27, ftMiscBulkMail, u"Unsorted", 0, ncBulkMail, nsShown, true, false},
};

}  // namespace

void TDbStartup::CreateDefaultFolders(TDbTables& tables) {
    // Parents stand before their children in the table (15 before 21, 21 before 22), so a parent's
    // record exists when its child is inserted. A new row has to keep to this.
    for (const auto& f : kDefaultFolders) {
        TDbDataFolder folder;
        folder.FolderId = f.Number;
        folder.ParentId = f.Parent;
        folder.FolderType = f.Type;
        folder.Name = f.Name;
        folder.Hot = f.Hot;
        folder.NameClass = f.NameClass;
        folder.NameState = f.NameState;
        if (f.NamePartToo) folder.Other = f.Name;
        if (f.ResetNow) folder.ResetTime = Rtl::NowUtc();
        // The number is padded to three digits, so Today, number 36, gets "036"; texts of equal
        // length sort as their numbers do. A hot folder of a type outside this range keeps an
        // empty OrderText.
        if (f.Hot && f.Type >= ftToday && f.Type <= ftLastWeek)
            folder.OrderText = Rtl::Format("%.3d", {static_cast<int>(f.Number)});
        TAppFolder::InsertFolder(tables, folder, true);
    }
}

void TDbStartup::RepairAfterRebuild(TDbTables& tables, TSrvSession& session) {
    TDbTable* folders = tables.Table(DbTableFolder);
    TDbDataFolder folder;
    // From 0, BtrGetGreater gives the lowest folder id; each record read then supplies the key for
    // the next step, so ids 1, 3 and 4 come in turn.
    folder.FolderId = 0;
    for (;;) {
        // Each folder has its own transaction, so no more than one record's change is pending at a
        // time.
        TDbTransactionScope<TSrvSession> scope(session);
        folders->Read(folder, KeyFolderId, BtrLockRetry10s, BtrGetGreater);
        if (folders->EndOrCheck()) {
            scope.Commit();
            break;
        }
        TAppFolder::ClearCounts(folder);
        folders->Update(folder, KeyFolderId);
        folders->CheckStatus();
        scope.Commit();
    }
    TDbTable* addresses = tables.Table(DbTableAddress);
    TDbDataAddress address;
    address.AddressId = 0;
    for (;;) {
        addresses->ReadNoLock(address, KeyAddressId, BtrGetGreater);
        if (addresses->EndOrCheck()) break;
        TDbDataFolder nameFolder;
        nameFolder.FolderId = address.FolderId;
        folders->ReadNoLock(nameFolder, KeyFolderId, BtrGetEqual);
        // An address whose folder exists is left alone; one whose FolderId finds no record goes on
        // to be deleted.
        if (!folders->EndOrCheck()) continue;
        TDbTransactionScope<TSrvSession> scope(session);
        // Read again under a lock, because the record may have gone since the unlocked read and
        // Delete takes no key, only the table's current record. The separate object leaves
        // address.AddressId unchanged as the point from which the walk continues.
        TDbDataAddress again;
        again.AddressId = address.AddressId;
        addresses->Read(again, KeyAddressId, BtrLockRetry10s, BtrGetEqual);
        if (!addresses->EndOrCheck()) {
            addresses->Delete();
            addresses->CheckStatus();
        }
        scope.Commit();
    }
}

void TDbStartup::RepairNameKeys(TDbTables& tables, TSrvSession& session) {
    TDbTable* folders = tables.Table(DbTableFolder);
    TDbDataFolder folder;
    folder.FolderId = 0;
    for (;;) {
        folders->ReadNoLock(folder, KeyFolderId, BtrGetGreater);
        if (folders->EndOrCheck()) return;
        // The key is worked out on a copy first, so a folder whose key is already right needs no
        // lock and no transaction.
        TDbDataFolder rekeyed = folder;
        TAppFolder::SetNameKey(rekeyed);
        if (rekeyed.NameKey == folder.NameKey) continue;
        TDbTransactionScope<TSrvSession> scope(session);
        // The record is read afresh under the lock and rekeyed there. Writing back the earlier
        // copy could undo a change made to the folder since the unlocked read.
        TDbDataFolder stored;
        stored.FolderId = folder.FolderId;
        folders->Read(stored, KeyFolderId, BtrLockRetry10s, BtrGetEqual);
        if (!folders->EndOrCheck()) {
            TAppFolder::SetNameKey(stored);
            folders->Update(stored, KeyFolderId);
            folders->CheckStatus();
        }
        scope.Commit();
    }
}

void TDbStartup::RepairIndexOfOlderForm(TSrvConfiguration& configuration, TSrvSession& session) {
    if (configuration.IndexTextForm->GetAsInteger() >= IndexTextForm) return;
    TDbTables tables = session.Tables();
    TDbTable* summaries = tables.Table(DbTableSummary);
    TDbTable* details = tables.Table(DbTableDetail);
    TDbDataSummary summary;
    // The first pass reads the first summary and later ones the next; the switch sits in the loop
    // header so that the continue statements below go through it too.
    for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
        summaries->ReadNoLock(summary, KeySummaryMessage, get);
        if (summaries->EndOrCheck()) break;
        if (!IsMailKind(summary.MessageKind)) continue;
        TDbDataDetail detail;
        detail.MessageId = summary.MessageId;
        details->ReadNoLock(detail, KeyDetailMessage, BtrGetEqual);
        // A message without a detail record is passed over, as is one whose indexed text was not
        // misread. The rest are only marked here; their words are not indexed again in this loop.
        if (details->EndOrCheck() || !TAppMessageContent::IndexedMisread(summary, detail)) continue;
        // The synchronisation's change check compares the modification time; a store's time never
        // has these bytes (month 65535).
        TDbTransactionScope<TSrvSession> scope(session);
        summary.ModifyTime.fill(0xFF);
        TAppMessage::WriteSummary(tables, summary, KeySummaryMessage);
        scope.Commit();
    }
    // Raised and saved only after the whole walk, so a run broken off midway starts again from the
    // first summary; marking a message twice writes the same bytes.
    configuration.IndexTextForm->SetAsInteger(IndexTextForm);
    configuration.Save();
}

void TDbStartup::RepairKeysOfOlderForm(TSrvConfiguration& configuration, TSrvSession& session) {
    if (configuration.CatalogKeyForm->GetAsInteger() >= NameKeyForm) return;
    TDbTables tables = session.Tables();
    // Comes before the new form number is saved. If it throws, the old number stays and the next
    // call walks the folders again, passing over those already rekeyed because their keys now
    // compare equal.
    RepairNameKeys(tables, session);
    configuration.CatalogKeyForm->SetAsInteger(NameKeyForm);
    configuration.Save();
}
