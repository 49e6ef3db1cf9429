/*
 * Works through a folder's shortcuts in limited portions to copy, delete, recycle, restore or
 * refile what they stand for, so that long runs are split over many record-manager transactions.
 * ForEachBatch commits once for each collected list and ForEachMessage once for each message; both
 * keep one walk through all their rounds and take the actual work as a function. The reset of "New
 * Since" has a loop of its own, because it changes the folder record along with the shortcuts.
 * When a run fails midway, the portions already committed stay done.
 */
#include "TxnFolderBatch.h"

#include "AppFolder.h"
#include "AppFolderTypes.h"
#include "AppMessage.h"
#include "AppMessageDelete.h"
#include "AppShortcut.h"
#include "AppSource.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "SrvServer.h"
#include "TxnFolderRead.h"

#include "RtlDateTime.h"

using namespace AppFolderTypes;

namespace {

// Runs Batch on every full or last collection of the folder's shortcuts of those kinds, each in a
// transaction of its own.
template <typename F>
void ForEachBatch(TSrvSession& session, const Rtl::TGUID& catalog, uint32_t folderId, uint16_t kinds, F batch) {
    TDbTables tables = session.Tables();
    const int count = CommitCount(tables);
    TQoEidList list;
    TTxnShortcutWalk walk;
    bool more = true;
    while (more) {
        // The ids are collected before the transaction begins. The list comes back empty for an
        // empty folder, and also when the last full batch took exactly the rest; the loop then
        // ends without starting a transaction.
        more = CollectShortcutEids(tables, catalog, folderId, list, count, kinds, walk);
        if (list.Count() == 0) break;
        TTxnSessionTransaction transaction(session);
        batch(tables, list);
        transaction.Commit();
    }
    list.FreeItems();
}

// Runs Work on every message of the folder's shortcuts of those kinds, each message in a
// transaction of its own.
template <typename F>
void ForEachMessage(TSrvSession& session, const Rtl::TGUID& catalog, uint32_t folderId, uint16_t kinds, F work) {
    TDbTables tables = session.Tables();
    const int count = CommitCount(tables);
    TQoEidList list;
    TTxnShortcutWalk walk;
    bool more = true;
    while (more) {
        // The work may remove the very shortcuts just collected: the list holds its own ids, and
        // the walk goes on by key. An empty last list simply runs the inner loop zero times.
        more = CollectShortcutEids(tables, catalog, folderId, list, count, kinds, walk);
        for (const auto& eid : list) {
            // The messages of other catalogs are theirs.
            if (eid->Catalog != catalog) continue;
            TTxnSessionTransaction transaction(session);
            // Key2 is the message number, as CollectShortcutEids builds the id; Key1 is the
            // folder.
            work(tables, static_cast<uint32_t>(eid->Key2));
            transaction.Commit();
        }
    }
    list.FreeItems();
}

// The same for the messages of a folder that passes the check of its kind.
template <typename F>
void ForEachMessageIn(TSrvSession& session, const Rtl::TGUID& catalog, uint32_t folderId,
                      void (*check)(const TDbDataFolder&), F work) {
    TDbTables tables = session.Tables();
    TDbDataFolder folder;
    folder.FolderId = folderId;
    // The check returns nothing, so it can refuse only by raising. It runs once, before the first
    // message is touched, on a record read without a lock.
    TAppFolder::ReadFolderFixedById(tables, folder, MissingRaises, BtrLockNone);
    check(folder);
    ForEachMessage(session, catalog, folderId, kMessageShortcuts, work);
}

// The month folder of that name under "Dates"; 0 when there is none.
uint32_t FindMonthFolder(TDbTables& tables, const std::u16string& name) {
    TDbTable* folders = tables.Table(DbTableFolder);
    TDbDataFolder child;
    child.ParentId = ftDateRoot;
    // Equal finds the first child, and Next would run on into the children of the following
    // parent, so the loop tests the parent each time.
    folders->Read(child, KeyFolderParent, BtrLockNone, BtrGetEqual);
    while (!folders->EndOrCheck() && child.ParentId == ftDateRoot) {
        // The type must fit as well as the name, so a folder of another type called like a month
        // is passed over.
        if (child.FolderType == ftMonth && child.Name == name) return child.FolderId;
        folders->Read(child, KeyFolderParent, BtrLockNone, BtrGetNext);
    }
    return 0;
}

// The Deleted Items folder of the message's store.
uint32_t StoreDeletedItemsOf(TDbTables& tables, uint32_t messageId) {
    // Leads from the message to its source and from there to the folder. It is looked up for each
    // message, since one folder can hold messages of several stores.
    TDbDataSummary summary;
    summary.MessageId = messageId;
    TAppMessage::ReadSummary(tables, summary, MissingRaises, BtrLockNone);
    TDbDataSource source;
    source.SourceNumber = summary.SourceNumber;
    TAppSource::ReadSourceById(tables, source, MissingRaises, BtrLockNone);
    if (source.RecycleFolderId == 0)
        throw EQoError(
            "The message cannot be moved to Deleted Items: its message store has no Deleted Items folder "
            "in the catalog.");
    return source.RecycleFolderId;
}

}  // namespace

void TTxnFolderCopyShortcuts::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    // A run that fails must not leave the copy of an earlier run for the client.
    Folder.reset();
    const uint32_t sourceId = CheckedFolderNumber(SourceEid, catalog);
    const uint32_t targetId = CheckedFolderNumber(TargetEid, catalog);
    TDbTables tables = session.Tables();
    TDbDataFolder source, target;
    source.FolderId = sourceId;
    TAppFolder::ReadFolderById(tables, source, MissingRaises, BtrLockNone);
    target.FolderId = targetId;
    TAppFolder::ReadFolderFixedById(tables, target, MissingRaises, BtrLockNone);
    TApp::CheckCopyTarget(sourceId, target.FolderType, targetId);
    // Only the record in memory is renamed, as the pattern for the clone.
    if (!Name.empty()) source.Name = Name;

    TDbDataFolder copy;
    {
        // The new folder is committed before its shortcuts are copied; if a later batch fails, it
        // remains with those copied so far.
        TTxnSessionTransaction transaction(session);
        TAppFolder::CloneFolder(tables, source, false, UniqueName, FolderNameFormat, copy, targetId);
        transaction.Commit();
    }
    ForEachBatch(session, catalog, sourceId, kMessageShortcuts, [&](TDbTables& t, const TQoEidList& list) {
        TAppShortcut::CopyShortcuts(t, sourceId, static_cast<int>(list.Count()), 0, list, copy.FolderId);
    });
    // The batches ran after the clone was made, so the record is read again to give the client the
    // folder as they left it.
    TAppFolder::ReadFolderById(tables, copy, MissingRaises, BtrLockNone);
    Folder = MakeFolderCopy(tables, copy, catalog, FolderNameFormat, FolderCopyPlain, ChildCountFilled);
}

void TTxnFolderDeleteMessages::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    // The mask is kind 0 alone, or kinds 0 and 7 when the associated items go too.
    ForEachMessage(session, catalog, folderId, WithOtherItems ? kMessageAndOtherShortcuts : kMessageShortcuts,
                   [](TDbTables& tables, uint32_t messageId) { TAppMessageDelete::DeleteMessage(tables, messageId); });
}

void TTxnFolderRecycleMessages::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    if (IntoStoreDeletedItems) {
        TDbTables tables = session.Tables();
        TDbDataFolder folder;
        folder.FolderId = folderId;
        // Read only to raise when the folder is missing; unlike the other path, this one asks
        // nothing about its kind.
        TAppFolder::ReadFolderFixedById(tables, folder, MissingRaises, BtrLockNone);
        // The target is found inside the message's own transaction. A store without such a folder
        // raises there, which ends the run but keeps the messages moved before.
        ForEachMessage(session, catalog, folderId, kMessageShortcuts, [](TDbTables& t, uint32_t messageId) {
            TAppMessage::RecycleMessage(t, messageId, StoreDeletedItemsOf(t, messageId));
        });
        return;
    }
    // Here the folder itself is the target, which is why it must pass the check for Deleted Items
    // first.
    ForEachMessageIn(session, catalog, folderId, &TAppMessage::CheckInDeletedItems,
                     [&](TDbTables& t, uint32_t messageId) { TAppMessage::RecycleMessage(t, messageId, folderId); });
}

void TTxnFolderUnrecycleMessages::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    ForEachMessageIn(
        session, catalog, CheckedFolderNumber(FolderEid, catalog), &TAppMessage::CheckNotInDeletedItems,
        [&](TDbTables& t, uint32_t messageId) { TAppMessage::RestoreMessage(t, messageId, CompareEntryIds); });
}

void TTxnFolderDeleteShortcuts::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    ForEachBatch(session, catalog, folderId, kMessageShortcuts, [&](TDbTables& t, const TQoEidList& list) {
        TAppShortcut::DeleteShortcuts(t, folderId, static_cast<int>(list.Count()), 0, list);
    });
    if (!WithOtherItems) return;
    TDbTables tables = session.Tables();
    // The associated items go in one further transaction, after the message shortcuts are already
    // committed.
    TTxnSessionTransaction transaction(session);
    TAppFolder::DeleteOtherItemMessages(tables, folderId);
    transaction.Commit();
}

void TTxnNewSinceFolderReset::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbTables tables = session.Tables();
    TQoEventQueue* queue = session.EventQueue.get();
    const bool wasEnabled = queue->Enabled;
    // While the queue is off, the single deletions queue no events for the client; one refresh at
    // the end stands for them all. The earlier state is restored on success and on failure, as it
    // may have been off before.
    queue->Enabled = false;
    try {
        const int count = CommitCount(tables);
        TDbTable* shortcuts = tables.Table(DbTableShortcut);
        TDbTable* summaries = tables.Table(DbTableSummary);
        for (;;) {
            TTxnSessionTransaction transaction(session);
            TDbDataFolder folder;
            folder.FolderId = ftNewSince;
            // Read anew and locked in each round, since the previous round's commit ended its
            // transaction.
            TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockRetry10s);
            const Rtl::TDateTime now = Rtl::NowUtc();
            // TDateTime counts days: a reset time three days ahead is set to now, one twelve hours
            // ahead stays.
            if (folder.ResetTime > now + 1) folder.ResetTime = now;
            int removed = 0;
            // With a count of 100 and 250 shortcuts, the rounds remove 100, 100 and 50. With 200,
            // a third round removes none and finds the end.
            for (; removed < count; ++removed) {
                TDbDataShortcut shortcut;
                shortcut.FolderId = ftNewSince;
                // No walk is needed: the shortcut found before is deleted, so the same search from
                // the folder's start finds the next one.
                shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockRetry10s, BtrGetGreaterOrEqual);
                if (shortcuts->EndOrCheck() || shortcut.FolderId != ftNewSince) break;
                TDbDataSummary summary;
                summary.MessageId = shortcut.MessageId;
                summaries->Read(summary, KeySummaryMessage, BtrLockNone, BtrGetEqual);
                // A shortcut whose summary is gone adds no date but is still deleted; otherwise
                // the loop would find it again forever.
                if (!summaries->EndOrCheck()) TAppFolder::UpdateNewestDate(folder, summary);
                // The shortcut is the table's record again for the delete.
                TAppShortcut::ReadShortcutByKey(tables, shortcut, MissingRaises, BtrLockRetry10s);
                TAppShortcut::DeleteShortcutRecord(tables, shortcut, folder);
            }
            // The new start is written in the same transaction as the deletions, so the two cannot
            // come apart when a round fails.
            folder.ResetTime = folder.NewestDate;
            TAppFolder::UpdateFolder(tables, folder, KeyFolderId);
            // A round that reached the end leaves the folder empty, whatever its counters say.
            const bool reachedEnd = removed < count;
            // The recount comes before the commit, so that corrected counters and deletions take
            // effect together.
            if (reachedEnd && (folder.MessageCount != 0 || folder.UnreadCount != 0 || folder.OtherCount != 0))
                TAppFolder::RecountFolder(tables, ftNewSince);
            transaction.Commit();
            if (reachedEnd) break;
        }
    } catch (...) {
        queue->Enabled = wasEnabled;
        throw;
    }
    queue->Enabled = wasEnabled;
    // Must follow the switching back of the queue. A failed reset has raised before this point and
    // sends no refresh.
    TTxnFolderRefreshEvent refresh;
    MakeFolderEid(ftNewSince, catalog, refresh.FolderId);
    refresh.Execute(session, catalog);
}

void TTxnWeekFoldersPopulate::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbTables tables = session.Tables();
    const std::u16string thisMonth = TAppFolder::MonthFolderName(Rtl::NowUtc());
    // The start of next week less 14 days is the start of last week; one more day gives the day
    // before it. If next week starts on the 15th, that is the last day of the previous month, so
    // both months are worked through; if on the 20th, it is the 5th and one month is enough. The
    // local time is converted because the month names are made from UTC.
    const std::u16string lastWeekMonth = TAppFolder::MonthFolderName(Rtl::LocalToUtc(NextWeekStart(Rtl::Now()) - 15));
    std::vector<std::u16string> months;
    // A month is listed once, so its messages are not filed twice; the older one goes first.
    if (lastWeekMonth != thisMonth) months.push_back(lastWeekMonth);
    months.push_back(thisMonth);
    for (const std::u16string& month : months) {
        const uint32_t folderId = FindMonthFolder(tables, month);
        // A month without a folder has nothing to file and is no error.
        if (folderId == 0) continue;
        // All message shortcuts of the month are handed over; no date is tested here.
        ForEachBatch(session, catalog, folderId, kMessageShortcuts, [&](TDbTables& t, const TQoEidList& list) {
            TAppShortcut::PopulateWeekFolders(t, static_cast<int>(list.Count()), 0, list);
        });
    }
}
