#include "CltSyncMessageStore.h"

#include "CltFolderTree.h"
#include "CltSyncThread.h"
#include "JubCrc32.h"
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

constexpr size_t kMaxErrorText = 1024;

bool StartsWithText(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && Rtl::SameText(text.substr(0, n), prefix);
}

void Execute(TQoSession* session, TTxn& txn, bool noDispatch) { TQoRouter::Global()->Execute(session, txn, noDispatch); }

std::string ErrorText(const std::exception& e) {
    std::string text = e.what();
    if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
    return text;
}

// The store folder that stands for a store's top folder is met again as the store's child with the
// same entry id; the walk passes through it.
bool IsStandIn(const TMdoFolder& folder) { return folder.Parent && folder.Parent->EntryId == folder.EntryId; }

// Path segments from the store down, joined by the delimiter.
std::string PathOf(const TMdoFolder& folder, char delimiter) {
    std::vector<const TMdoFolder*> chain;
    for (const TMdoFolder* f = &folder; f && f->Kind != 'F'; f = f->Parent)
        if (!IsStandIn(*f)) chain.push_back(f);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += delimiter;
        path += (*it)->Name;
    }
    return path;
}

std::string ItemText(const TMdoSummary& summary) {
    std::string date = "n/a";
    try {
        // The store keeps UTC; the log shows the user's local time with its seconds.
        date = Rtl::FormatDateTime("dd mmm yyyy tt", Rtl::UtcToLocal(Rtl::SystemTimeToDateTime(summary.Received)));
    } catch (const std::exception&) {
    }
    return "Subject = " + summary.Subject + "; Date = " + date;
}

void AddList(TSrvAddressList& list, TMdoAddressCollection* addresses) {
    if (!addresses) return;
    for (TMdoAddress* a = addresses->First(); a; a = addresses->Next()) {
        TSrvAddressEntry& entry = list.Add(0);
        entry.AddressType = GetAddressType(*a);
        entry.Address = GetAddressOrName(*a);
        entry.Name = GetNameOrAddress(*a);
        entry.DisplayText = Rtl::Utf8ToUtf16(entry.Name);
    }
}

size_t CountOf(TMdoAddressCollection* addresses) {
    size_t n = 0;
    if (addresses)
        for (TMdoAddress* a = addresses->First(); a; a = addresses->Next()) ++n;
    return n;
}

bool SameList(TMdoAddressCollection* a, TMdoAddressCollection* b) {
    std::vector<std::string> left, right;
    if (a)
        for (TMdoAddress* x = a->First(); x; x = a->Next()) left.push_back(GetAddressOrName(*x));
    if (b)
        for (TMdoAddress* x = b->First(); x; x = b->Next()) right.push_back(GetAddressOrName(*x));
    return left == right;
}

TJubTimestamp TimestampOf(const TMdoStoredTime& stored) {
    TJubTimestamp time;
    time.LoadFromRecord(std::span<const uint8_t, kJubTimestampRecordSize>(stored.data(), stored.size()));
    return time;
}

// The first plain body, else the first HTML body, that yields a stream.
TMdoBody* BodyOf(TMdoMessage& message) {
    if (!message.Bodies) return nullptr;
    for (const char* subtype : {"plain", "html"})
        for (TMdoBody* body = message.Bodies->First(); body; body = message.Bodies->Next())
            if (Rtl::SameText(body->MediaType, "text") && Rtl::SameText(body->MediaSubtype, subtype) &&
                body->GetMemoryStream())
                return body;
    return nullptr;
}

void ClearUnseen(TCltSyncContext& context, int64_t indexId) {
    if (context.UnseenMessages && indexId >= 0 && indexId <= int64_t(context.UnseenMessages->HighestIndex()))
        context.UnseenMessages->Exclude(static_cast<uint32_t>(indexId));
}

void VisitNode(TCltSyncContext& context, TMdoFolder& folder, const std::string& path) {
    if (context.CheckCancel()) throw Rtl::EAbort("");
    context.SetFolderPath(path);
    const bool checked = !context.Unchecked.count(folder.EntryId);
    if (context.LogDetails) context.AddLogLine((checked ? "Organizing: " : "*Skipped: ") + path);
    if (!checked) {
        ++context.FoldersSkipped;
        return;
    }
    try {
        SyncFolder(context, folder);
    } catch (const Rtl::EAbort&) {
    } catch (const std::exception& e) {
        AddSyncLogEntry(lkError, context, ErrorText(e));
    }
}

void WalkMailFolders(TMdoDriver& driver, TMdoFolder& folder, const TCltMailFolderVisit& visit) {
    for (auto child = driver.Folders->FirstChild(&folder); child; child = driver.Folders->NextSibling(child.get())) {
        if (!IsMailFolderKind(child->Kind)) continue;
        if (!IsStandIn(*child)) visit(*child, PathOf(*child, '\\'));
        WalkMailFolders(driver, *child, visit);
    }
}

}  // namespace

TAppCompareEntryIds SyncEntryIdComparer(TMdoDriver& driver) {
    return [&driver](const std::string& store, const std::string& a, const std::string& b) {
        return driver.CompareEntryIds(store, a, b);
    };
}

TMdoEntryId LongTermEntryId(TMdoDriver& driver, const TMdoEntryId& id) {
    if (id.empty()) return {};
    TMdoEntryId longTerm;
    driver.GetLongTermEntryId(id, longTerm);
    return longTerm;
}

bool IsSyncableMessageClass(const TMdoDriver& driver, const std::string& messageClass) {
    // Only a store driver that names its messages by entry id reads Outlook's message classes.
    if (!driver.UsesEntryIds) return false;
    if (!StartsWithText(messageClass, "IPM.") && !StartsWithText(messageClass, "Report.IPM.")) return false;
    for (const char* excluded : {"IPM.Activity", "IPM.Appointment", "IPM.Contact", "IPM.StickyNote", "IPM.Task"})
        if (messageClass == excluded) return false;
    return !StartsWithText(messageClass, "IPM.Microsoft.") && !StartsWithText(messageClass, "IPM.Note.FolderPub.Data.");
}

bool IsMailFolderKind(char kind) { return kind < 'O' || kind > 'T'; }

void ForEachMailFolder(TMdoDriver& driver, const TCltMailFolderVisit& visit) {
    WalkMailFolders(driver, *driver.Folders->Root, visit);
}

bool IsRecycledFolder(const TMdoFolder& folder) {
    for (const TMdoFolder* f = &folder; f; f = f->Parent) {
        switch (f->Kind) {
            case 'F': case 'G': case 'K': case 'L': case 'M': return false;
            case 'N': return true;
            default: break;
        }
    }
    return false;
}

void SyncMessageStore(TCltSyncContext& context) {
    context.FoldersDone = 0;
    context.ProgressTotal = context.MessagesTotal.load();
    context.ProgressPosition = 0;
    context.Step = stOrganizing;
    context.UpdateProgress(false);
    const bool full = context.Mode == 0;
    context.SeenFolders.clear();
    if (full) {
        TTxnMessageReadMap map;
        map.SourceNumber = static_cast<uint32_t>(context.SourceEid.Key3);
        Execute(context.Session, map, true);
        context.UnseenMessages = std::move(map.IndexMap);

        TTxnSourceRead read;
        read.SourceEid = context.SourceEid;
        Execute(context.Session, read, true);
        context.CatalogTree = std::make_unique<TCltFolderTreeNode>(nullptr);
        try {
            if (!read.Source) throw EQoErrorFolderNotFound();
            context.CatalogTree->Load(context.Session, read.Source->RootFolderEid, true, nullptr);
        } catch (const EQoErrorFolderNotFound&) {
            if (context.CatalogTree->Folder()) throw;
            context.CatalogTree.reset();
        }
    } else {
        context.UnseenMessages = std::make_unique<TSeBitmap>(1);
    }
    const int32_t errorsBefore = context.Errors;
    ForEachMailFolder(*context.Driver,
                      [&context](TMdoFolder& folder, const std::string& path) { VisitNode(context, folder, path); });
    if (context.CheckCancel()) throw Rtl::EAbort("");
    context.ProgressPosition = context.ProgressTotal.load();
    context.UpdateProgress(true);
    if (!full) return;
    if (context.Errors != errorsBefore || context.FoldersSkipped > 0) {
        // A folder that failed or was left out may still hold mail the catalog must keep.
        context.AddLogLine("*** Cleanup skipped: not every folder was organized");
        return;
    }
    if (context.UnseenMessages && context.UnseenMessages->Count() > 0) DeleteUnseenMessages(context);
    if (context.CatalogTree) DeleteUnseenFolders(context);
}

void SyncFolder(TCltSyncContext& context, TMdoFolder& folder) {
    TMdoDriver& driver = *context.Driver;
    ++context.FoldersDone;
    context.UpdateProgress(false);
    if (folder.Kind == 'G') {
        context.StoreType = folder.StoreType;
        context.StoreId = folder.StoreEntryId;
    }
    if (context.Mode == 1 && !folder.IsChangedSince("Sync")) {
        context.ProgressPosition += folder.ContentCount;
        context.MessagesSeen += folder.ContentCount;
        context.AlreadyOrganized += folder.ContentCount;
        context.UpdateProgress(false);
        return;
    }
    auto summaries = driver.CreateSummaries(&folder);
    TCltFolderContext folderContext;
    folderContext.FolderPath = PathOf(folder, '\x01');
    folderContext.Recycled = IsRecycledFolder(folder);
    if (driver.UsesEntryIds) {
        const TMdoFolder* parent = folder.Parent;
        if (parent && IsStandIn(*parent)) parent = parent->Parent;
        const TMdoEntryId parentId = parent && parent->Kind != 'F' ? parent->EntryId : TMdoEntryId();
        WriteSyncFolder(context.Session, driver, context.Mode, parentId, folder, folderContext, kSyncMyFoldersId,
                        context.SourceEid, context.StoreType ? context.StoreType : folder.StoreType);
    }
    if (context.CatalogTree) context.SeenFolders.insert(folderContext.FolderEid.Key1);
    while (auto summary = summaries->Next()) {
        if (context.CheckCancel()) throw Rtl::EAbort("");
        ++context.ProgressPosition;
        ++context.MessagesSeen;
        context.SetItemText(ItemText(*summary));
        context.UpdateProgress(false);
        try {
            SyncMessageRow(context, folder, folderContext, *summary, *summaries);
        } catch (const Rtl::EAbort&) {
            throw;
        } catch (const std::exception& e) {
            AddSyncLogEntry(lkError, context, ErrorText(e));
        }
    }
    summaries.reset();
    folder.SetProcessed("Sync");
}

void SyncMessageRow(TCltSyncContext& context, TMdoFolder& folder, TCltFolderContext& folderContext,
                    TMdoSummary& summary, TMdoSummaryCollection& summaries) {
    TMdoDriver& driver = *context.Driver;
    if (!IsSyncableMessageClass(driver, summary.MessageClass)) {
        ++context.NotMessages;
        return;
    }
    TCltMessageContext messageContext;
    if (!driver.UsesEntryIds) summaries.ReadBodyInfoCrc(&summary, messageContext.BodyInfoCrc, messageContext.BodyInfoText);
    TTxnSyncFindMessage find;
    find.SourceEid = context.SourceEid;
    find.EntryId = LongTermEntryId(driver, summary.EntryId);
    find.BodyInfoCrc = messageContext.BodyInfoCrc;
    find.BodyInfoText = messageContext.BodyInfoText;
    find.PassTime = context.StartTime;
    find.PassMode = context.Mode;
    find.EntryIdKind = context.StoreType;
    find.UseEntryId = driver.UsesEntryIds;
    find.CompareEntryIds = SyncEntryIdComparer(driver);
    find.FolderPath = folderContext.FolderPath;
    Execute(context.Session, find, false);
    std::unique_ptr<TMdoMessage> message;
    if (find.Reference) {
        if (context.Mode == 0) ClearUnseen(context, find.Reference->SummaryEid.Key2);
        TMdoChangeFlags flags = 0;
        message = summaries.CheckChanged(&summary, *find.Reference, folderContext.Recycled, false, flags);
        messageContext.ChangeFlags = message ? (flags ? flags : kSyncChangedSummary) : 0;
    } else {
        message = summaries.GetMessage(&summary);
        messageContext.ChangeFlags = kSyncChangedSummary | kSyncChangedBody | kSyncChangedAttachments;
    }
    if (!message || messageContext.ChangeFlags == 0) {
        ++context.AlreadyOrganized;
        ++context.Unchanged;
        return;
    }
    WriteSyncMessage(context.Session, driver, context.Mode, messageContext, *message, folderContext, folder.EntryId,
                     context.StoreType, context.StartTime);
    switch (messageContext.Result) {
        case 0: ++context.AlreadyOrganized; break;
        case 1: ++context.Changed; break;
        case 2: ++context.Added; break;
        default: throw Rtl::Exception("Software error - Invalid QoMessageChanged");
    }
    ClearUnseen(context, messageContext.IndexId);
    if (!message->ErrorLog.empty()) AddSyncLogEntry(lkWarning, context, message->ErrorLog);
}

void WriteSyncMessage(TQoSession* session, TMdoDriver& driver, uint8_t mode, TCltMessageContext& messageContext,
                      TMdoMessage& message, const TCltFolderContext& folderContext,
                      const TMdoEntryId& folderEntryId, uint8_t storeType, Rtl::TDateTime startTime) {
    messageContext.Result = 0;
    if (message.MessageType != TMdoMessageType::Normal && message.MessageType != TMdoMessageType::Mdn) return;
    if (!IsSyncableMessageClass(driver, message.MessageClass)) return;
    TTxnSyncMessage txn;
    if (TMdoBody* body = BodyOf(message)) {
        TMemoryStream* text = body->GetMemoryStream();
        txn.Body = text;
        txn.BodyCharset = body->Charset;
        txn.BodySize = static_cast<uint32_t>(text->Size());
        txn.BodyCrc32 = Crc32(text->View());
    }
    if (message.Attachments) {
        for (TMdoAttach* a = message.Attachments->First(); a; a = message.Attachments->Next()) {
            TTxnDataAttach attach;
            const bool outlookItem = Rtl::SameText(a->MediaType, "message") &&
                                     (!driver.UsesEntryIds || Rtl::SameText(a->MediaSubtype, "x-mapi"));
            attach.Kind = a->IsInline ? 2 : outlookItem ? 1 : 0;
            attach.Size = static_cast<uint32_t>(a->Size);
            attach.MediaType = a->MediaType;
            attach.MediaSubtype = a->MediaSubtype;
            attach.Name = a->Name;
            attach.FileName = a->Filename;
            attach.Reference = a->Reference;
            if (!a->IsInline) txn.HasAttachments = 1;
            txn.Attachments.push_back(std::move(attach));
        }
    }
    (void)startTime;
    (void)mode;
    txn.EntryIdKind = storeType;
    txn.UseEntryId = driver.UsesEntryIds;
    txn.CompareEntryIds = SyncEntryIdComparer(driver);
    txn.StoreIdentity = driver.SourceName;
    txn.FolderEntryId = folderEntryId;
    txn.FolderPath = folderContext.FolderPath;
    txn.Archived = 0;
    txn.EntryId = LongTermEntryId(driver, message.EntryId);
    txn.EntryIdText = LongTermEntryId(driver, messageContext.OldEntryId);
    if (driver.UsesEntryIds) {
        txn.BodyInfoCrc = message.BodyInfoCrc();
        txn.AttachInfoCrc = message.AttachInfoCrc();
    } else {
        txn.BodyInfoCrc = txn.AttachInfoCrc = messageContext.BodyInfoCrc;
        txn.BodyInfoText = messageContext.BodyInfoText;
    }
    txn.MessageClass = message.MessageClass;
    txn.Subject = message.Subject;
    txn.SubjectCharset = message.SubjectCharset;
    txn.ModifiedSubject = message.ModifiedSubject;
    txn.ModifiedSubjectCharset = message.ModifiedSubjectCharset;
    txn.MessageKind = static_cast<uint8_t>(message.MessageType);
    txn.ReportKind = static_cast<uint8_t>(message.MdnType);
    txn.ReportTag = message.MdnTag;
    txn.Modified = message.Modified;
    static_assert(sizeof(message.ModifyTime) == sizeof(txn.ModifyTime));
    std::memcpy(txn.ModifyTime.data(), &message.ModifyTime, sizeof message.ModifyTime);
    txn.Delivered = TimestampOf(message.Received);
    txn.SentTime = TimestampOf(message.Sent);
    txn.InternetMessageId = message.MessageId;
    txn.Direction = static_cast<uint8_t>(message.Direction);
    txn.Recycled = folderContext.Recycled;
    txn.Unread = message.Unread;
    txn.Unsent = message.Unsent;
    txn.Submitted = message.Submitted;
    txn.Replied = message.Replied;
    txn.Forwarded = message.Forwarded;
    txn.Priority = static_cast<uint8_t>(message.Priority);
    txn.Importance = static_cast<uint8_t>(message.Importance);
    txn.Sensitivity = static_cast<uint8_t>(message.Sensitivity);
    txn.Tag = static_cast<uint8_t>(message.Tag);
    txn.TagText = Rtl::Utf8ToUtf16(message.TagText);
    txn.Keywords = message.Keywords;
    txn.KeywordsCharset = message.KeywordsCharset;
    AddList(txn.Addresses.Lists[0], message.Send.get());
    if (CountOf(message.From.get()) > 0 && !SameList(message.From.get(), message.Send.get()))
        AddList(txn.Addresses.Lists[1], message.From.get());
    AddList(txn.Addresses.Lists[2], message.To.get());
    AddList(txn.Addresses.Lists[3], message.Cc.get());
    AddList(txn.Addresses.Lists[4], message.Bcc.get());
    Execute(session, txn, true);
    messageContext.Result = txn.Result;
    messageContext.IndexId = static_cast<int32_t>(txn.IndexId);
}

void WriteSyncFolder(TQoSession* session, TMdoDriver& driver, uint8_t mode, const TMdoEntryId& parentEntryId,
                     TMdoFolder& folder, TCltFolderContext& folderContext, uint32_t parentFolderId,
                     const TrQoEid& sourceEid, uint8_t storeType) {
    if (!IsMailFolderKind(folder.Kind)) return;
    TTxnSyncFolder txn;
    txn.PassMode = mode;
    txn.EntryIdKind = storeType;
    txn.CompareEntryIds = SyncEntryIdComparer(driver);
    txn.SourceEid = sourceEid;
    txn.StoreId = folder.StoreEntryId;
    txn.FolderEntryId = folder.EntryId;
    txn.AltFolderEntryId = folderContext.OldEntryId;
    txn.ParentEntryId = parentEntryId;
    txn.FolderKind = folder.Kind;
    txn.Special = folder.IsSpecial;
    txn.InRecycle = folderContext.Recycled;
    txn.Name = Rtl::Utf8ToUtf16(folder.Name);
    txn.IsStoreRoot = folder.Kind == 'F' || folder.Kind == 'G';
    txn.ParentFolderId = parentFolderId;
    Execute(session, txn, true);
    folderContext.Result = txn.Result;
    folderContext.FolderEid = txn.FolderEid;
}

void DeleteUnseenMessages(TCltSyncContext& context) {
    context.ProgressTotal = context.UnseenMessages->Count();
    context.ProgressPosition = 0;
    context.Step = stCleanup;
    context.SetFolderPath("");
    context.SetItemText("");
    context.UpdateProgress(false);
    for (int64_t id = context.UnseenMessages->NextMember(0); id >= 0;
         id = context.UnseenMessages->NextMember(static_cast<uint32_t>(id) + 1)) {
        if (context.CheckCancel()) throw Rtl::EAbort("");
        TTxnMessageDeleteByIndexId txn;
        txn.IndexId = static_cast<uint32_t>(id);
        Execute(context.Session, txn, true);
        ++context.Removed;
        ++context.ProgressPosition;
        context.UpdateProgress(false);
        if (uint64_t(id) >= context.UnseenMessages->HighestIndex()) break;
    }
}

void DeleteUnseenFolders(TCltSyncContext& context) {
    std::vector<TCltFolderTreeNode*> nodes;
    for (TJubTreeNode* node = context.CatalogTree.get(); node; node = node->GetNext())
        nodes.push_back(static_cast<TCltFolderTreeNode*>(node));
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        TTxnDataFolder* folder = (*it)->Folder();
        if (!folder || context.SeenFolders.count(folder->FolderEid.Key1) || folder->ChildCount > 0) continue;
        try {
            TTxnFolderDelete txn;
            txn.FolderId = folder->FolderEid;
            Execute(context.Session, txn, true);
        } catch (const std::exception&) {
        }
    }
}
