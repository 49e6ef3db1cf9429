/*
 * Keeps the summary and detail records of a message in step while it is written, recycled,
 * restored or marked as kept, and finds messages by entry id or body information. Recycling and
 * restoring lock the folder tree, read both records with a lock, change home folder, flag and
 * shortcuts, and end in WriteMessage. That derives keys, sizes and subject through PrepareMessage,
 * rewrites both records and posts the change event. A change that touches no derived field takes
 * the shorter way through RewriteSummary. The methods are static, so what they share is the tables
 * and the records the caller passes in.
 */
#include "AppMessage.h"

#include "AppMessageShortcuts.h"
#include "AppShortcut.h"
#include "AppSource.h"
#include "BtrTableAttach.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "DbVRec.h"
#include "JubCrc32.h"
#include "JubUtils.h"
#include "MdoSearch.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "QoUtils.h"
#include "SrvAddressList.h"
#include "SrvConfiguration.h"

#include "RtlText.h"

#include <unicode/utf16.h>

using namespace AppFolderTypes;

namespace {

// Empty text gets the key 0. Different texts can share a checksum, so an equal key does not prove
// equal text.
uint32_t TextKey(const std::string& Text) { return Text.empty() ? 0 : Crc32(Text); }

// A subject in its character set; text of an unknown one is taken as it stands.
std::u16string SubjectText(const std::string& Bytes, const std::string& Charset) {
    int32_t codePage = CharsetToCodePage(Charset);
    if (Charset.empty() || !IsValidCodePage(codePage)) return Rtl::Utf8ToUtf16(Bytes);
    return CodePageToWide(Bytes, codePage);
}

// Reads the stored record again with a lock, so that the table stands on it for the rewrite,
// unless it stands there still.
template <typename D>
void StandOn(TDbTable* Table, const D& Record, TDbKeyId KeyId) {
    // The read goes into a copy, so the changed fields in Record survive it. The copy also
    // supplies the search key: the fields that KeyId is made of must still have their stored
    // values, or the equal read misses the record.
    if (Table->StandsOn(Record)) return;
    D stored = Record;
    Table->ReadFixed(stored, KeyId, BtrLockRetry10s, BtrGetEqual);
    Table->CheckStatus();
}

}  // namespace

// ---- Reads

bool TAppMessage::ReadSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbIfMissing IfMissing, TBtrLockMode Lock,
                              TBtrGetKind Operation, TDbKeyId KeyId) {
    // The caller first fills the fields that KeyId is made of, since the read searches by them.
    // With MissingAllowed, false means that no record was found.
    TDbTable* summaries = Tables.Table(DbTableSummary);
    summaries->Read(Summary, KeyId, Lock, Operation);
    if (!summaries->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoErrorSummaryNotFound();
    return false;
}

bool TAppMessage::ReadSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbIfMissing IfMissing, TBtrLockMode Lock) {
    return ReadSummary(Tables, Summary, IfMissing, Lock, BtrGetEqual, KeySummaryMessage);
}

bool TAppMessage::ReadDetail(TDbTables& Tables, TDbDataDetail& Detail, TDbIfMissing IfMissing, TBtrLockMode Lock,
                             TBtrGetKind Operation, TDbKeyId KeyId) {
    TDbTable* details = Tables.Table(DbTableDetail);
    details->Read(Detail, KeyId, Lock, Operation);
    if (!details->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoErrorDetailNotFound();
    return false;
}

bool TAppMessage::ReadDetail(TDbTables& Tables, TDbDataDetail& Detail, TDbIfMissing IfMissing, TBtrLockMode Lock) {
    return ReadDetail(Tables, Detail, IfMissing, Lock, BtrGetEqual, KeyDetailMessage);
}

// ---- Writes

uint32_t TAppMessage::EntryIdKeyOf(const std::string& EntryId, TMdoStoreType EntryIdKind) {
    // Exchange mailbox ids are keyed by their tail, other kinds by a checksum of all bytes. A
    // search must therefore pass the same kind that the record was stored with, or it looks under
    // another key.
    if (EntryId.empty()) return 0;
    if (EntryIdKind == TMdoStoreType::ExchangeMailbox) return static_cast<uint32_t>(EntryIdTailKey(EntryId));
    return Crc32(EntryId);
}

void TAppMessage::SetEntryIdKey(TDbDataSummary& Summary) {
    Summary.EntryIdKey = EntryIdKeyOf(Summary.EntryId, static_cast<TMdoStoreType>(Summary.EntryIdKind));
}

void TAppMessage::PrepareMessage(TDbTables& Tables, TDbDataSummary& Summary, TDbDataDetail& Detail) {
    Summary.NoSortKey = Detail.NoSortKey = IsMailKind(Summary.MessageKind) ? 0 : 1;
    Summary.MessageIdKey = TextKey(Summary.InternetMessageId);
    Summary.ParentKey = TextKey(Summary.ParentEntryId);
    SetEntryIdKey(Summary);
    // The record sizes are taken before Subject is rebuilt below, so a subject that changes in
    // this call is measured at the next one. WriteMessage depends on this when it prepares twice.
    Summary.TotalSize = static_cast<uint32_t>(Tables.Table(DbTableSummary)->RecordSize(Summary) +
                                              Tables.Table(DbTableDetail)->RecordSize(Detail)) +
                        Detail.BodySize + Detail.AttachSize;
    Summary.Subject = Detail.ModifiedSubject.empty()
                          ? SubjectText(Detail.Subject, Detail.SubjectCharset)
                          : SubjectText(Detail.ModifiedSubject, Detail.ModifiedSubjectCharset);
    // The subject's bytes fit the detail; in another character set than UTF-8 its wide form may
    // still be longer than the summary holds.
    TDbVRec::CutToField(Summary.Subject);
    // Counted after the cut, so the prefix cannot reach past the end of the stored subject.
    Summary.SubjectPrefixLength = static_cast<int16_t>(SubjectPrefixLength(Tables, Summary.Subject));
    Detail.ReportTagKey = ReportTagKey(Detail.ReportTag, Summary.MessageKind);
}

void TAppMessage::WriteSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbKeyId KeyId) {
    TDbTable* summaries = Tables.Table(DbTableSummary);
    // The update acts on the record the table stands on, and a read of another summary since then
    // has moved it; this brings it back.
    StandOn(summaries, Summary, KeyId);
    if (Summary.HasVariable) summaries->Update(Summary, KeyId);
    else summaries->UpdateFixed(Summary, KeyId);
    summaries->CheckStatus();
}

void TAppMessage::WriteDetail(TDbTables& Tables, TDbDataDetail& Detail, TDbKeyId KeyId) {
    TDbTable* details = Tables.Table(DbTableDetail);
    StandOn(details, Detail, KeyId);
    if (Detail.HasVariable) details->Update(Detail, KeyId);
    else details->UpdateFixed(Detail, KeyId);
    details->CheckStatus();
}

void TAppMessage::RewriteSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbKeyId KeyId) {
    WriteSummary(Tables, Summary, KeyId);
    // Posted after the write, without a detail or previous records. TotalSize and the derived keys
    // are not refreshed here, which suits plain fields such as Keep.
    if (Tables.EventQueue)
        Tables.EventQueue->PostSummaryEvent(QoEventSummaryChanged, Summary, nullptr, nullptr, nullptr);
}

void TAppMessage::WriteMessage(TDbTables& Tables, TDbDataSummary& Summary, const TDbDataDetail* PreviousDetail,
                               const TDbDataSummary* PreviousSummary, TDbKeyId DetailKeyId, TDbDataDetail& Detail,
                               TDbKeyId SummaryKeyId) {
    PrepareMessage(Tables, Summary, Detail);
    WriteSummary(Tables, Summary, SummaryKeyId);
    WriteDetail(Tables, Detail, DetailKeyId);
    uint32_t written = Summary.TotalSize;
    // The first pass measured the summary with the subject it came with; this one measures it with
    // the rebuilt subject. If 1000 was written and 1012 comes out now, the summary is written
    // again, as the stored TotalSize would otherwise be 12 short.
    PrepareMessage(Tables, Summary, Detail);
    if (Summary.TotalSize != written) WriteSummary(Tables, Summary, SummaryKeyId);
    if (Tables.EventQueue)
        Tables.EventQueue->PostSummaryEvent(QoEventSummaryChanged, Summary, &Detail, PreviousDetail, PreviousSummary);
}

int TAppMessage::SubjectPrefixLength(TDbTables& Tables, const std::u16string& Subject) {
    TSrvConfiguration* configuration = Tables.Configuration();
    if (!configuration) return 0;
    const size_t n = Subject.size();
    size_t wordStart = 0;
    int words = 0;
    // Goes word by word, split at each space. With "re" and "fw" in the prefix list, the words of
    // "RE: FW: Lunch" start at 0, 4 and 8, and "lunch" ends the search with 8. A trailing space
    // leaves an empty last word at n, so "RE: " gives 4.
    while (wordStart <= n) {
        size_t wordEnd = Subject.find(u' ', wordStart);
        if (wordEnd == std::u16string::npos) wordEnd = n;
        // The run of word characters after the word's leading delimiters.
        size_t at = wordStart;
        char32_t ch = 0;
        while (at < wordEnd) {
            size_t next = at;
            // U16_NEXT reads a surrogate pair as one character and moves next behind it, while at
            // stays on the first unit of the character that begins the run.
            U16_NEXT(Subject.data(), next, wordEnd, ch);
            if (TMdoSearch::IsWordChar(ch)) break;
            at = next;
        }
        size_t runEnd = at;
        while (runEnd < wordEnd) {
            size_t next = runEnd;
            U16_NEXT(Subject.data(), next, wordEnd, ch);
            if (!TMdoSearch::IsWordChar(ch)) break;
            runEnd = next;
        }
        // Looked up in lower case, so "RE" and "Re" count alike. An empty run, as between two
        // spaces in a row, ends the prefixes too.
        std::string run = Rtl::Utf16ToUtf8(Rtl::WideLowerCase(Subject.substr(at, runEnd - at)));
        if (run.empty() || !configuration->SubjectPrefixes.Find(run))
            return words == 0 ? 0 : static_cast<int>(wordStart);
        ++words;
        if (wordEnd == n) break;
        wordStart = wordEnd + 1;
    }
    // Reached when the last word is a prefix as well, so a subject of "RE:" alone gives 3.
    return static_cast<int>(n);
}

// ---- Recycling

void TAppMessage::CheckInDeletedItems(const TDbDataFolder& Folder) {
    if (!RecycleFolders.Contains(Folder.FolderType)) throw EQoError("Internal error - folder is not in Deleted Items.");
}

void TAppMessage::CheckNotInDeletedItems(const TDbDataFolder& Folder) {
    if (RecycleFolders.Contains(Folder.FolderType)) throw EQoError("Internal error - folder is still in Deleted Items");
}

void TAppMessage::RecycleMessage(TDbTables& Tables, uint32_t MessageId, uint32_t RecycleTargetId) {
    // Locked before any record, in the same order as in RestoreMessage; two calls that lock in
    // different orders could block each other.
    TAppFolder::LockFolderTree(Tables);
    TDbDataSummary summary;
    summary.MessageId = MessageId;
    ReadSummary(Tables, summary, MissingRaises, BtrLockRetry10s);
    // Stopping here protects the remembered places: a second pass would clear RecycledShortcuts
    // and save the shortcuts of a message that is already recycled.
    if (summary.Recycled) return;
    TDbDataFolder target;
    target.FolderId = RecycleTargetId;
    TAppFolder::ReadFolderById(Tables, target, MissingRaises, BtrLockRetry10s);
    if (!RecycleFolders.Contains(target.FolderType)) throw EQoError("Invalid recycle target folder");
    TDbDataDetail detail;
    detail.MessageId = MessageId;
    ReadDetail(Tables, detail, MissingRaises, BtrLockRetry10s);
    detail.RecycledShortcuts.clear();
    TAppMessageShortcuts::SaveRecycledShortcuts(Tables, summary, detail);
    summary.Recycled = 1;
    // Folder id and folder entry id come from the same folder record and must change together.
    summary.HomeFolderId = target.FolderId;
    summary.FolderEntryId = target.FolderEntryId;
    TAppShortcut::AddShortcut(Tables, target.FolderId, 0, nullptr, summary);
    WriteMessage(Tables, summary, nullptr, nullptr, KeyDetailMessage, detail, KeySummaryMessage);
}

void TAppMessage::RestoreMessage(TDbTables& Tables, uint32_t MessageId, const TAppCompareEntryIds& CompareEntryIds,
                                 uint32_t HomeFolderId) {
    TAppFolder::LockFolderTree(Tables);
    TDbDataSummary summary;
    summary.MessageId = MessageId;
    ReadSummary(Tables, summary, MissingRaises, BtrLockRetry10s);
    if (!summary.Recycled) return;
    TDbDataDetail detail;
    detail.MessageId = MessageId;
    ReadDetail(Tables, detail, MissingRaises, BtrLockRetry10s);
    TDbDataSource source;
    source.SourceNumber = summary.SourceNumber;
    TAppSource::ReadSourceById(Tables, source, MissingAllowed, BtrLockNone);
    // The message leaves the recycle folder for the folder it lies in now.
    TDbDataFolder home;
    // RecycleMessage left the recycle folder in the summary's HomeFolderId. A caller passing 0
    // must have had the home changed since, or the check below raises.
    home.FolderId = HomeFolderId ? HomeFolderId : summary.HomeFolderId;
    // A home folder missing from the catalog does not stop the restore; the summary then keeps the
    // home it has.
    if (TAppFolder::ReadFolderById(Tables, home, MissingAllowed, BtrLockNone)) {
        CheckNotInDeletedItems(home);
        summary.HomeFolderId = home.FolderId;
        summary.FolderEntryId = home.FolderEntryId;
    }
    TAppMessageShortcuts::RestoreRecycledShortcuts(Tables, summary, detail);
    // Cleared before the shortcuts are computed, as the name rules in TAppMessageAddress add no
    // name shortcuts while it is set.
    summary.Recycled = 0;
    TSrvAddresses addresses(detail);
    std::vector<TDbDataAttach> attachments;
    TDbDataAttach attach;
    attach.MessageId = MessageId;
    TDbTable* table = Tables.Table(DbTableAttach);
    // The first read lands on the first attachment at or after this message id, and the next ones
    // follow in key order. A record of another message ends the loop, so a message without
    // attachments leaves the list empty.
    for (TBtrGetKind get = BtrGetGreaterOrEqual;; get = BtrGetNext) {
        table->Read(attach, KeyAttachMessage, BtrLockNone, get);
        if (table->EndOrCheck() || attach.MessageId != MessageId) break;
        attachments.push_back(attach);
    }
    TAppMessageShortcuts shortcuts(Tables);
    shortcuts.ComputeShortcuts(summary, detail, CompareEntryIds, attachments, addresses, source);
    shortcuts.Apply(summary);
    detail.RecycledShortcuts.clear();
    WriteMessage(Tables, summary, nullptr, nullptr, KeyDetailMessage, detail, KeySummaryMessage);
}

void TAppMessage::SetKeep(TDbTables& Tables, uint32_t MessageId, bool Keep) {
    TDbDataSummary summary;
    summary.MessageId = MessageId;
    ReadSummary(Tables, summary, MissingRaises, BtrLockRetry10s);
    // A flag that already has the wanted value causes no write and no event.
    if ((summary.Keep != 0) == Keep) return;
    summary.Keep = Keep ? 1 : 0;
    RewriteSummary(Tables, summary, KeySummaryMessage);
}

// ---- Finding

bool TAppMessage::FindMessageByEntryId(TDbTables& Tables, uint32_t SourceNumber, TDbDataSummary& Summary,
                                       const TAppCompareEntryIds& CompareEntryIds, TMdoStoreType EntryIdKind,
                                       const std::string& EntryId, const std::string& StoreId) {
    TDbDataSummary probe;
    probe.SourceNumber = SourceNumber;
    probe.EntryId = EntryId;
    probe.EntryIdKind = static_cast<uint8_t>(EntryIdKind);
    SetEntryIdKey(probe);
    // Kept apart because each read overwrites probe, and the loop needs the wanted key to see
    // where the matches end.
    const uint32_t key = probe.EntryIdKey;
    TDbTable* summaries = Tables.Table(DbTableSummary);
    for (TBtrGetKind get = BtrGetEqual;; get = BtrGetNext) {
        summaries->Read(probe, KeySummaryEntryId, BtrLockNone, get);
        if (summaries->EndOrCheck() || probe.SourceNumber != SourceNumber || probe.EntryIdKey != key) return false;
        // Several ids can share a key, so each candidate is compared in full. The caller's
        // comparer may accept ids whose bytes differ; without one the bytes must be equal. Summary
        // changes on a match alone.
        bool same = CompareEntryIds ? CompareEntryIds(StoreId, probe.EntryId, EntryId) : probe.EntryId == EntryId;
        if (same) {
            Summary = std::move(probe);
            return true;
        }
    }
}

bool TAppMessage::FindMessageByBodyInfo(TDbTables& Tables, uint32_t SourceNumber, TDbDataSummary& Summary,
                                        const std::string& BodyInfoText, uint32_t BodyInfoCrc) {
    TDbDataSummary probe;
    probe.BodyInfoCrc = BodyInfoCrc;
    TDbTable* summaries = Tables.Table(DbTableSummary);
    for (TBtrGetKind get = BtrGetEqual;; get = BtrGetNext) {
        summaries->Read(probe, KeySummaryBodyInfo, BtrLockNone, get);
        // The key holds the checksum but not the source, so records of other sources or with other
        // text can come in between. They are passed over until the checksum changes.
        if (summaries->EndOrCheck() || probe.BodyInfoCrc != BodyInfoCrc) return false;
        if (probe.SourceNumber == SourceNumber && probe.BodyInfoText == BodyInfoText) {
            Summary = std::move(probe);
            return true;
        }
    }
}
