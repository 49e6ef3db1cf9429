/*
 * Brings a whole mail store into the catalog by running sync transactions on the server. The
 * constructor finds or creates the source record, whose number goes into every later request
 * through SourceEid. Run walks the mail folders, sends each folder and then its messages, writing
 * only those that need it. A full pass first fetches the map of message numbers the server holds
 * for the source, strikes off each one met on the way and deletes what is left.
 */
#include "StorePass.h"

#include "AppFolderTypes.h"
#include "AppMessageDelete.h"
#include "AppSource.h"
#include "DbTransactionScope.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "SeBitmap.h"
#include "SrvServer.h"
#include "TxnMessage.h"
#include "TxnSync.h"
#include "TxnSyncFill.h"

#include "RtlDateTime.h"

#include <chrono>

namespace SyncTest {

TStorePass::TStorePass(TSrvServer& Server, const TSrvSessionId& Session, TMdoDriver& Driver)
    : FServer(Server), FSession(Session), FDriver(Driver) {
    TDbTables tables = FServer.SessionOf(FSession).Tables();
    TDbDataSource source;
    source.StoreIdentity = FDriver.SourceName;
    if (TAppSource::ReadSourceByStoreKey(tables, source, MissingAllowed, BtrLockNone) != DbStatusOk) {
        TDbTransactionScope transaction(tables);
        // Starts again from a blank record, so nothing left over from the failed read gets into
        // the insert.
        source = TDbDataSource();
        source.StoreIdentity = FDriver.SourceName;
        source.StoreEntryId = FDriver.StoreEntryId;
        source.Name = FDriver.ProfileName;
        source.HasVariable = true;
        TAppSource::InsertSource(tables, source, false);
        transaction.Commit();
    }
    // The source number is the third key; Run reads it back as SourceEid.Key3.
    MakeEid(eidSource, 0, FServer.CatalogGuid, SourceEid, {0, 0, int32_t(source.SourceNumber)});
}

void TStorePass::Execute(TTxn& Txn) {
    const auto start = std::chrono::steady_clock::now();
    FServer.ExecuteTxn(&FSession, Txn);
    // Adds up over all passes of this object, since Run does not reset it. A transaction that
    // throws adds nothing.
    ServerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TPassCounts TStorePass::Run(bool Full) {
    TPassCounts counts;
    FPassTime = Rtl::NowUtc();
    // Drops the map of an earlier pass. Without a map, Seen and RemoveUnseen do nothing, so a pass
    // that is not full never deletes.
    FUnseen.reset();
    if (Full) {
        TTxnMessageReadMap map;
        map.SourceNumber = static_cast<uint32_t>(SourceEid.Key3);
        // Must come before the walk, because Seen strikes numbers off this map.
        Execute(map);
        FUnseen = std::move(map.IndexMap);
    }
    ForEachMailFolder(FDriver, [&](TMdoFolder& folder, const std::string&) { WalkFolder(folder, counts); });
    if (Full) RemoveUnseen(counts);
    return counts;
}

void TStorePass::WalkFolder(TMdoFolder& Folder, TPassCounts& Counts) {
    const bool recycled = IsRecycledFolder(Folder);
    TTxnSyncFolder txn;
    FillSyncFolder(txn, FDriver, TSyncPassMode::Full, SyncParentEntryId(Folder), Folder, {}, recycled, ftMyFoldersRoot,
                   SourceEid, Folder.StoreType);
    // The folder is sent before its messages.
    Execute(txn);
    ++Counts.Folders;
    auto summaries = FDriver.CreateSummaries(&Folder);
    while (auto summary = summaries->Next()) {
        // A skipped message is not counted and never reaches Seen. In a full pass, a number it
        // already has on the map stays there and is deleted at the end.
        if (!IsSyncableMessageClass(FDriver, summary->MessageClass)) continue;
        ++Counts.Messages;
        if (SyncMessage(Folder, *summaries, *summary, recycled)) ++Counts.Written;
        else ++Counts.Unchanged;
    }
}

void TStorePass::Seen(uint32_t IndexId) {
    // Numbers above the map's highest belong to messages added since it was read: with a highest
    // of 40, a new message 41 has nothing to strike off.
    if (FUnseen && IndexId <= FUnseen->HighestIndex()) FUnseen->Exclude(IndexId);
}

bool TStorePass::SyncMessage(TMdoFolder& Folder, TMdoSummaryCollection& Summaries, TMdoSummary& Summary,
                             bool InRecycle) {
    TTxnSyncFindMessage find;
    FillSyncFind(find, FDriver, Summary, SourceEid, TSyncPassMode::Full, FPassTime, Folder.StoreType,
                 SyncFolderPath(Folder, '\x01'), 0, {});
    Execute(find);
    std::unique_ptr<TMdoMessage> message;
    if (find.Reference) {
        TMdoChangeFlags flags = 0;
        // No message comes back when there is nothing to write, which ends in the return of false
        // below.
        message = Summaries.CheckChanged(&Summary, *find.Reference, InRecycle, false, flags);
        // Struck off before that return, so an unchanged message also escapes deletion.
        Seen(static_cast<uint32_t>(find.Reference->SummaryNumber));
    } else {
        message = Summaries.GetMessage(&Summary);
    }
    // Run's caller sees such a message counted as Unchanged, even if the server had no reference
    // to it.
    if (!message || !IsWrittenMessage(FDriver, *message)) return false;
    TTxnSyncMessage txn;
    FillMessage(txn, *message, Folder, InRecycle);
    // Called on the filled transaction, so a test can still alter it before it is executed.
    if (BeforeWrite) BeforeWrite(txn);
    Execute(txn);
    // Read after Execute, since the number of a newly added message is not known earlier.
    Seen(txn.IndexId);
    if (OnWritten) OnWritten();
    return true;
}

void TStorePass::FillMessage(TTxnSyncMessage& Txn, TMdoMessage& Message, TMdoFolder& Folder, bool InRecycle) {
    TSyncMessagePlace place;
    place.FolderEntryId = Folder.EntryId;
    place.FolderPath = SyncFolderPath(Folder, '\x01');
    place.Recycled = InRecycle;
    place.StoreType = Folder.StoreType;
    FillSyncMessage(Txn, FDriver, Message, place);
}

void TStorePass::RemoveUnseen(TPassCounts& Counts) {
    if (!FUnseen) return;
    // The id is 64 bits wide so that it can hold every 32-bit number as well as the negative end
    // mark. With members 3 and 8, the calls are NextMember(0), giving 3, and NextMember(4), giving
    // 8.
    for (int64_t id = FUnseen->NextMember(0); id >= 0; id = FUnseen->NextMember(static_cast<uint32_t>(id) + 1)) {
        TTxnMessageDeleteByIndexId txn;
        txn.IndexId = static_cast<uint32_t>(id);
        Execute(txn);
        ++Counts.Removed;
        // Stops at the highest number instead of asking beyond the map; for the largest 32-bit
        // number, adding 1 would wrap to 0 and start over.
        if (uint64_t(id) >= FUnseen->HighestIndex()) break;
    }
}

}  // namespace SyncTest
