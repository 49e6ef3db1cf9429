#include "StorePass.h"

#include "AppFolderTypes.h"
#include "AppMessageDelete.h"
#include "AppSource.h"
#include "AppTransaction.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "JubCrc32.h"
#include "SrvServer.h"
#include "TxnSync.h"

#include "RtlDateTime.h"
#include "RtlText.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace SyncTest {

namespace {

// Folders of calendars, contacts, journals, notes and tasks hold no mail.
bool IsMailKind(char Kind) { return Kind != 'O' && Kind != 'P' && Kind != 'Q' && Kind != 'R' && Kind != 'S'; }

void AddList(TSrvAddressList& List, TMdoAddressCollection* Addresses) {
    if (!Addresses) return;
    for (TMdoAddress* a = Addresses->First(); a; a = Addresses->Next()) {
        TSrvAddressEntry& entry = List.Add(0);
        entry.AddressType = GetAddressType(*a);
        entry.Address = GetAddressOrName(*a);
        entry.Name = GetNameOrAddress(*a);
        entry.DisplayText = Rtl::Utf8ToUtf16(entry.Name);
    }
}

TJubTimestamp TimestampOf(const TMdoStoredTime& Stored) {
    TJubTimestamp time;
    time.LoadFromRecord(std::span<const uint8_t, kJubTimestampRecordSize>(Stored.data(), Stored.size()));
    return time;
}

// The body the words come from: the plain text, else the text of the HTML body.
TMdoBody* IndexedBody(TMdoMessage& Message) {
    if (!Message.Bodies) return nullptr;
    TMdoBody* html = nullptr;
    for (TMdoBody* body = Message.Bodies->First(); body; body = Message.Bodies->Next()) {
        TMemoryStream* text = body->GetMemoryStream();
        if (!text || text->Size() == 0) continue;
        if (Rtl::SameText(body->MediaSubtype, "plain")) return body;
        if (Rtl::SameText(body->MediaSubtype, "HTML")) html = body;
    }
    return html;
}

}  // namespace

TStorePass::TStorePass(TSrvServer& Server, const TSrvSessionId& Session, TMdoDriver& Driver)
    : FServer(Server), FSession(Session), FDriver(Driver) {
    TDbTables tables = FServer.SessionOf(FSession).Tables();
    TDbDataSource source;
    source.StoreIdentity = FDriver.SourceName;
    if (TAppSource::ReadSourceByStoreKey(tables, source, true, BtrLockNone) != DbStatusOk) {
        TAppTransaction transaction(tables);
        source = TDbDataSource();
        source.StoreIdentity = FDriver.SourceName;
        source.StoreEntryId = FDriver.StoreEntryId;
        source.Name = FDriver.ProfileName;
        source.HasVariable = true;
        TAppSource::InsertSource(tables, source, false);
        transaction.Commit();
    }
    MakeEid(eidSource, 0, FServer.CatalogGuid, SourceEid, {0, 0, int32_t(source.SourceNumber)});
}

void TStorePass::Execute(TTxn& Txn) {
    const auto start = std::chrono::steady_clock::now();
    FServer.ExecuteTxn(&FSession, Txn);
    ServerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TPassCounts TStorePass::Run(bool Full) {
    TPassCounts counts;
    FPassTime = Rtl::NowUtc();
    FSeen.clear();
    TMdoFolder* root = FDriver.Folders->Root.get();
    for (auto store = FDriver.Folders->FirstChild(root); store; store = FDriver.Folders->NextSibling(store.get()))
        WalkFolder(*store, ftMyFoldersRoot, false, counts);
    if (Full) RemoveUnseen(counts);
    return counts;
}

uint32_t TStorePass::SyncFolder(TMdoFolder& Folder, uint32_t ParentId, bool InRecycle) {
    TTxnSyncFolder txn;
    txn.PassMode = 0;
    txn.EntryIdKind = Folder.StoreType;
    txn.CompareEntryIds = [this](const std::string& store, const std::string& a, const std::string& b) {
        return FDriver.CompareEntryIds(store, a, b);
    };
    txn.SourceEid = SourceEid;
    txn.StoreId = Folder.StoreEntryId;
    txn.FolderEntryId = Folder.EntryId;
    txn.ParentEntryId = Folder.Parent && Folder.Parent->Kind != 'F' ? Folder.Parent->EntryId : std::string();
    txn.FolderKind = Folder.Kind;
    txn.Special = Folder.IsSpecial;
    txn.InRecycle = InRecycle;
    txn.Name = Rtl::Utf8ToUtf16(Folder.Name);
    txn.IsStoreRoot = Folder.Kind == 'F' || Folder.Kind == 'G';
    txn.ParentFolderId = ParentId;
    Execute(txn);
    return static_cast<uint32_t>(txn.FolderEid.Key1);
}

void TStorePass::WalkFolder(TMdoFolder& Folder, uint32_t ParentId, bool InRecycle, TPassCounts& Counts) {
    if (!IsMailKind(Folder.Kind)) return;
    // The store folder stands for the store's top folder, which the walk meets again as its child.
    if (Folder.Parent && Folder.Parent->EntryId == Folder.EntryId) {
        for (auto child = FDriver.Folders->FirstChild(&Folder); child; child = FDriver.Folders->NextSibling(child.get()))
            WalkFolder(*child, ParentId, InRecycle, Counts);
        return;
    }
    const uint32_t id = SyncFolder(Folder, ParentId, InRecycle);
    ++Counts.Folders;
    const bool recycled = InRecycle || Folder.Kind == 'N';
    auto summaries = FDriver.CreateSummaries(&Folder);
    while (auto summary = summaries->Next()) {
        ++Counts.Messages;
        if (SyncMessage(Folder, *summaries, *summary, recycled)) ++Counts.Written;
        else ++Counts.Unchanged;
    }
    for (auto child = FDriver.Folders->FirstChild(&Folder); child; child = FDriver.Folders->NextSibling(child.get()))
        WalkFolder(*child, id, recycled, Counts);
}

bool TStorePass::SyncMessage(TMdoFolder& Folder, TMdoSummaryCollection& Summaries, TMdoSummary& Summary,
                             bool InRecycle) {
    TTxnSyncFindMessage find;
    find.SourceEid = SourceEid;
    find.EntryId = Summary.EntryId;
    find.PassTime = FPassTime;
    find.EntryIdKind = Folder.StoreType;
    find.UseEntryId = FDriver.UsesEntryIds;
    find.CompareEntryIds = [this](const std::string& store, const std::string& a, const std::string& b) {
        return FDriver.CompareEntryIds(store, a, b);
    };
    Execute(find);
    std::unique_ptr<TMdoMessage> message;
    if (find.Reference) {
        FSeen.insert(static_cast<uint32_t>(find.Reference->SummaryEid.Key2));
        TMdoChangeFlags flags = 0;
        message = Summaries.CheckChanged(&Summary, *find.Reference, InRecycle, false, flags);
        if (!message) return false;
    } else {
        message = Summaries.GetMessage(&Summary);
        if (!message) return false;
    }
    TTxnSyncMessage txn;
    FillMessage(txn, *message, Folder, InRecycle);
    if (BeforeWrite) BeforeWrite(txn);
    Execute(txn);
    FSeen.insert(static_cast<uint32_t>(txn.SummaryEid.Key2));
    if (OnWritten) OnWritten();
    return true;
}

void TStorePass::FillMessage(TTxnSyncMessage& Txn, TMdoMessage& Message, TMdoFolder& Folder, bool InRecycle) {
    Txn.StoreIdentity = FDriver.SourceName;
    Txn.UseEntryId = FDriver.UsesEntryIds;
    Txn.CompareEntryIds = [this](const std::string& store, const std::string& a, const std::string& b) {
        return FDriver.CompareEntryIds(store, a, b);
    };
    Txn.EntryIdKind = Folder.StoreType;
    Txn.FolderEntryId = Folder.EntryId;
    Txn.FolderPath = Folder.Name;
    Txn.EntryId = Message.EntryId;
    Txn.BodyInfoCrc = Message.BodyInfoCrc();
    Txn.AttachInfoCrc = Message.AttachInfoCrc();
    Txn.MessageClass = Message.MessageClass;
    Txn.MessageKind = static_cast<uint8_t>(Message.MessageType);
    Txn.ReportKind = static_cast<uint8_t>(Message.MdnType);
    Txn.Delivered = TimestampOf(Message.Received);
    Txn.SentTime = TimestampOf(Message.Sent);
    Txn.Recycled = InRecycle;
    Txn.Modified = Message.Modified;
    Txn.Unread = Message.Unread;
    Txn.Unsent = Message.Unsent;
    Txn.Submitted = Message.Submitted;
    Txn.Replied = Message.Replied;
    Txn.Forwarded = Message.Forwarded;
    Txn.Priority = static_cast<uint8_t>(Message.Priority);
    Txn.Importance = static_cast<uint8_t>(Message.Importance);
    Txn.Sensitivity = static_cast<uint8_t>(Message.Sensitivity);
    Txn.Tag = static_cast<uint8_t>(Message.Tag);
    Txn.Direction = static_cast<uint8_t>(Message.Direction);
    static_assert(sizeof(Message.ModifyTime) == sizeof(Txn.ModifyTime));
    std::memcpy(Txn.ModifyTime.data(), &Message.ModifyTime, sizeof Message.ModifyTime);
    Txn.Subject = Message.Subject;
    Txn.SubjectCharset = Message.SubjectCharset;
    Txn.ModifiedSubject = Message.ModifiedSubject;
    Txn.ModifiedSubjectCharset = Message.ModifiedSubjectCharset;
    Txn.Keywords = Message.Keywords;
    Txn.KeywordsCharset = Message.KeywordsCharset;
    Txn.InternetMessageId = Message.MessageId;
    Txn.ReportTag = Message.MdnTag;
    Txn.TagText = Rtl::Utf8ToUtf16(Message.TagText);
    AddList(Txn.Addresses.Lists[0], Message.Send.get());
    AddList(Txn.Addresses.Lists[1], Message.From.get());
    AddList(Txn.Addresses.Lists[2], Message.To.get());
    AddList(Txn.Addresses.Lists[3], Message.Cc.get());
    AddList(Txn.Addresses.Lists[4], Message.Bcc.get());
    if (Message.Attachments) {
        for (TMdoAttach* a = Message.Attachments->First(); a; a = Message.Attachments->Next()) {
            TTxnDataAttach attach;
            attach.Kind = a->IsInline ? 2 : Rtl::SameText(a->MediaType, "message") ? 1 : 0;
            attach.Size = static_cast<uint32_t>(a->Size);
            attach.MediaType = a->MediaType;
            attach.MediaSubtype = a->MediaSubtype;
            attach.Name = a->Name;
            attach.FileName = a->Filename;
            attach.Reference = a->Reference;
            if (!a->IsInline) Txn.HasAttachments = 1;
            Txn.Attachments.push_back(std::move(attach));
        }
    }
    if (TMdoBody* body = IndexedBody(Message)) {
        if (TMemoryStream* text = body->GetMemoryStream()) {
            Txn.Body = text;
            Txn.BodyCharset = body->Charset;
            Txn.BodySize = static_cast<uint32_t>(text->Size());
            Txn.BodyCrc32 = Crc32(text->View());
        }
    }
}

void TStorePass::RemoveUnseen(TPassCounts& Counts) {
    TDbTables tables = FServer.SessionOf(FSession).Tables();
    std::vector<uint32_t> unseen;
    TDbTable* summaries = tables.Table(DbTableSummary);
    TDbDataSummary summary;
    summary.SourceNumber = static_cast<uint32_t>(SourceEid.Key3);
    for (int get = BtrGetGreaterOrEqual;; get = BtrGetNext) {
        summaries->ReadFixed(summary, KeySummarySource, BtrLockNone, get);
        if (summaries->EndOrCheck() || summary.SourceNumber != static_cast<uint32_t>(SourceEid.Key3)) break;
        if (summary.MessageKind != 2 && !FSeen.count(summary.MessageId)) unseen.push_back(summary.MessageId);
    }
    for (uint32_t id : unseen) {
        TAppTransaction transaction(tables);
        TAppMessageDelete::DeleteMessage(tables, id);
        transaction.Commit();
        ++Counts.Removed;
    }
}

}  // namespace SyncTest
