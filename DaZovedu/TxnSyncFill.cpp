/*
 * Picks the store folders and messages that count as mail and copies their values into the
 * synchronisation transactions, without running them. A folder walk yields each mail folder with
 * its path, the class and kind tests decide what is written, and the Fill functions then move one
 * folder, message or summary into a transaction. Whether the driver uses entry ids steers much of
 * this: it decides the accepted classes, the source of the checksums and how attachments are
 * sorted. The filled transactions keep references to the driver and to the message's body stream,
 * so both must outlive their execution.
 */
#include "TxnSyncFill.h"

#include "JubCrc32.h"
#include "JubTimestamp.h"
#include "SrvAddressList.h"

#include "RtlText.h"

#include <cstring>
#include <span>
#include <vector>

namespace {

// The size test comes first, so a text shorter than the prefix never matches.
bool StartsWithText(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && Rtl::SameText(text.substr(0, n), prefix);
}

// The store folder that stands for a store's top folder is met again as the store's child with the
// same entry id; the walk passes through it.
bool IsStandIn(const TMdoFolder& folder) { return folder.Parent && folder.Parent->EntryId == folder.EntryId; }

void WalkMailFolders(TMdoDriver& driver, TMdoFolder& folder, const TCltMailFolderVisit& visit) {
    for (auto child = driver.Folders->FirstChild(&folder); child; child = driver.Folders->NextSibling(child.get())) {
        if (!IsMailFolderKind(child->Kind)) continue;
        if (!IsStandIn(*child)) visit(*child, SyncFolderPath(*child, '\\'));
        WalkMailFolders(driver, *child, visit);
    }
}

// A null collection adds nothing. Entries are appended, so a second call on the same list adds to
// what is there.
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

// A null collection gives the same empty result as one without addresses. The text taken is the
// one AddList stores as the address, in the collection's order; names shown beside addresses play
// no part.
std::vector<std::string> AddressesOf(TMdoAddressCollection* addresses) {
    std::vector<std::string> out;
    if (addresses)
        for (TMdoAddress* a = addresses->First(); a; a = addresses->Next()) out.push_back(GetAddressOrName(*a));
    return out;
}

// The span has a fixed extent, so the stored time must be exactly kJubTimestampRecordSize bytes
// long.
TJubTimestamp TimestampOf(const TMdoStoredTime& stored) {
    TJubTimestamp time;
    time.LoadFromRecord(std::span<const uint8_t, kJubTimestampRecordSize>(stored.data(), stored.size()));
    return time;
}

// The first plain body, else the first HTML body, that yields a stream.
TMdoBody* BodyOf(TMdoMessage& message) {
    if (!message.Bodies) return nullptr;
    // The subtype is the outer loop so that preference beats position: with an HTML body first and
    // a plain one second, the plain one is returned.
    for (const char* subtype : {"plain", "html"})
        for (TMdoBody* body = message.Bodies->First(); body; body = message.Bodies->Next())
            if (Rtl::SameText(body->MediaType, "text") && Rtl::SameText(body->MediaSubtype, subtype) &&
                body->GetMemoryStream())
                return body;
    return nullptr;
}

// Inline parts are listed too but do not set HasAttachments, so a message whose only parts are
// inline keeps the flag at 0.
void FillAttachments(TTxnSyncMessage& txn, const TMdoDriver& driver, TMdoMessage& message) {
    if (!message.Attachments) return;
    for (TMdoAttach* a = message.Attachments->First(); a; a = message.Attachments->Next()) {
        TTxnDataAttach attach;
        // With a driver that does not use entry ids any "message" part qualifies; otherwise the
        // subtype must be x-mapi. A message/rfc822 part thus gets kind 1 from the former and 0
        // from the latter.
        const bool outlookItem = Rtl::SameText(a->MediaType, "message") &&
                                 (!driver.UsesEntryIds || Rtl::SameText(a->MediaSubtype, "x-mapi"));
        // Inline is tested first, so an inline message part is kind 2, not 1.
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

}  // namespace

// The comparer holds the driver by reference and must not be called once the driver is gone.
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
    // Both prefixes end in a dot, so a bare "IPM" is refused while "IPM.Note" and
    // "Report.IPM.Note.NDR" go on.
    if (!StartsWithText(messageClass, "IPM.") && !StartsWithText(messageClass, "Report.IPM.")) return false;
    // These names are compared whole, unlike the prefixes below: "IPM.Task" is refused here, a
    // longer class that begins with it is not.
    for (const char* excluded : {"IPM.Activity", "IPM.Appointment", "IPM.Contact", "IPM.StickyNote", "IPM.Task"})
        if (messageClass == excluded) return false;
    return !StartsWithText(messageClass, "IPM.Microsoft.") && !StartsWithText(messageClass, "IPM.Note.FolderPub.Data.");
}

// The non-mail kinds are one closed range from MdoKindCalendar to MdoKindAddressFolder, so the
// test depends on the order of the kind values; a kind added inside the range is taken as
// non-mail.
bool IsMailFolderKind(char kind) { return kind < MdoKindCalendar || kind > MdoKindAddressFolder; }

// The nearest folder with an anchor decides, starting with the folder itself. An ordinary folder
// below a recycled one is recycled, but one below a differently anchored folder is not, whatever
// lies further up. Without an anchor up to the top the answer is false.
bool IsRecycledFolder(const TMdoFolder& folder) {
    for (const TMdoFolder* f = &folder; f; f = f->Parent) {
        const TMdoKindAnchor anchor = AnchorOfKind(f->Kind);
        if (anchor != TMdoKindAnchor::None) return anchor == TMdoKindAnchor::Recycled;
    }
    return false;
}

// The root itself is not visited, and it must exist before the call.
void ForEachMailFolder(TMdoDriver& driver, const TCltMailFolderVisit& visit) {
    WalkMailFolders(driver, *driver.Folders->Root, visit);
}

std::string SyncFolderPath(const TMdoFolder& folder, char delimiter) {
    std::vector<const TMdoFolder*> chain;
    for (const TMdoFolder* f = &folder; f && f->Kind != MdoKindRootOfStores; f = f->Parent)
        if (!IsStandIn(*f)) chain.push_back(f);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += delimiter;
        path += (*it)->Name;
    }
    return path;
}

TMdoEntryId SyncParentEntryId(const TMdoFolder& folder) {
    const TMdoFolder* parent = folder.Parent;
    if (parent && IsStandIn(*parent)) parent = parent->Parent;
    return parent && parent->Kind != MdoKindRootOfStores ? parent->EntryId : TMdoEntryId();
}

// The class test refuses everything from a driver that does not use entry ids, so the answer is
// then false for any message.
bool IsWrittenMessage(const TMdoDriver& driver, const TMdoMessage& message) {
    if (message.MessageType != TMdoMessageType::Normal && message.MessageType != TMdoMessageType::Mdn) return false;
    return IsSyncableMessageClass(driver, message.MessageClass);
}

// Expects a fresh transaction: attachments and addresses are appended, and the body fields and
// HasAttachments keep their old values when the message has nothing to set them.
void FillSyncMessage(TTxnSyncMessage& txn, TMdoDriver& driver, TMdoMessage& message, const TSyncMessagePlace& place) {
    if (TMdoBody* body = BodyOf(message)) {
        TMemoryStream* text = body->GetMemoryStream();
        // Only the pointer is taken, so the message must stay loaded until the transaction has
        // run.
        txn.Body = text;
        txn.BodyCharset = body->Charset;
        txn.BodySize = static_cast<uint32_t>(text->Size());
        txn.BodyCrc32 = Crc32(text->View());
    }
    FillAttachments(txn, driver, message);
    txn.EntryIdKind = place.StoreType;
    txn.UseEntryId = driver.UsesEntryIds;
    txn.CompareEntryIds = SyncEntryIdComparer(driver);
    txn.StoreIdentity = driver.SourceName;
    txn.FolderEntryId = place.FolderEntryId;
    txn.FolderPath = place.FolderPath;
    txn.Archived = 0;
    // Both the current and the former id are put in long-term form, the same form FillSyncFind
    // searches with.
    txn.EntryId = LongTermEntryId(driver, message.EntryId);
    txn.EntryIdText = LongTermEntryId(driver, place.OldEntryId);
    if (driver.UsesEntryIds) {
        txn.BodyInfoCrc = message.BodyInfoCrc();
        txn.AttachInfoCrc = message.AttachInfoCrc();
    } else {
        // Without entry ids there is one checksum for the message, and it stands for body and
        // attachments alike.
        txn.BodyInfoCrc = txn.AttachInfoCrc = place.BodyInfoCrc;
        txn.BodyInfoText = place.BodyInfoText;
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
    // The time goes over as raw bytes; TSyncStoredMessages::ToReference copies them back the same
    // way.
    std::memcpy(txn.ModifyTime.data(), &message.ModifyTime, sizeof message.ModifyTime);
    txn.Delivered = TimestampOf(message.Received);
    txn.SentTime = TimestampOf(message.Sent);
    txn.InternetMessageId = message.MessageId;
    txn.Direction = static_cast<uint8_t>(message.Direction);
    txn.Recycled = place.Recycled;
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
    const std::vector<std::string> from = AddressesOf(message.From.get());
    // From is stored only when it differs from Send: Send A with From A leaves list 1 empty, From
    // B fills it. The comparison includes order, so A, B against B, A counts as different.
    if (!from.empty() && from != AddressesOf(message.Send.get())) AddList(txn.Addresses.Lists[1], message.From.get());
    AddList(txn.Addresses.Lists[2], message.To.get());
    AddList(txn.Addresses.Lists[3], message.Cc.get());
    AddList(txn.Addresses.Lists[4], message.Bcc.get());
}

// Folder ids are passed on as the store gives them, without the long-term conversion that message
// ids get.
void FillSyncFolder(TTxnSyncFolder& txn, TMdoDriver& driver, TSyncPassMode mode, const TMdoEntryId& parentEntryId,
                    const TMdoFolder& folder, const TMdoEntryId& oldEntryId, bool recycled, uint32_t parentFolderId,
                    const TrQoEid& sourceEid, TMdoStoreType storeType) {
    txn.PassMode = mode;
    txn.EntryIdKind = storeType;
    txn.CompareEntryIds = SyncEntryIdComparer(driver);
    txn.SourceEid = sourceEid;
    txn.StoreId = folder.StoreEntryId;
    txn.FolderEntryId = folder.EntryId;
    txn.AltFolderEntryId = oldEntryId;
    txn.ParentEntryId = parentEntryId;
    txn.FolderKind = folder.Kind;
    txn.Special = folder.IsSpecial;
    txn.InRecycle = recycled;
    txn.Name = Rtl::Utf8ToUtf16(folder.Name);
    // The root of stores and a single store both count as roots, for which ParentFolderId names
    // the parent.
    txn.IsStoreRoot = folder.Kind == MdoKindRootOfStores || folder.Kind == MdoKindStore;
    txn.ParentFolderId = parentFolderId;
}

// The checksum and text come from the caller as they are, whichever kind of driver it is.
void FillSyncFind(TTxnSyncFindMessage& txn, TMdoDriver& driver, const TMdoSummary& summary, const TrQoEid& sourceEid,
                  TSyncPassMode mode, Rtl::TDateTime passTime, TMdoStoreType storeType, const std::string& folderPath,
                  uint32_t bodyInfoCrc, const std::string& bodyInfoText) {
    txn.SourceEid = sourceEid;
    txn.EntryId = LongTermEntryId(driver, summary.EntryId);
    txn.BodyInfoCrc = bodyInfoCrc;
    txn.BodyInfoText = bodyInfoText;
    txn.PassTime = passTime;
    txn.PassMode = mode;
    txn.EntryIdKind = storeType;
    txn.UseEntryId = driver.UsesEntryIds;
    txn.CompareEntryIds = SyncEntryIdComparer(driver);
    txn.FolderPath = folderPath;
}
