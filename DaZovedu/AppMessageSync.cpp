/*
 * Writes one message of the store into the catalog. Execute locks the folder tree, resolves the
 * source and home folder, looks for a stored record, and then writes the message as new or as
 * known. Both ways meet in AttachmentsWordsShortcuts, which needs the message id and index number
 * already set in Summary. Shortcuts are collected on the way and applied last, from the finished
 * summary.
 */
#include "AppMessageSync.h"

#include "AppMessage.h"
#include "AppMessageContent.h"
#include "AppMessageDelete.h"
#include "AppSource.h"
#include "AppWordQueue.h"
#include "BtrTableAttach.h"
#include "BtrTableDetail.h"
#include "BtrTableIndexXref.h"
#include "BtrTableSummary.h"
#include "BtrTableWordQueue.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubUtils.h"
#include "QoExceptions.h"
#include "QoUtils.h"
#include "SrvAddressList.h"
#include "SrvConfiguration.h"

#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"

using namespace AppFolderTypes;

namespace {

constexpr int kWordBuckets = 967;
// Expected size given to the word list when the body is missing or empty.
constexpr int kWordsWithoutBody = 32000;

// A released index number may be given again once the index holds nothing of it any more: its
// words were queued for removal when it was freed, so the queue must have been drained since.
bool MayReuse(TDbTables& Tables, const TDbDataIndexXref& Free) {
    TSrvConfiguration* configuration = Tables.Configuration();
    // The timer's seconds become days, the unit of TDateTime: 3600 gives about 0.0417. Without a
    // configuration the quiet time is 0.
    const double quiet = configuration ? configuration->IndexCleanupTimer->GetAsInteger() / 86400.0 : 0;
    if (Free.FreedTime >= Rtl::NowUtc() - quiet) return false;
    TDbDataWordQueue entry;
    // Finding even one queued entry forbids the reuse, since it might still concern the old
    // number.
    return !TAppWordQueue::ReadEntry(Tables, entry, MissingAllowed, BtrLockNone, BtrGetFirst, KeyWordQueue);
}

}  // namespace

TAppMessageSync::TAppMessageSync(TDbTables& Tables) : FTables(Tables) {}

TAppMessageSync::~TAppMessageSync() = default;

TSyncResult TAppMessageSync::Execute() {
    if (!Addresses) Rtl::RaiseAssertion("Software error.");
    // The body's size, capped at 1 << 20: 3,000,000 bytes give 1,048,576, an empty or null body
    // 32000.
    const int expected =
        Body && Body->Size() > 0 ? static_cast<int>(std::min<int64_t>(Body->Size(), 1 << 20)) : kWordsWithoutBody;
    FWords = std::make_unique<TSeWordList>(kWordBuckets, expected);
    FShortcuts = std::make_unique<TAppMessageShortcuts>(FTables);
    // Taken before the home folder is looked up and before the first record is written.
    TAppFolder::LockFolderTree(FTables);
    ResolveSourceAndHome();
    FShortcuts->HomeFound(Summary.HomeFolderId);
    const TSyncResult result = FindStored() ? TSyncResult::Changed : TSyncResult::Added;
    // Either check stops a nonzero Archived here, so neither write path gets an archived summary.
    if (Summary.Archived > 1) Rtl::RaiseAssertion("Software error.");
    if (Summary.Archived) Rtl::RaiseAssertion("Archive capabilities not implemented.");
    if (result == TSyncResult::Added) WriteNew();
    else WriteKnown();
    // Comes after the write, because the shortcuts take their message id and index number from the
    // summary.
    FShortcuts->Apply(Summary);
    return result;
}

void TAppMessageSync::ResolveSourceAndHome() {
    TAppSource::ReadSourceByStoreKey(FTables, Source, MissingRaises, BtrLockNone);
    Summary.SourceNumber = Source.SourceNumber;
    // Without entry ids the home folder is the first part of the path, placed under
    // ftMyFoldersRoot; a path without a separator is taken whole.
    if (!UseEntryId) {
        std::string path = Summary.FolderPath.substr(0, Summary.FolderPath.find(kFolderPathSeparator));
        Summary.HomeFolderId =
            TAppFolder::EnsureFolderPath(FTables, ftMyFoldersRoot, "", ftSyncUser, fpmGivenType, path);
        return;
    }
    // With entry ids the folder must already be known: a miss raises and nothing is made in its
    // place.
    TDbDataFolder folder;
    if (!TAppFolder::FindByEntryId(FTables, Source.StoreEntryId, folder, CompareEntryIds,
                                   static_cast<TMdoStoreType>(Summary.EntryIdKind), Summary.FolderEntryId))
        throw EQoError(
            Rtl::Format("Cannot resolve Source folder for Message Class \"%s\"\r\n\r\nFolder EntryId = %s",
                        {Summary.MessageClass, HexDump(Summary.FolderEntryId.data(), Summary.FolderEntryId.size())}));
    Summary.HomeFolderId = folder.FolderId;
}

// Tells whether the catalog holds the message and leaves its record in FStoredSummary, on which
// WriteKnown builds.
bool TAppMessageSync::FindStored() {
    if (!UseEntryId)
        return TAppMessage::FindMessageByBodyInfo(FTables, Summary.SourceNumber, FStoredSummary, Summary.BodyInfoText,
                                                  Summary.BodyInfoCrc);
    auto find = [this](const std::string& entryId, TDbDataSummary& found) {
        return TAppMessage::FindMessageByEntryId(FTables, Summary.SourceNumber, found, CompareEntryIds,
                                                 static_cast<TMdoStoreType>(Summary.EntryIdKind), entryId,
                                                 Source.StoreEntryId);
    };
    const bool current = find(Summary.EntryId, FStoredSummary);
    TDbDataSummary before;
    // The lookup by the current id decides alone when there is no other id, when both are the
    // same, or when the other one finds nothing.
    if (EntryIdText.empty() || EntryIdText == Summary.EntryId || !find(EntryIdText, before)) return current;
    if (current) {
        // Both ids lead to one record, which FStoredSummary already holds.
        if (before.MessageId == FStoredSummary.MessageId) return true;
        // Filed again under its new id before its move came in: the record the user knows takes
        // the new id, and the second one goes, so that no two records share an id.
        TAppMessageDelete::DeleteMessage(FTables, FStoredSummary.MessageId);
    }
    FStoredSummary = before;
    return true;
}

// Called for new messages; a known one keeps its stored number. Kinds other than mail get 0 and no
// cross-reference record.
void TAppMessageSync::AssignIndexNumber() {
    if (!IsMailKind(Summary.MessageKind)) {
        Summary.IndexId = 0;
        return;
    }
    TDbTable* xrefs = FTables.Table(DbTableIndexXref);
    TDbDataIndexXref xref;
    // Just the first record in freed order is tried. If it may not be reused, a new number is
    // inserted.
    xrefs->Read(xref, KeyIndexXrefFreed, BtrLockRetry10s, BtrGetFirst);
    const bool reuse = !xrefs->EndOrCheck() && MayReuse(FTables, xref);
    xref.MessageId = Summary.MessageId;
    xref.SourceNumber = Summary.SourceNumber;
    xref.FreedTime = 0;
    xref.DateKey.fill(0);
    if (Summary.Date > 0) {
        TJubTimestamp time;
        time.SetDateTime(Summary.Date);
        time.GetPackedKey(xref.DateKey);
    }
    if (reuse) {
        // The update needs the table positioned on the record by its id. Reading into a copy keeps
        // the new values in xref from being overwritten.
        TDbDataIndexXref position = xref;
        xrefs->Read(position, KeyIndexXrefId, BtrLockRetry10s, BtrGetEqual);
        xrefs->CheckStatus();
        xrefs->Update(xref, KeyIndexXrefId);
    } else {
        // Zero asks the insert for the next number, which is taken from xref below.
        xref.IndexId = 0;
        xrefs->Insert(xref, KeyIndexXrefId);
    }
    xrefs->CheckStatus();
    Summary.IndexId = xref.IndexId;
}

void TAppMessageSync::AttachmentsWordsShortcuts(bool NewMessage) {
    TAppMessageContent::InsertAttachments(FTables, Summary, Attachments);
    TAppMessageContent::IndexMessage(FTables, Summary, *FWords, NewMessage ? imNewMessage : imDifferences, Charset,
                                     Body, *Addresses, Detail);
    // This collects the wanted shortcuts and may change name fields of the summary, so both
    // callers write the summary afterwards.
    FShortcuts->ComputeShortcuts(Summary, Detail, CompareEntryIds, Attachments, *Addresses, Source);
}

void TAppMessageSync::WriteNew() {
    TAppMessage::PrepareMessage(FTables, Summary, Detail);
    Summary.HasVariable = true;
    TDbTable* summaries = FTables.Table(DbTableSummary);
    // Inserted before all else because the detail, the index number and the attachments need its
    // message id. It is written again at the end with what was found out in between.
    summaries->Insert(Summary, KeySummaryMessage);
    summaries->CheckStatus();
    Detail.MessageId = Summary.MessageId;
    AssignIndexNumber();
    AttachmentsWordsShortcuts(true);
    Detail.CreatedTime = Detail.UpdatedTime = Rtl::NowUtc();
    if (Summary.MessageKind == mkEmbedded) Detail.PurgePending = 1;
    TAppMessage::PrepareMessage(FTables, Summary, Detail);
    Detail.HasVariable = true;
    TDbTable* details = FTables.Table(DbTableDetail);
    details->Insert(Detail, KeyDetailMessage);
    details->CheckStatus();
    TAppMessage::PrepareMessage(FTables, Summary, Detail);
    TAppMessage::WriteSummary(FTables, Summary, KeySummaryMessage);
}

void TAppMessageSync::DeleteStoredAttachments() {
    TDbTable* attachments = FTables.Table(DbTableAttach);
    TDbDataAttach attach;
    // Each round seeks afresh from attachment number 0, so the loop does not depend on a position
    // that the deletes have changed. It ends at the first record of another message or at the end
    // of the file.
    while (true) {
        attach.MessageId = Summary.MessageId;
        attach.AttachNumber = 0;
        attachments->Read(attach, KeyAttachMessage, BtrLockRetry10s, BtrGetGreaterOrEqual);
        if (attachments->EndOrCheck() || attach.MessageId != Summary.MessageId) return;
        attachments->Delete();
        attachments->CheckStatus();
        if (attach.EmbeddedMessageId > 0)
            TAppMessageDelete::DeleteMessage(FTables, static_cast<uint32_t>(attach.EmbeddedMessageId));
    }
}

void TAppMessageSync::WriteKnown() {
    if (FStoredSummary.Archived) Rtl::RaiseAssertion("Software error.");
    FStoredDetail.MessageId = FStoredSummary.MessageId;
    TAppMessage::ReadDetail(FTables, FStoredDetail, MissingRaises, BtrLockRetry10s);

    // What the catalog keeps of the stored message.
    Summary.HasVariable = FStoredSummary.HasVariable;
    Summary.MessageId = FStoredSummary.MessageId;
    Summary.IndexId = FStoredSummary.IndexId;
    Summary.Category = FStoredSummary.Category;
    Summary.Keep = FStoredSummary.Keep;
    Summary.Unsorted = FStoredSummary.Unsorted;
    Summary.ToDoFolderId = FStoredSummary.ToDoFolderId;
    Summary.DueDate = FStoredSummary.DueDate;
    Summary.ToDoMark = FStoredSummary.ToDoMark;
    Summary.PassTime = FStoredSummary.PassTime;
    Detail.HasVariable = FStoredDetail.HasVariable;
    // The version continues from the stored one, not from what the caller filled in.
    Detail.Version = FStoredDetail.Version;
    IncChangeCount(Detail.Version);
    Detail.MessageId = FStoredDetail.MessageId;
    Detail.Category = FStoredDetail.Category;
    Detail.PurgePending = FStoredDetail.PurgePending;
    Detail.CreatedTime = FStoredDetail.CreatedTime;

    // With an unchanged recycled state the stored shortcuts are loaded, to be set against the
    // wanted ones. A change of state instead saves or restores the places directly in the catalog.
    if (Summary.Recycled == FStoredSummary.Recycled) {
        FShortcuts->LoadExisting(Summary.MessageId);
    } else if (Summary.Recycled) {
        // Places left from an earlier recycling must not mix with those saved now.
        FStoredDetail.RecycledShortcuts.clear();
        TAppMessageShortcuts::SaveRecycledShortcuts(FTables, FStoredSummary, FStoredDetail);
    } else {
        // The copy still says recycled, while Summary keeps its new state for the write.
        TDbDataSummary restoring = Summary;
        restoring.Recycled = 1;
        TAppMessageShortcuts::RestoreRecycledShortcuts(FTables, restoring, FStoredDetail);
    }
    Detail.RecycledShortcuts = FStoredDetail.RecycledShortcuts;

    // The old words and attachments go first. Attachments are deleted by message id, so doing it
    // after the new ones are inserted would remove those too.
    TAppMessageContent::UnindexMessage(FTables, FStoredSummary, false, *FWords, FStoredDetail);
    DeleteStoredAttachments();
    AttachmentsWordsShortcuts(false);
    Detail.UpdatedTime = Rtl::NowUtc();
    TAppMessage::WriteMessage(FTables, Summary, &FStoredDetail, &FStoredSummary, KeyDetailMessage, Detail,
                              KeySummaryMessage);
}
