/*
 * Brings store folders and messages into the catalog and answers the look-ups a synchronisation
 * pass needs. A folder is first compared without a transaction, and only a new, moved or changed
 * one is looked up again under the tree lock and written. Messages are found by entry id or by
 * body information and returned as references; a new or changed one is shortened to what the
 * catalog's fields hold and handed to TAppMessageSync. The source number is taken from the third
 * key of the source's entry id throughout.
 */
#include "TxnSync.h"

#include "AppFolder.h"
#include "AppMessage.h"
#include "AppMessageSync.h"
#include "AppSource.h"
#include "DbTransactionScope.h"
#include "BtrTableFolder.h"
#include "BtrTableSource.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbVRec.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "QoExceptions.h"
#include "SrvServer.h"

#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"

#include <cstring>

using namespace AppFolderTypes;

namespace {

uint32_t SourceNumberOf(const TrQoEid& SourceEid) { return static_cast<uint32_t>(SourceEid.Key3); }

// A missing source raises nothing here, unlike in the folder transaction, which must update the
// source record it reads.
std::string StoreEntryIdOf(TDbTables& Tables, uint32_t SourceNumber) {
    TDbDataSource source;
    source.SourceNumber = SourceNumber;
    TAppSource::ReadSourceById(Tables, source, MissingAllowed, BtrLockNone);
    return source.StoreEntryId;
}

}  // namespace

// Fills a reference from the summary record alone, with no further reads, so it shows the record
// as it stood when the caller read it.
void SummaryToReference(const Rtl::TGUID& CatalogGuid, const TDbDataSummary& Summary, TMdoReference& Reference) {
    Reference.AttachInfoCrc = Summary.AttachInfoCrc;
    Reference.BodyInfoCrc = Summary.BodyInfoCrc;
    Reference.BodyInfoText = Summary.BodyInfoText;
    Reference.FolderEntryId = Summary.FolderEntryId;
    Reference.FolderPath = Summary.FolderPath;
    Reference.Direction = static_cast<TMdoDirection>(Summary.Direction);
    Reference.MessageEntryId = Summary.EntryId;
    Reference.Forwarded = Summary.Forwarded != 0;
    Reference.HasAttach = Summary.HasAttachments != 0;
    Reference.Importance = static_cast<TMdoImportance>(Summary.Importance);
    Reference.Keywords = Summary.Keywords;
    Reference.KeywordsCharset = Summary.KeywordsCharset;
    Reference.MdnType = static_cast<TMdoMdnType>(Summary.ReportKind);
    Reference.MessageClass = Summary.MessageClass;
    Reference.MessageId = Summary.InternetMessageId;
    Reference.MessageType = static_cast<TMdoMessageType>(Summary.MessageKind);
    Reference.Modified = Summary.Modified != 0;
    // The record keeps the time as plain bytes, so the copy needs both sides to be of one size; a
    // change to either type stops the build here.
    static_assert(sizeof(Reference.ModifyTime) == sizeof(Summary.ModifyTime));
    std::memcpy(&Reference.ModifyTime, Summary.ModifyTime.data(), sizeof Reference.ModifyTime);
    Reference.Priority = static_cast<TMdoPriority>(Summary.Priority);
    Reference.Replied = Summary.Replied != 0;
    Reference.Sensitivity = static_cast<TMdoSensitivity>(Summary.Sensitivity);
    Reference.Subject = Summary.Subject;
    Reference.Submitted = Summary.Submitted != 0;
    Reference.Tag = static_cast<TMdoTag>(Summary.Tag);
    Reference.TagText = Rtl::Utf16ToUtf8(Summary.TagText);
    Reference.Unread = Summary.Unread != 0;
    Reference.SummaryNumber = static_cast<int32_t>(Summary.IndexId);
    Reference.InDeletedItems = Summary.Recycled != 0;
    // The message number goes into the second key, where the message transactions look for it.
    MakeEid(eidSummary, 0, CatalogGuid, Reference.SummaryEid, {0, static_cast<int32_t>(Summary.MessageId), 0});
    Reference.Received = Summary.Date;
    Reference.Sent = Summary.SentDate;
}

// ---- Folders

TAppFolderType TTxnSyncFolder::CatalogFolderType() const {
    // The kind decides before the flags, so an inbox marked Special is still ftSyncInbox. For
    // other kinds Special comes before InRecycle: a folder with both flags is ftSyncSystem.
    switch (FolderKind) {
        case MdoKindRootOfStores:
        case MdoKindStore: return ftSyncRoot;
        case MdoKindInbox: return ftSyncInbox;
        case MdoKindDeletedItems: return ftSyncRecycleRoot;
        default: break;
    }
    if (Special) return ftSyncSystem;
    if (InRecycle) return ftSyncRecycle;
    return ftSyncUser;
}

namespace {

// The store's names win: another folder of that name under the parent is renamed first.
void FreeName(TDbTables& Tables, uint32_t ParentId, const std::u16string& Name, uint32_t OwnId) {
    // The look-up goes by the name key, so SetNameKey has to run after the parent, the name and
    // the type are filled in.
    TDbDataFolder other;
    other.ParentId = ParentId;
    other.Name = Name;
    other.FolderType = ftSyncUser;
    TAppFolder::SetNameKey(other);
    if (!TAppFolder::ReadFolder(Tables, other, MissingAllowed, BtrLockRetry10s, BtrGetEqual, KeyFolderName)) return;
    // The holder of the name may be the very folder being updated, which must not be renamed out
    // of its own way. A folder not yet inserted passes 0, so whichever folder holds the name gives
    // way.
    if (other.FolderId == OwnId) return;
    TAppFolder::UpdateFolderUniqueName(Tables, other, true, 0, KeyFolderId);
}

}  // namespace

// Finds the parent first, then the folder, and returns whether the folder is in the catalog. A
// store root brings its parent's catalog number with it; other folders name the parent by entry
// id, and one that is not found raises. ParentId stays 0 when no parent was given: Moves then
// reports no move, and Execute refuses to add the folder.
bool TTxnSyncFolder::Locate(TDbTables& Tables, uint32_t& ParentId, TDbDataFolder& Folder) const {
    ParentId = 0;
    if (IsStoreRoot) {
        ParentId = ParentFolderId;
    } else if (!ParentEntryId.empty()) {
        TDbDataFolder parent;
        if (!TAppFolder::FindByEntryId(Tables, StoreId, parent, CompareEntryIds, EntryIdKind, ParentEntryId))
            throw EQoError(Rtl::Format("Parent folder not found for \"%s\"", {Rtl::Utf16ToUtf8(Name)}));
        ParentId = parent.FolderId;
    }
    // An alternative entry id is used for the look-up only. Differs compares the stored id with
    // FolderEntryId, and setValues writes FolderEntryId, so a folder found under the alternative
    // id is rewritten with the other one.
    return TAppFolder::FindByEntryId(Tables, StoreId, Folder, CompareEntryIds, EntryIdKind,
                                     AltFolderEntryId.empty() ? FolderEntryId : AltFolderEntryId);
}

// For folder 12 under parent 5, a ParentId of 0, 5 or 12 means no move, while 9 does.
bool TTxnSyncFolder::Moves(const TDbDataFolder& Folder, uint32_t ParentId) const {
    // A store folder that stands for its top folder is met again as its own child: never under itself.
    return ParentId != 0 && ParentId != Folder.ParentId && ParentId != Folder.FolderId;
}

// Entry ids go through CompareEntryIds when one is set, because two ids that are not equal byte
// for byte may still name the same folder. Name and type are compared exactly.
bool TTxnSyncFolder::Differs(const TDbDataFolder& Folder) const {
    const bool sameEntryId = CompareEntryIds ? CompareEntryIds(StoreId, Folder.FolderEntryId, FolderEntryId)
                                             : Folder.FolderEntryId == FolderEntryId;
    return Folder.Name != Name || Folder.FolderType != CatalogFolderType() || !sameEntryId;
}

void TTxnSyncFolder::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbTables tables = session.Tables();
    uint32_t parentId = 0;
    TDbDataFolder folder;
    // A folder the catalog holds as the store has it costs no transaction.
    if (Locate(tables, parentId, folder) && !Moves(folder, parentId) && !Differs(folder)) {
        Result = TSyncResult::Unchanged;
        MakeFolderEid(static_cast<int32_t>(folder.FolderId), catalog, FolderEid);
        return;
    }
    TDbTransactionScope transaction(tables);
    // Looked up again under the tree lock: a pass and a store notification never make one store
    // folder twice.
    TAppFolder::LockFolderTree(tables);
    const bool found = Locate(tables, parentId, folder);
    const TAppFolderType type = CatalogFolderType();
    // Shared by the update and the insertion, so that both store the same fields. The parent is
    // not among them: MoveFolder changes it for a known folder, and the insertion sets it itself.
    auto setValues = [&](TDbDataFolder& f) {
        f.FolderType = type;
        f.FolderKind = static_cast<uint8_t>(FolderKind);
        f.EntryIdKind = static_cast<uint8_t>(EntryIdKind);
        f.StoreId = StoreId;
        f.FolderEntryId = FolderEntryId;
        // A store event leaves the name of a store folder that already has one. A full pass takes
        // the store's name, and so does a folder just being added, whose name is still empty.
        if (!(FolderKind == MdoKindStore && PassMode == TSyncPassMode::StoreEvent && !f.Name.empty())) f.Name = Name;
    };
    if (found) {
        Result = TSyncResult::Unchanged;
        // The move comes before the rename, so that the name is freed under the new parent and not
        // under the old one.
        if (Moves(folder, parentId)) {
            TAppFolder::MoveFolder(tables, folder.FolderId, parentId);
            Result = TSyncResult::Changed;
        }
        if (Differs(folder)) {
            // MoveFolder was given only the folder's number, so this copy may still show the old
            // parent. The locked read fetches the present one, which FreeName needs.
            TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockRetry10s);
            if (folder.Name != Name) FreeName(tables, folder.ParentId, Name, folder.FolderId);
            // FreeName reads and may rewrite another folder through the same table, so this folder
            // is read again and its own current record is the one updated.
            TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockRetry10s);
            setValues(folder);
            TAppFolder::UpdateFolder(tables, folder, KeyFolderId);
            Result = TSyncResult::Changed;
        }
    } else {
        if (parentId == 0)
            throw EQoError(Rtl::Format("The folder \"%s\" cannot be catalogued: its parent folder is not known.",
                                       {Rtl::Utf16ToUtf8(Name)}));
        // The name is freed before the insertion, while the new folder has no number yet.
        FreeName(tables, parentId, Name, 0);
        folder = TDbDataFolder();
        folder.ParentId = parentId;
        setValues(folder);
        TAppFolder::InsertFolder(tables, folder, false);
        Result = TSyncResult::Added;
        // The source record keeps the numbers of its root, recycle and inbox folders. They are
        // written in the transaction that adds the folder, so the catalog gets both or neither. A
        // folder that is only moved or changed keeps its number and needs no such update.
        if (type == ftSyncRoot || type == ftSyncRecycleRoot || type == ftSyncInbox) {
            TDbDataSource source;
            source.SourceNumber = SourceNumberOf(SourceEid);
            TAppSource::ReadSourceById(tables, source, MissingRaises, BtrLockRetry10s);
            if (type == ftSyncRoot) source.RootFolderId = folder.FolderId;
            else if (type == ftSyncRecycleRoot) source.RecycleFolderId = folder.FolderId;
            else source.InboxFolderId = folder.FolderId;
            TAppSource::UpdateSource(tables, source, KeySourceNumber);
        }
    }
    transaction.Commit();
    MakeFolderEid(static_cast<int32_t>(folder.FolderId), catalog, FolderEid);
}

void TTxnSyncFindFolder::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbTables tables = session.Tables();
    TDbDataFolder folder;
    // Cleared first, so a folder that is not found leaves null and not the result of an earlier
    // call.
    Folder.reset();
    if (!TAppFolder::FindByEntryId(tables, StoreId, folder, CompareEntryIds, EntryIdKind, FolderEntryId)) return;
    Folder = std::make_unique<TTxnDataFolder>();
    Folder->SetFrom(folder, catalog, TAppFolder::DefaultSummaryNameFormat);
}

// ---- Messages

void TTxnSyncFindMessage::NoteSeen(TDbTables& Tables, TDbDataSummary& Summary) {
    try {
        TDbTransactionScope transaction(Tables);
        // Read again with a lock inside the transaction, so that the path and the entry id are
        // changed on the current record and not on the copy the look-up returned.
        TAppMessage::ReadSummary(Tables, Summary, MissingRaises, BtrLockRetry10s);
        if (PassMode == TSyncPassMode::Full) {
            // PassTime tells whether this pass has met the message before. In pass 20, a record of
            // pass 10 takes path A in place of its old paths; met again in pass 20 under B, it
            // keeps A and gains the separator, a space and B. Paths from earlier passes thus
            // disappear, and those of the current one add up.
            if (Summary.PassTime != PassTime) {
                Summary.PassTime = PassTime;
                Summary.FolderPath = FolderPath;
            } else {
                Summary.FolderPath += std::string(1, kFolderPathSeparator) + " " + FolderPath;
            }
        }
        Summary.EntryId = EntryId;
        // The key is derived from the entry id, so it has to be set again before the rewrite;
        // otherwise look-ups by the new id would miss the message.
        TAppMessage::SetEntryIdKey(Summary);
        TAppMessage::RewriteSummary(Tables, Summary, KeySummaryMessage);
        transaction.Commit();
    } catch (const std::exception& e) {
        // The message still counts as found; the next pass notes it again.
        if (ExceptionHandler) ExceptionHandler->LogException(e, true);
    }
}

void TTxnSyncFindMessage::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbTables tables = session.Tables();
    Reference.reset();
    const uint32_t source = SourceNumberOf(SourceEid);
    TDbDataSummary summary;
    // A look-up by entry id only reads. One by body information may find a message whose entry id
    // has changed, and so may also write.
    if (UseEntryId) {
        if (!TAppMessage::FindMessageByEntryId(tables, source, summary, CompareEntryIds, EntryIdKind, EntryId,
                                               StoreEntryIdOf(tables, source)))
            return;
    } else {
        if (!TAppMessage::FindMessageByBodyInfo(tables, source, summary, BodyInfoText, BodyInfoCrc)) return;
        // A full pass notes each message it finds, since it gathers the folder paths. Other passes
        // write only when the entry id differs from the stored one.
        if (!(PassMode != TSyncPassMode::Full && summary.EntryId == EntryId)) NoteSeen(tables, summary);
    }
    // Built after NoteSeen, which works on this same summary, so the reference carries the new
    // path and entry id.
    Reference = std::make_unique<TMdoReference>();
    SummaryToReference(catalog, summary, *Reference);
}

void TTxnSyncReadStored::Execute(TSrvSession& session, const Rtl::TGUID&) {
    TDbTables tables = session.Tables();
    const uint32_t source = SourceNumberOf(SourceEid);
    Stored = std::make_unique<TSyncStoredMessages>();
    Stored->StoreId = StoreEntryIdOf(tables, source);
    Stored->Reserve(ExpectedCount);
    auto* summaries = tables.Table<TBtrTableSummary>(DbTableSummary);
    TDbDataSummary summary;
    // The source key holds a source's records in the order they were added, about the order of the
    // file, so the walk reads the file from front to back; the entry-id key, ordered by a hash of
    // the entry ids, would read it at random. Of the texts only the entry ids are decoded.
    summary.SourceNumber = source;
    for (TBtrGetKind get = BtrGetEqual;; get = BtrGetNext) {
        summaries->ReadSlots(summary, KeySummarySource, BtrLockNone, get, TBtrTableSummary::kEntryIdSlots);
        // GetNext runs on into the records of the next source, so the number is checked after each
        // read. A source without messages ends at the first read.
        if (summaries->EndOrCheck() || summary.SourceNumber != source) break;
        Stored->Add(summary);
    }
    // Messages that share an entry-id key are found in the order in which the catalog's look-up walks them.
    for (const uint32_t key : Stored->SortByKey()) {
        std::vector<uint32_t> order;
        // Both key fields are set afresh for each shared key, because the walk before left the
        // record at the place where it stopped.
        summary.SourceNumber = source;
        summary.EntryIdKey = key;
        for (TBtrGetKind get = BtrGetEqual;; get = BtrGetNext) {
            summaries->Read(summary, KeySummaryEntryId, BtrLockNone, get);
            if (summaries->EndOrCheck() || summary.SourceNumber != source || summary.EntryIdKey != key) break;
            order.push_back(summary.MessageId);
        }
        Stored->OrderShared(key, order);
    }
}

// Looks through all sources, since the key holds only the checksum of the body information.
// Messages whose texts differ but whose checksums are equal are returned as well; each reference
// carries its text, by which the caller can tell them apart. No match leaves the list empty.
void TTxnSyncFindOstMessages::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbTables tables = session.Tables();
    References.clear();
    TDbTable* summaries = tables.Table(DbTableSummary);
    TDbDataSummary summary;
    summary.BodyInfoCrc = BodyInfoCrc;
    for (TBtrGetKind get = BtrGetEqual;; get = BtrGetNext) {
        summaries->Read(summary, KeySummaryBodyInfo, BtrLockNone, get);
        if (summaries->EndOrCheck() || summary.BodyInfoCrc != BodyInfoCrc) return;
        auto reference = std::make_unique<TMdoReference>();
        SummaryToReference(catalog, summary, *reference);
        References.push_back(std::move(reference));
    }
}

namespace {

// A message's texts that the mail decides, cut where a field of the catalog cannot hold them;
// the number cut.
uint32_t CutTextsToFields(std::initializer_list<std::string*> texts) {
    uint32_t cut = 0;
    for (std::string* text : texts) cut += TDbVRec::CutToField(*text) ? 1 : 0;
    return cut;
}

}  // namespace

// The address lists start from an empty detail record. The folder transaction opens a scope of its
// own, whereas this one relies on InTransaction for the message and its attachments to be written
// together.
TTxnSyncMessage::TTxnSyncMessage() : Addresses(TDbDataDetail()) { InTransaction = true; }

TTxnSyncMessage::~TTxnSyncMessage() = default;

void TTxnSyncMessage::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    // Both refusals come before a text is cut or a table is used, so a refused message leaves the
    // members as the caller set them.
    if (MessageKind == mkOther) throw EQoError(Rtl::Format("Message Class \"%0:s\" is not supported.", {MessageClass}));
    if (MessageKind == mkMdn && ReportKind == 5)
        throw EQoError(Rtl::Format("Unrecognized message delivery notification type \"%0:s\".", {MessageClass}));
    // The summary shows the subject as wide text, beside the detail's bytes.
    TextsCut = (TDbVRec::CutToWideField(Subject) ? 1 : 0) + (TDbVRec::CutToWideField(ModifiedSubject) ? 1 : 0);
    // The members themselves are shortened, before they are copied below, so the summary, the
    // detail and the attachment records get the same text. TextsCut counts texts, not characters:
    // a long subject and two long file names make 3.
    TextsCut += CutTextsToFields({&Keywords, &InternetMessageId});
    for (TTxnDataAttach& a : Attachments) TextsCut += CutTextsToFields({&a.Name, &a.FileName});
    TDbTables tables = session.Tables();
    TAppMessageSync sync(tables);
    // References into sync, so filling them fills what sync.Execute later stores.
    TDbDataSummary& s = sync.Summary;
    TDbDataDetail& d = sync.Detail;
    s.Category = d.Category = MessageKind == mkNormal ? 1 : MessageKind == mkMdn ? 2 : 0;
    s.MessageKind = d.MessageKind = MessageKind;
    s.ReportKind = ReportKind;
    s.Archived = d.Archived = Archived;

    // A month of 0 marks a time that is not set, and each time stands in for the other. A message
    // with only a sent time gets it as its received time too. When neither is set, both dates of
    // the summary become 0.
    if (Delivered.Month == 0) Delivered = SentTime;
    if (SentTime.Month == 0) SentTime = Delivered;
    s.SentDate = SentTime.Month ? SentTime.AsUtcDateTime() : 0;
    s.Date = Delivered.Month ? Delivered.AsUtcDateTime() : 0;
    d.Sent = SentTime;
    d.Received = Delivered;

    s.Recycled = Recycled;
    s.Modified = Modified;
    s.Unread = Unread;
    s.Unsent = Unsent;
    s.Submitted = Submitted;
    s.Replied = Replied;
    s.Forwarded = Forwarded;
    s.Priority = Priority;
    s.Importance = Importance;
    s.Sensitivity = Sensitivity;
    s.Tag = Tag;
    s.Direction = Direction;
    s.HasAttachments = HasAttachments;
    s.ModifyTime = ModifyTime;
    s.BodyInfoCrc = BodyInfoCrc;
    s.BodyInfoText = BodyInfoText;
    s.AttachInfoCrc = AttachInfoCrc;
    s.BodyCrc32 = BodyCrc32;
    s.MessageClass = MessageClass;
    s.Keywords = Keywords;
    s.KeywordsCharset = KeywordsCharset;
    s.InternetMessageId = InternetMessageId;
    s.TagText = TagText;
    s.EntryId = EntryId;
    s.EntryIdKind = static_cast<uint8_t>(EntryIdKind);
    s.HasVariable = true;
    d.Subject = Subject;
    d.SubjectCharset = SubjectCharset;
    d.ModifiedSubject = ModifiedSubject;
    d.ModifiedSubjectCharset = ModifiedSubjectCharset;
    d.ReportTag = ReportTag;
    d.BodySize = BodySize;
    d.HasVariable = true;
    sync.Source.StoreIdentity = StoreIdentity;
    // The folder is named either by entry id or by path, never both; sync.UseEntryId below has to
    // carry the same choice.
    if (UseEntryId) s.FolderEntryId = FolderEntryId;
    else s.FolderPath = FolderPath;

    // Summed up from the attachments listed here: two of 300 and 200 bytes give an AttachSize of
    // 500 and an AttachCount of 2.
    d.AttachSize = 0;
    for (const TTxnDataAttach& a : Attachments) {
        TDbDataAttach record;
        record.AttachKind = a.Kind;
        record.Size = a.Size;
        record.MediaType = a.MediaType;
        record.MediaSubtype = a.MediaSubtype;
        record.ThirdName = a.ThirdName;
        record.Name = a.Name;
        record.FileName = a.FileName;
        record.Reference = a.Reference;
        record.HasVariable = true;
        d.AttachSize += a.Size;
        sync.Attachments.push_back(std::move(record));
    }
    d.AttachCount = static_cast<int16_t>(sync.Attachments.size());

    sync.UseEntryId = UseEntryId;
    sync.CompareEntryIds = CompareEntryIds;
    sync.EntryIdText = EntryIdText;
    // A message with more addresses than a list of the detail holds is filed with the first ones.
    AddressesDropped = static_cast<uint32_t>(Addresses.CutToFit());
    // Passed by address, not copied, so the lists must already be cut to size, and this object has
    // to outlive the call to sync.Execute.
    sync.Addresses = &Addresses;
    sync.Body = Body;
    sync.Charset = BodyCharset;
    Result = sync.Execute();
    // Read only after sync.Execute, since s refers to the summary inside sync and nothing above
    // sets its index or message number.
    IndexId = s.IndexId;
    MakeEid(eidSummary, 0, catalog, SummaryEid, {0, static_cast<int32_t>(s.MessageId), 0});
}
