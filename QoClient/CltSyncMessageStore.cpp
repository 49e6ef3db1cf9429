/*
 * Walks the mail folders of one message source and brings the catalog in line with them.
 * SyncMessageStore prepares the pass and sends each folder through VisitNode to SyncFolder; each
 * row then goes to SyncMessageRow, which finds the catalog's record, fetches a message that is new
 * or changed and has it written. A full pass starts from the set of index numbers the catalog
 * holds, strikes out those it meets and deletes the rest. That cleanup is right only after a
 * complete walk, so failures and skipped folders leave marks in the shared context that prevent
 * it.
 */
#include "CltSyncMessageStore.h"

#include "CltFolderTree.h"
#include "CltMapiEvents.h"
#include "CltSyncThread.h"
#include "DbBase.h"
#include "JubGlobal.h"
#include "MdoExceptions.h"
#include "QoExceptions.h"
#include "QoRouter.h"
#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "SeBitmap.h"
#include "TxnFolderUpdate.h"
#include "TxnMessage.h"
#include "TxnSource.h"
#include "TxnSync.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void Execute(TQoSession* session, TTxn& txn, bool noDispatch) {
    TQoRouter::Global()->Execute(session, txn, noDispatch);
}

std::string ErrorText(const std::exception& e) {
    std::string text = e.what();
    if (text.size() > kMaxSyncErrorText) text.resize(kMaxSyncErrorText);
    return text;
}

// Numbers outside the set are ignored. A record added during the pass can lie above the highest
// number read at its start and needs no striking out. Comparing in 64 bits keeps a negative id
// from turning into a large unsigned one.
void ClearUnseen(TCltSyncContext& context, int64_t indexId) {
    if (context.UnseenMessages && indexId >= 0 && indexId <= int64_t(context.UnseenMessages->HighestIndex()))
        context.UnseenMessages->Exclude(static_cast<uint32_t>(indexId));
}

// Decides which errors of a folder stop the walk. A full disk or a damaged catalog goes up to the
// caller; other errors are logged, mark the walk incomplete and let the next folder run. A cancel
// inside the folder is swallowed here, and the next CheckCancel, before another folder or after
// the walk, ends the pass.
void VisitNode(TCltSyncContext& context, TMdoFolder& folder, const std::string& path) {
    if (context.CheckCancel()) throw Rtl::EAbort("");
    context.SetFolderPath(path);
    const bool checked = !context.Unchecked.count(folder.EntryId);
    if (context.LogDetails) context.AddLogLine((checked ? "Organizing: " : "*Skipped: ") + path);
    if (!checked) {
        // More than a statistic: a count above zero makes SyncMessageStore leave out the cleanup.
        ++context.FoldersSkipped;
        return;
    }
    try {
        SyncFolder(context, folder);
    } catch (const Rtl::EAbort&) {
        // The silent abort: the cancel check set the status.
    } catch (const EQoErrorDiskFull&) {
        throw;
    } catch (const EDbCatalogDamaged&) {
        throw;
    } catch (const std::exception& e) {
        context.WalkIncomplete = true;
        AddSyncLogEntry(lkError, context, ErrorText(e));
    }
    // Runs after a failed folder as well, but not after one that was left out above or when one of
    // the rethrown errors passes through.
    if (context.AfterFolder) context.AfterFolder(folder);
}

// A message a queued report moved away from where the pass looked for it is not lost: the report
// gives its record the new entry id after the run.
void KeepQueuedMoves(TCltSyncContext& context) {
    TMdoDriver& driver = *context.Driver;
    for (const TMdoEntryId& oldId : QueuedMovedAwayIds()) {
        TTxnSyncFindMessage find;
        find.SourceEid = context.SourceEid;
        find.EntryId = LongTermEntryId(driver, oldId);
        find.PassMode = TSyncPassMode::StoreEvent;
        find.EntryIdKind = context.StoreType;
        find.UseEntryId = driver.UsesEntryIds;
        find.CompareEntryIds = SyncEntryIdComparer(driver);
        Execute(context.Session, find, true);
        // Striking the record out keeps DeleteUnseenMessages from removing it before the queued
        // report has been applied.
        if (find.Reference) ClearUnseen(context, find.Reference->SummaryNumber);
    }
}

// One walk of the catalog instead of a look-up per row; dropped with the pass.
class TStoredMessagesScope {
public:
    explicit TStoredMessagesScope(TCltSyncContext& context) : FContext(context) {
        // Without entry ids there is no key to search the stored messages by, so they stay unset
        // and each row is looked up by its own transaction.
        if (!context.Driver->UsesEntryIds) return;
        TTxnSyncReadStored read;
        read.SourceEid = context.SourceEid;
        // A full pass knows how many messages of the source the catalog holds.
        if (context.UnseenMessages) read.ExpectedCount = context.UnseenMessages->Count();
        Execute(context.Session, read, true);
        context.StoredMessages = std::move(read.Stored);
    }
    // Frees the stored messages however the pass ends, by return or by exception. Copying is ruled
    // out because a copy's destructor would release them while the pass still reads them.
    ~TStoredMessagesScope() { FContext.StoredMessages.reset(); }
    TStoredMessagesScope(const TStoredMessagesScope&) = delete;
    TStoredMessagesScope& operator=(const TStoredMessagesScope&) = delete;

private:
    TCltSyncContext& FContext;
};

// What the catalog held of the row's message when the pass began; null when it did not hold it then.
std::unique_ptr<TMdoReference> StoredReference(const TCltSyncContext& context, const TMdoSummary& summary) {
    // A null result does not prove the message is new; SyncMessageRow then asks the catalog
    // itself.
    if (!context.StoredMessages) return nullptr;
    TMdoDriver& driver = *context.Driver;
    const TSyncStoredMessages::TEntry* stored = context.StoredMessages->Find(
        LongTermEntryId(driver, summary.EntryId), context.StoreType, SyncEntryIdComparer(driver));
    if (!stored) return nullptr;
    auto reference = std::make_unique<TMdoReference>();
    context.StoredMessages->ToReference(*stored, *reference);
    return reference;
}

// The first disk-full error ends the pass: every later write would fail the same way.
[[noreturn]] void StopForFullDisk(const EQoErrorDiskFull& e) {
    // Throws the same type with a longer text, so callers that catch disk-full errors still
    // recognise it.
    throw EQoErrorDiskFull(std::string("The disk of the catalog is full. Synchronization stopped; free some disk "
                                       "space and synchronize again.\r\n\r\n") +
                           e.what());
}

}  // namespace

// Runs one pass in stages: prepare the context, walk the folders, and in a full pass clean up what
// the walk did not meet. A cancel leaves by EAbort, so a normal return means the walk reached its
// end.
void SyncMessageStore(TCltSyncContext& context) {
    context.FoldersDone = 0;
    context.ProgressTotal = context.MessagesTotal.load();
    context.ProgressPosition = 0;
    context.Step = stOrganizing;
    context.UpdateProgress(false);
    const bool full = context.Mode == TSyncPassMode::Full;
    context.SeenFolders.clear();
    if (full) {
        // Read before the walk, so the set holds what the catalog knew at the start and no record
        // that this pass adds.
        TTxnMessageReadMap map;
        map.SourceNumber = static_cast<uint32_t>(context.SourceEid.Key3);
        Execute(context.Session, map, true);
        context.UnseenMessages = std::move(map.IndexMap);

        TTxnSourceRead read;
        read.SourceEid = context.SourceEid;
        Execute(context.Session, read, true);
        context.CatalogTree = std::make_unique<TCltFolderTreeNode>(nullptr);
        try {
            // A source missing from the catalog takes the same path as a missing root folder.
            if (!read.Source) throw EQoErrorFolderNotFound();
            context.CatalogTree->Load(context.Session, read.Source->RootFolderEid, true, nullptr);
        } catch (const EQoErrorFolderNotFound&) {
            // Only a missing root is tolerated: there is then no tree to compare with, and
            // dropping it turns off the folder cleanup. Once the root has loaded, the error comes
            // from deeper down and is passed on.
            if (context.CatalogTree->Folder()) throw;
            context.CatalogTree.reset();
        }
    } else {
        // Other passes return before the cleanup, so nothing is deleted by this set; it replaces a
        // map that an earlier full pass may have left in the context.
        context.UnseenMessages = std::make_unique<TSeBitmap>(1);
    }
    context.WalkIncomplete = false;
    // Must follow the setting of UnseenMessages, whose count its constructor reads.
    const TStoredMessagesScope stored(context);
    try {
        ForEachMailFolder(*context.Driver, [&context](TMdoFolder& folder, const std::string& path) {
            VisitNode(context, folder, path);
        });
    } catch (const EQoErrorDiskFull& e) {
        StopForFullDisk(e);
    }
    // Catches a cancel in the last folder, whose abort VisitNode swallowed. Without this check a
    // full pass would go on to delete messages it merely had not reached.
    if (context.CheckCancel()) throw Rtl::EAbort("");
    context.ProgressPosition = context.ProgressTotal.load();
    context.UpdateProgress(true);
    if (!full) return;
    if (context.WalkIncomplete || context.FoldersSkipped > 0) {
        // A folder that failed or was left out may still hold mail the catalog must keep.
        context.AddLogLine("*** Cleanup skipped: not every folder was organized");
        return;
    }
    // Queued moves are struck out before anything is deleted. The count is tested again afterwards
    // because that step may have emptied the set.
    if (context.UnseenMessages && context.UnseenMessages->Count() > 0) KeepQueuedMoves(context);
    if (context.UnseenMessages && context.UnseenMessages->Count() > 0) DeleteUnseenMessages(context);
    if (context.CatalogTree) DeleteUnseenFolders(context);
}

// Handles one folder: passes over an unchanged one in a quick pass, otherwise writes the folder's
// record first and then its rows. An error in a single row is logged and the next row follows; a
// cancel, a full disk or a damaged catalog leaves at once.
void SyncFolder(TCltSyncContext& context, TMdoFolder& folder) {
    TMdoDriver& driver = *context.Driver;
    ++context.FoldersDone;
    context.UpdateProgress(false);
    // The store's type and id stay in the context for the folders visited after it, so the walk
    // has to deliver a store before its folders.
    if (folder.Kind == MdoKindStore) {
        context.StoreType = folder.StoreType;
        context.StoreId = folder.StoreEntryId;
    }
    if (context.Mode == TSyncPassMode::Quick && !folder.IsChangedSince("Sync")) {
        // The whole content counts as seen and organized although no row is read: a folder of 250
        // messages moves all three counters by 250 and keeps the progress in step.
        context.ProgressPosition += folder.ContentCount;
        context.MessagesSeen += folder.ContentCount;
        context.AlreadyOrganized += folder.ContentCount;
        context.UpdateProgress(false);
        return;
    }
    auto summaries = driver.CreateSummaries(&folder);
    TCltFolderContext folderContext;
    folderContext.FolderPath = SyncFolderPath(folder, '\x01');
    folderContext.Recycled = IsRecycledFolder(folder);
    if (driver.UsesEntryIds) {
        WriteSyncFolder(context.Session, driver, context.Mode, SyncParentEntryId(folder), folder, folderContext,
                        kSyncMyFoldersId, context.SourceEid,
                        context.StoreType != TMdoStoreType::None ? context.StoreType : folder.StoreType);
    }
    // DeleteUnseenFolders keeps the folders whose key is in this set. The key comes from the write
    // above, so the order of the two matters.
    if (context.CatalogTree) context.SeenFolders.insert(folderContext.FolderEid.Key1);
    while (auto summary = summaries->Next()) {
        if (context.CheckCancel()) throw Rtl::EAbort("");
        ++context.ProgressPosition;
        ++context.MessagesSeen;
        context.SetItem(summary->Subject, summary->Received);
        context.UpdateProgress(false);
        try {
            SyncMessageRow(context, folder, folderContext, *summary, *summaries);
        } catch (const Rtl::EAbort&) {
            throw;
        } catch (const EQoErrorDiskFull&) {
            throw;
        } catch (const EDbCatalogDamaged&) {
            // Every later message would meet the damage again: the pass ends at the first.
            throw;
        } catch (const std::exception& e) {
            AddSyncLogEntry(lkError, context, ErrorText(e));
        }
    }
    summaries.reset();
    // Reached only when the row loop has run to its end; a cancel or fatal error leaves the folder
    // without the new mark. The name must match the one given to IsChangedSince above.
    folder.SetProcessed("Sync");
}

// Takes one row from look-up to written record. The stored messages are tried first, then a
// transaction; a known message is fetched only if it changed, an unknown one in any case. The ways
// out without a write are a class that is not synced, a message that has vanished and one that is
// unchanged.
void SyncMessageRow(TCltSyncContext& context, TMdoFolder& folder, TCltFolderContext& folderContext,
                    TMdoSummary& summary, TMdoSummaryCollection& summaries) {
    TMdoDriver& driver = *context.Driver;
    if (!IsSyncableMessageClass(driver, summary.MessageClass)) {
        ++context.NotMessages;
        return;
    }
    TCltMessageContext messageContext;
    // Where messages have no entry ids, the body information helps to identify them, so it must be
    // read before the look-up that uses it. The write later reuses the same values.
    if (!driver.UsesEntryIds)
        summaries.ReadBodyInfoCrc(&summary, messageContext.BodyInfoCrc, messageContext.BodyInfoText);
    std::unique_ptr<TMdoReference> reference = StoredReference(context, summary);
    // Reached for sources without entry ids and for messages missing from the stored set, which
    // may have been filed since the pass began.
    if (!reference) {
        TTxnSyncFindMessage find;
        FillSyncFind(find, driver, summary, context.SourceEid, context.Mode, context.StartTime, context.StoreType,
                     folderContext.FolderPath, messageContext.BodyInfoCrc, messageContext.BodyInfoText);
        try {
            Execute(context.Session, find, false);
        } catch (const std::exception&) {
            // Whether the catalog holds this message is not known, so its record may not be cleaned up.
            context.WalkIncomplete = true;
            throw;
        }
        reference = std::move(find.Reference);
    }
    std::unique_ptr<TMdoMessage> message;
    if (reference) {
        // The unseen set counts index numbers, which part from message numbers once one is reused.
        if (context.Mode == TSyncPassMode::Full) ClearUnseen(context, reference->SummaryNumber);
        TMdoChangeFlags flags = 0;
        message = summaries.CheckChanged(&summary, *reference, folderContext.Recycled, false, flags);
        // A message returned without flags counts as a changed summary; with flags left at 0 the
        // test below would drop it as unchanged.
        messageContext.ChangeFlags = message ? (flags ? flags : kSyncChangedSummary) : 0;
    } else {
        try {
            message = summaries.GetMessage(&summary);
        } catch (const EMdoMapiMissingMessage&) {
            // Gone since its row was read: nothing to file, as for the store's deleted mail.
            return;
        }
        messageContext.ChangeFlags = kSyncChangedSummary | kSyncChangedBody | kSyncChangedAttachments;
        // Moved here during the run: its record is the one the queued move will re-point.
        messageContext.OldEntryId = QueuedMoveOrigin(summary.EntryId);
    }
    if (!message || messageContext.ChangeFlags == 0) {
        // A row settled without a write raises both counters; a write that reports no change
        // raises only AlreadyOrganized.
        ++context.AlreadyOrganized;
        ++context.Unchanged;
        return;
    }
    WriteSyncMessage(context.Session, driver, context.Mode, messageContext, *message, folderContext, folder.EntryId,
                     context.StoreType, context.StartTime);
    switch (messageContext.Result) {
        case TSyncResult::Unchanged: ++context.AlreadyOrganized; break;
        case TSyncResult::Changed: ++context.Changed; break;
        case TSyncResult::Added: ++context.Added; break;
        default: throw Rtl::Exception("Software error - Invalid QoMessageChanged");
    }
    // A row without a reference may still have been written onto an existing record, for instance
    // one matched by its old entry id. Striking out the written number keeps the cleanup from
    // deleting that record.
    ClearUnseen(context, messageContext.IndexId);
    // The warnings from here on come after the write: the message is in the catalog, only with
    // something reported, left out or cut.
    if (!message->ErrorLog.empty()) AddSyncLogEntry(lkWarning, context, message->ErrorLog);
    if (messageContext.AddressesDropped > 0)
        AddSyncLogEntry(lkWarning, context,
                        Rtl::Format("The message has more addresses than the catalog holds; %0:d are left out.",
                                    {int32_t(messageContext.AddressesDropped)}));
    if (messageContext.TextsCut > 0)
        AddSyncLogEntry(lkWarning, context,
                        Rtl::Format("Texts of the message longer than the catalog holds are cut to fit: %0:d.",
                                    {int32_t(messageContext.TextsCut)}));
}

// Gathers the message's place in the store, fills one transaction from it and copies the outcome
// into messageContext, where SyncMessageRow reads it for counters and warnings.
void WriteSyncMessage(TQoSession* session, TMdoDriver& driver, TSyncPassMode mode, TCltMessageContext& messageContext,
                      TMdoMessage& message, const TCltFolderContext& folderContext, const TMdoEntryId& folderEntryId,
                      TMdoStoreType storeType, Rtl::TDateTime startTime) {
    // Set first, so that a message turned down by the next test reports Unchanged and not a result
    // from earlier.
    messageContext.Result = TSyncResult::Unchanged;
    if (!IsWrittenMessage(driver, message)) return;
    TSyncMessagePlace place;
    place.FolderEntryId = folderEntryId;
    place.FolderPath = folderContext.FolderPath;
    place.Recycled = folderContext.Recycled;
    place.StoreType = storeType;
    place.OldEntryId = messageContext.OldEntryId;
    place.BodyInfoCrc = messageContext.BodyInfoCrc;
    place.BodyInfoText = messageContext.BodyInfoText;
    TTxnSyncMessage txn;
    FillSyncMessage(txn, driver, message, place);
    (void)startTime;
    (void)mode;
    Execute(session, txn, true);
    messageContext.Result = txn.Result;
    messageContext.IndexId = static_cast<int32_t>(txn.IndexId);
    messageContext.AddressesDropped = txn.AddressesDropped;
    messageContext.TextsCut = txn.TextsCut;
}

// Fills in the result and key of the folder's record. For a kind that is not a mail folder it
// returns with folderContext untouched, so the caller must not take the key as newly set.
void WriteSyncFolder(TQoSession* session, TMdoDriver& driver, TSyncPassMode mode, const TMdoEntryId& parentEntryId,
                     TMdoFolder& folder, TCltFolderContext& folderContext, uint32_t parentFolderId,
                     const TrQoEid& sourceEid, TMdoStoreType storeType) {
    if (!IsMailFolderKind(folder.Kind)) return;
    TTxnSyncFolder txn;
    FillSyncFolder(txn, driver, mode, parentEntryId, folder, folderContext.OldEntryId, folderContext.Recycled,
                   parentFolderId, sourceEid, storeType);
    Execute(session, txn, true);
    folderContext.Result = txn.Result;
    folderContext.FolderEid = txn.FolderEid;
}

// Deletes each record whose number is still in the set, so it may run only after a complete full
// walk with the queued moves struck out. The progress starts again at zero, with the number of
// leftovers as its total.
void DeleteUnseenMessages(TCltSyncContext& context) {
    context.ProgressTotal = context.UnseenMessages->Count();
    context.ProgressPosition = 0;
    context.Step = stCleanup;
    context.SetFolderPath("");
    context.SetItemText("");
    context.UpdateProgress(false);
    // NextMember searches from the given number upwards and gives a negative value at the end:
    // with members 3 and 7 the loop visits 3, asks from 4 and gets 7.
    for (int64_t id = context.UnseenMessages->NextMember(0); id >= 0;
         id = context.UnseenMessages->NextMember(static_cast<uint32_t>(id) + 1)) {
        // Each record goes in its own transaction, so a cancel keeps the deletions already made
        // and leaves the rest to a later full pass.
        if (context.CheckCancel()) throw Rtl::EAbort("");
        TTxnMessageDeleteByIndexId txn;
        txn.IndexId = static_cast<uint32_t>(id);
        Execute(context.Session, txn, true);
        ++context.Removed;
        ++context.ProgressPosition;
        context.UpdateProgress(false);
        // Stops before asking for a number beyond the set; at the top of the 32-bit range, id + 1
        // would wrap to 0 and start the search again.
        if (uint64_t(id) >= context.UnseenMessages->HighestIndex()) break;
    }
}

// Collects the tree in GetNext order, parents before their children, and goes through it
// backwards, so that a child is tried before its parent.
void DeleteUnseenFolders(TCltSyncContext& context) {
    std::vector<TCltFolderTreeNode*> nodes;
    for (TJubTreeNode* node = context.CatalogTree.get(); node; node = node->GetNext())
        nodes.push_back(static_cast<TCltFolderTreeNode*>(node));
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        TTxnDataFolder* folder = (*it)->Folder();
        // A folder stays when its node has no record, when the walk met it, or when its record
        // counts children, which would otherwise lose their parent.
        if (!folder || context.SeenFolders.count(folder->FolderEid.Key1) || folder->ChildCount > 0) continue;
        try {
            TTxnFolderDelete txn;
            txn.FolderId = folder->FolderEid;
            Execute(context.Session, txn, true);
        } catch (const std::exception& e) {
            // The folder stays for the next pass; the sync goes on.
            if (ExceptionHandler) ExceptionHandler->LogException(e, false);
        }
    }
}
