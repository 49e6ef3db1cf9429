/*
 * Reads folders for the client and posts the refresh event of one folder. The list reads share one
 * path: WalkFolders collects the records along a key, Add turns them into client copies, and
 * Finish sorts them. Each run empties the result of the one before, and a list read that fails
 * leaves an empty list rather than half of one.
 */
#include "TxnFolderRead.h"

#include "AppFolder.h"
#include "BtrTableFolder.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "SrvServer.h"

#include <algorithm>

namespace {

// Each entry id kind is one bit of the mask, so one CheckEid call can accept several kinds.
constexpr uint16_t kFolderOrShortcut = (1u << eidFolder) | (1u << eidShortcut);

bool Passes(const TTxnFilterFolder* filter, const TDbDataFolder& folder) { return !filter || filter->Matches(folder); }

// The folders read on by the key while Same holds, that pass the filter. They are copied only
// afterwards: counting a folder's children moves the table off the walk.
template <typename Same>
std::vector<TDbDataFolder> WalkFolders(TDbTables& tables, const TTxnFilterFolder* filter, TDbDataFolder folder,
                                       TDbKeyId keyId, TBtrGetKind firstGet, Same same) {
    std::vector<TDbDataFolder> found;
    TDbTable* folders = tables.Table(DbTableFolder);
    folders->Read(folder, keyId, BtrLockNone, firstGet);
    // The walk ends at the first folder for which same fails, so the key must keep the wanted
    // folders next to each other. A folder the filter refuses is only skipped, and the walk goes
    // on.
    while (!folders->EndOrCheck() && same(folder)) {
        if (Passes(filter, folder)) found.push_back(folder);
        folders->Read(folder, keyId, BtrLockNone, BtrGetNext);
    }
    return found;
}

}  // namespace

void TTxnFolderRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folder.reset();
    CheckEid(FolderEid, catalog, kFolderOrShortcut);
    TDbTables tables = session.Tables();
    TDbDataFolder folder;
    folder.FolderId = static_cast<uint32_t>(FolderEid.Key1);
    TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockNone);
    // A folder that exists but fails the filter raises the same error type as a folder not found,
    // and Folder stays empty.
    if (!Passes(Filter, folder)) throw EQoErrorFolderNotFound();
    Folder = MakeFolderCopy(tables, folder, catalog, FolderNameFormat, FolderCopyKind(Detail), ChildCountFilled);
}

void TTxnFolderReadList::Add(TDbTables& tables, const std::vector<TDbDataFolder>& folders, const Rtl::TGUID& catalog,
                             TFolderChildCount childCount) {
    // Appends to what is already there, since TTxnFolderReadName calls this once for each chosen
    // state.
    for (const TDbDataFolder& folder : folders)
        Folders.push_back(
            MakeFolderCopy(tables, folder, catalog, FolderNameFormat, FolderCopyKind(Detail), childCount));
}

void TTxnFolderReadList::Finish() {
    if (!Sort) return;
    // Folders that compare equal keep the order of the walk, and without Sort that order is the
    // final one.
    std::stable_sort(Folders.begin(), Folders.end(),
                     [](const auto& a, const auto& b) { return TTxnDataFolder::Compare(*a, *b) < 0; });
}

void TTxnFolderReadChildren::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folders.clear();
    try {
        const uint32_t parentId = CheckedFolderNumber(FolderEid, catalog);
        TDbTables tables = session.Tables();
        TDbDataFolder parent;
        parent.FolderId = parentId;
        // The parent's values are not used afterwards. The read is there so that a missing parent
        // raises instead of giving an empty list.
        TAppFolder::ReadFolderFixedById(tables, parent, MissingRaises, BtrLockNone);
        TDbDataFolder child;
        child.ParentId = parentId;
        // The name key goes on from the parent's number with the lowest name.
        Add(tables,
            WalkFolders(tables, Filter, child, KeyFolderName, BtrGetGreaterOrEqual,
                        [&](const TDbDataFolder& f) { return f.ParentId == parentId; }),
            catalog, ChildCountFilled);
        Finish();
    } catch (...) {
        Folders.clear();
        throw;
    }
}

void TTxnFolderReadHot::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folders.clear();
    try {
        TDbTables tables = session.Tables();
        // The walk starts at the first record of the hot key and has no stop condition of its own,
        // so it runs to the end of that key.
        Add(tables,
            WalkFolders(tables, Filter, TDbDataFolder(), KeyFolderHot, BtrGetFirst,
                        [](const TDbDataFolder&) { return true; }),
            catalog, ChildCountLeftOut);
        Finish();
    } catch (...) {
        Folders.clear();
        throw;
    }
}

void TTxnFolderReadName::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folders.clear();
    // The filter is optional in the other reads but not here, because its States drive the loop
    // below.
    if (!Filter) Rtl::RaiseAssertion("Software error.");
    try {
        TDbTables tables = session.Tables();
        // One walk per chosen state: with bits 0 and 2 set, the folders of state 0 come before
        // those of state 2 unless Sort is on. States counts here even when FilterStates is off.
        for (uint8_t bit = 0; bit <= 5; ++bit) {
            if (!Filter->States.test(bit)) continue;
            const auto state = static_cast<TAppNameState>(bit);
            TDbDataFolder folder;
            folder.NameClass = NameClass;
            folder.NameState = state;
            Add(tables,
                WalkFolders(tables, Filter, folder, KeyFolderNameClass, BtrGetEqual,
                            [&](const TDbDataFolder& f) { return f.NameClass == NameClass && f.NameState == state; }),
                catalog, ChildCountLeftOut);
        }
        Finish();
    } catch (...) {
        Folders.clear();
        throw;
    }
}

void TTxnFolderRefreshEvent::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbDataFolder folder;
    folder.FolderId = CheckedFolderNumber(FolderId, catalog);
    TDbTables tables = session.Tables();
    // The event gets the record read here, so a folder that is gone raises before anything is
    // posted.
    TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockNone);
    session.EventQueue->PostFolderEvent(Reset ? QoEventFolderReset : QoEventFolderRefresh, folder);
}
