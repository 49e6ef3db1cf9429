/*
 * Carries out the client's changes to single folders. Each transaction first turns its entry ids
 * into folder numbers checked against the catalog, then leaves the tree and record rules to
 * TAppFolder. Those that change a stored record read it through ReadLocked, alter the copy and
 * write it back. Delete and the change of message order run transactions of their own, because
 * part of their work must stay even when the whole fails.
 */
#include "TxnFolderUpdate.h"

#include "AppFolder.h"
#include "AppFolderTypes.h"
#include "AppShortcut.h"
#include "BtrTableAttach.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "SrvServer.h"
#include "TxnSummary.h"

#include "RtlDateTime.h"

#include <vector>

using namespace AppFolderTypes;

namespace {

// The lock is taken with the read because the callers write the whole record back; a change made
// by another session in between would otherwise be lost.
TDbDataFolder ReadLocked(TDbTables& tables, uint32_t folderId) {
    TDbDataFolder folder;
    folder.FolderId = folderId;
    TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockRetry10s);
    return folder;
}

// The identities of every shortcut of this catalog in the folder, in folder order. They are taken
// first because a new sort key moves a shortcut within that order.
std::vector<TDbDataShortcut> FolderShortcuts(TDbTables& tables, uint32_t folderId) {
    std::vector<TDbDataShortcut> found;
    TDbTable* shortcuts = tables.Table(DbTableShortcut);
    TDbDataShortcut shortcut;
    shortcut.FolderId = folderId;
    // Only the folder number is set, so the read lands on the folder's first shortcut or, when it
    // has none, on a later folder's, which ends the loop at once.
    shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, BtrGetGreaterOrEqual);
    while (!shortcuts->EndOrCheck() && shortcut.FolderId == folderId) {
        // Shortcuts with another catalog number are passed over without ending the walk.
        if (shortcut.CatalogNumber == 0) found.push_back(shortcut);
        shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, BtrGetNext);
    }
    return found;
}

// False when the shortcut or its message went meanwhile.
bool RewriteSortKey(TDbTables& tables, const TDbDataFolder& folder, const TDbDataShortcut& identity) {
    // The folder must already carry the new ShortcutOrder, as both the test for work already done
    // and the new key go by it. The caller counts only the calls that return true.
    TDbDataSummary summary;
    summary.MessageId = identity.MessageId;
    TDbTable* summaries = tables.Table(DbTableSummary);
    summaries->Read(summary, KeySummaryMessage, BtrLockNone, BtrGetEqual);
    if (summaries->EndOrCheck()) return false;
    TDbDataAttach attach;
    // Only attachment folders need the attachment record for the key, and only for shortcuts that
    // name one; otherwise SetSortKey gets a null pointer.
    const bool withAttach = folder.FolderType == ftAttach && identity.AttachNumber != 0;
    if (withAttach) {
        attach.MessageId = identity.MessageId;
        attach.AttachNumber = static_cast<int16_t>(identity.AttachNumber);
        TDbTable* attachments = tables.Table(DbTableAttach);
        attachments->Read(attach, KeyAttachMessage, BtrLockNone, BtrGetEqual);
        if (attachments->EndOrCheck()) return false;
    }
    TDbDataShortcut shortcut = identity;
    // The identity was collected without a lock and may be old by now. The shortcut is read again
    // under lock so that the update writes its current values.
    if (!TAppShortcut::ReadShortcutByKey(tables, shortcut, MissingAllowed, BtrLockRetry10s)) return false;
    // A shortcut already in the new order is neither written nor counted toward a batch.
    if (shortcut.SortKind == folder.ShortcutOrder) return false;
    TAppShortcut::SetSortKey(tables, shortcut, true, withAttach ? &attach : nullptr, summary, folder);
    TDbTable* shortcuts = tables.Table(DbTableShortcut);
    shortcuts->Update(shortcut, KeyShortcutIdentity);
    shortcuts->CheckStatus();
    return true;
}

}  // namespace

void TTxnFolderAdd::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folder.reset();
    const uint32_t parentId = CheckedFolderNumber(ParentEid, catalog);
    TDbTables tables = session.Tables();
    // The tree is locked before the check, so that what the check finds about the parent still
    // holds when the folder is inserted.
    TAppFolder::LockFolderTree(tables);
    TAppFolder::CheckCanAddChild(tables, parentId);
    TDbDataFolder folder;
    folder.ParentId = parentId;
    // No type takes the type that the parent gives its children.
    folder.FolderType = ftNone;
    folder.Name = Name;
    folder.Text1 = Text1;
    folder.Text2 = Text2;
    folder.Text3 = Text3;
    folder.SummaryNameFormat = ConfiguredSummaryNameFormat();
    if (UniqueName) TAppFolder::InsertFolderUniqueName(tables, folder);
    else TAppFolder::InsertFolder(tables, folder, false);
    Folder = MakeFolderCopy(tables, folder, catalog, FolderNameFormat, FolderCopyPlain, ChildCountFilled);
}

void TTxnFolderDelete::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderId, catalog);
    TDbTables tables = session.Tables();
    try {
        TTxnSessionTransaction transaction(session);
        TAppFolder::DeleteFolder(tables, folderId, MissingRaises);
        transaction.Commit();
    } catch (const EQoErrorFolderHasContents&) {
        // The counters may say messages that are gone: the next delete goes by the true count.
        TTxnSessionTransaction transaction(session);
        // The failed transaction object is already destroyed when this handler runs. The recount
        // is committed in a second one before the rethrow, so the caller still gets the error but
        // the new counters stay.
        TAppFolder::RecountFolder(tables, folderId);
        transaction.Commit();
        throw;
    }
}

void TTxnFolderDeleteWhenEmpty::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderId, catalog);
    TDbTables tables = session.Tables();
    TDbDataFolder folder = ReadLocked(tables, folderId);
    // Only the mark is set here; this method makes no delete call of its own.
    folder.DeleteWhenEmpty = 1;
    TAppFolder::UpdateFolder(tables, folder, KeyFolderId);
}

void TTxnFolderMove::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    const uint32_t targetId = CheckedFolderNumber(TargetEid, catalog);
    TDbTables tables = session.Tables();
    TAppFolder::MoveFolder(tables, folderId, targetId);
}

void TTxnFolderUpdate::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folder.reset();
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    TDbTables tables = session.Tables();
    TDbDataFolder folder = ReadLocked(tables, folderId);
    // The check follows the locked read, so the version compared is that of the record about to be
    // written.
    CheckRecordVersion("Folder", FolderEid.Version, folder.Version);
    const uint8_t wasHot = folder.Hot;
    if (SetHot) folder.Hot = Hot;
    if (SetNameState) folder.NameState = NameState;
    if (SetName) {
        // Names of name folders are changed through TTxnNameFolderUpdate. Raising here drops the
        // other values set above too, as only the local copy has them so far.
        if (NameFolders.Contains(folder.FolderType)) throw EQoError("This folder cannot be renamed.");
        folder.Name = Name;
    }
    if (SetText1) folder.Text1 = Text1;
    if (SetText3) folder.Text3 = Text3;
    if (SetText2) folder.Text2 = Text2;
    // Stamped even when no Set flag is on. A non-zero value is what lets an empty name folder pass
    // a filter with RequireUserChanged.
    folder.UserChanged = Rtl::NowUtc();
    TAppFolder::CheckFolderUpdate(tables, folder);
    // Posted only after the update went through, and only for a real difference: 0 to 1 posts
    // QoEventFolderHot, 1 to 0 QoEventFolderNotHot, 1 to 1 nothing.
    if (folder.Hot != wasHot && session.EventQueue)
        session.EventQueue->PostFolderEvent(folder.Hot ? QoEventFolderHot : QoEventFolderNotHot, folder);
    Folder = MakeFolderCopy(tables, folder, catalog, FolderNameFormat, FolderCopyPlain, ChildCountFilled);
}

void TTxnFolderUpdateSortKey::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    TDbTables tables = session.Tables();
    try {
        TTxnSessionTransaction transaction(session);
        TDbDataFolder folder = ReadLocked(tables, folderId);
        // Compared before the field is overwritten. A change of SortDirection alone updates the
        // folder record and leaves the shortcuts as they are.
        const bool orderChanged = folder.ShortcutOrder != ShortcutOrder;
        folder.ShortcutOrder = ShortcutOrder;
        folder.SortDirection = SortDirection;
        TAppFolder::CheckFolderUpdate(tables, folder);
        if (orderChanged) {
            const int commitCount = CommitCount(tables);
            int rewritten = 0;
            for (const TDbDataShortcut& shortcut : FolderShortcuts(tables, folderId)) {
                if (!RewriteSortKey(tables, folder, shortcut)) continue;
                // With a commit count of 100 and 250 rewritten shortcuts, this commits after 100
                // and 200, and the final Commit takes the last 50. The folder record goes with the
                // first batch.
                if (++rewritten % commitCount == 0) transaction.CommitAndBegin();
            }
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        // Batches committed before stay: the order is partly new until the next change of it.
        if (ExceptionHandler) ExceptionHandler->LogException(e, true);
        throw;
    }
}
