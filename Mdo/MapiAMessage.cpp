/*
 * Loads one MAPI message through the bridge's calls into a driver-model message and serves its
 * bodies and attachments from there. LoadParts reads the property record first, then sender and
 * from, recipients, direction, bodies and attachments, and stops earlier when a search needs less.
 * Bodies and attachments borrow the handle that the message object releases, so they must not
 * outlive it. Their streams open on first use and are then kept, as are the two change values.
 * Tables, rows and properties sit in TLoadHandles while they are read.
 */
#include "MapiAMessage.h"

#include "JubUtils.h"
#include "MapiABridge.h"
#include "MapiADriver.h"
#include "MapiInterfaces.h"
#include "Orrabel.h"
#include "RtlMailDate.h"
#include "RtlText.h"

#include <algorithm>

using namespace MapiABridge;

namespace {

// Releases what the bridge handed out when the load leaves, also on an exception.
struct TLoadHandles {
    // Borrowed: it is needed to release Props, while the message object releases the handle
    // itself.
    Mapi::IMessage* Message = nullptr;
    Mapi::SPropValue* Props = nullptr;
    Mapi::IMAPITable* Table = nullptr;
    Mapi::SRowSet* Rows = nullptr;
    ~TLoadHandles() {
        // Rows go before the table they came from, and the properties last, since their release
        // still takes the message handle.
        OrrabelReleaseResult(Rows);
        OrrabelReleaseTable(Table);
        if (Props) OrrabelMsgPropsRelease(Message, Props);
    }
    // Nulls what it releases, so ReadAttachments can reuse the fields after ReadRecipients and the
    // destructor does not release them a second time.
    void ReleaseTable() {
        OrrabelReleaseResult(Rows);
        Rows = nullptr;
        OrrabelReleaseTable(Table);
        Table = nullptr;
    }
};

// Unlisted values fall to Normal. SummaryOfRow maps the same numbers on its own for the contents
// table, as it does for priority, sensitivity and tag, so a change here belongs there too.
TMdoImportance ImportanceOf(int32_t value) {
    switch (value) {
        case 2: return TMdoImportance::Low;
        case 3: return TMdoImportance::High;
        default: return TMdoImportance::Normal;
    }
}

TMdoPriority PriorityOf(int32_t value) {
    switch (value) {
        case 2: return TMdoPriority::Urgent;
        case 3: return TMdoPriority::NonUrgent;
        default: return TMdoPriority::Normal;
    }
}

TMdoSensitivity SensitivityOf(int32_t value) {
    switch (value) {
        case 2: return TMdoSensitivity::Personal;
        case 3: return TMdoSensitivity::Private;
        case 4: return TMdoSensitivity::Confidential;
        default: return TMdoSensitivity::Normal;
    }
}

TMdoTag TagOf(int32_t flagStatus) {
    switch (flagStatus) {
        case ofsCompleted: return TMdoTag::Cleared;
        case ofsFlagged: return TMdoTag::Set;
        default: return TMdoTag::None;
    }
}

// Leaves Kind alone; the collection's Add sets it when the address joins a list.
std::unique_ptr<TMapiAAddress> AddressOf(const MsgAddrParam& param) {
    auto address = std::make_unique<TMapiAAddress>();
    address->AddressType = TextOf(param.AddrType);
    address->Address = TextOf(param.EmailAddress);
    address->DisplayName = TextOf(param.DisplayName);
    return address;
}

// Ignoring the case of ASCII letters only: transport headers need not be valid UTF-8.
bool ContainsAsciiText(const std::string& text, std::string_view part) {
    // Written out because std::tolower is undefined for a negative char, which bytes above 127 can
    // be, and because it would follow the C locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                             [&](char a, char b) { return lower(a) == lower(b); });
    return found != text.end();
}

// Keeps empty parts and returns at least one, so front() and back() are valid on the result:
// "IPM.Note" gives "IPM" and "Note", "IPM." gives "IPM" and an empty part.
std::vector<std::string> DotParts(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

// Appends to the message's To, Cc and Bcc lists, which must already exist as
// TMapiAAddressCollection: the cast relies on that type, and recipients for a null list are
// dropped without an error. So are recipients of a kind other than these three.
void ReadRecipients(TLoadHandles& handles, TMapiAMessage& message) {
    CheckMapiResult(OrrabelMsgAddrOtherQuerySet(handles.Message, &handles.Table));
    int32_t count = OrrabelMsgAddrOtherGetRowCount(handles.Table);
    for (int32_t i = 0; i < count; ++i) {
        CheckRows(OrrabelMsgAddrOtherGetRow(handles.Table, &handles.Rows));
        MsgAddrParam param{};
        CheckMapiResult(OrrabelMsgAddrOtherGetParam(handles.Rows, &param));
        TMdoAddressCollection* list = param.Kind == oakTo    ? message.To.get()
                                      : param.Kind == oakCc  ? message.Cc.get()
                                      : param.Kind == oakBcc ? message.Bcc.get()
                                                             : nullptr;
        if (list) static_cast<TMapiAAddressCollection&>(*list).Add(AddressOf(param));
        // Released and nulled per row, so that a failing call in the next round does not leave an
        // already released row set to the destructor.
        OrrabelReleaseResult(handles.Rows);
        handles.Rows = nullptr;
    }
    handles.ReleaseTable();
}

// Builds the collection aside and hands it to the message once the whole table has been read. The
// table field must be free on entry, which ReadRecipients ensures by its closing ReleaseTable.
void ReadAttachments(TLoadHandles& handles, TMapiAMessage& message) {
    auto attachments = std::make_unique<TMapiAAttachCollection>();
    CheckMapiResult(OrrabelMsgAttachQuerySet(handles.Message, &handles.Table));
    int32_t count = OrrabelMsgAttachGetAllRows(handles.Table, &handles.Rows);
    // A negative count is an error code rather than a number of rows.
    if (count < 0) CheckMapiResult(count);
    // Counts kept rows: if the second of three rows is skipped, the ids are 1 and 2, while
    // AttachNumber still holds the store's numbers.
    int32_t nextId = 1;
    for (int32_t i = 0; i < count; ++i) {
        MsgAttachParam param{};
        // Preset to an invalid number, so a row whose number the bridge does not fill in is
        // skipped below.
        param.AttachNum = -1;
        CheckMapiResult(OrrabelMsgAttachGetParam(handles.Rows, i, &param));
        if (param.AttachNum < 0) continue;
        auto attach = std::make_unique<TMapiAAttach>();
        attach->AttachNumber = param.AttachNum;
        attach->Id = nextId++;
        attach->Reference = std::to_string(param.AttachNum);
        attach->Size = static_cast<int64_t>(static_cast<int32_t>(param.Size));
        attach->ContentId = TextOf(param.ContentId);
        attach->ContentLocation = TextOf(param.ContentLocation);
        attach->ContentDisposition = "attachment";
        std::string mimeTag = TextOf(param.MimeTag);
        // Takes precedence over the MIME tag. The type "message" is also what makes Add look for a
        // subject when the attachment has no name.
        if (param.NotByValue == 1) {
            attach->MediaType = "message";
            attach->MediaSubtype = "x-mapi";
        } else if (!mimeTag.empty()) {
            // "image/png" splits into "image" and "png". Without a slash, substr(0, npos) takes
            // the whole tag as the type and the subtype stays unset.
            size_t slash = mimeTag.find('/');
            attach->MediaType = mimeTag.substr(0, slash);
            if (slash != std::string::npos) attach->MediaSubtype = mimeTag.substr(slash + 1);
        }
        std::string displayName = TextOf(param.DisplayName);
        std::string fileName = TextOf(param.FileName);
        if (param.NotByValue == 1 && !displayName.empty()) attach->Filename = displayName;
        else if (!fileName.empty()) attach->Filename = fileName;
        // Has to be set before Add, which may open the embedded message through this handle and
        // AttachNumber.
        attach->MessageHandle = handles.Message;
        attach->Name = !displayName.empty() ? displayName : attach->Filename;
        attachments->Add(std::move(attach));
        message.HasAttach = true;
    }
    handles.ReleaseTable();
    message.Attachments = std::move(attachments);
}

// The bridge hands every text property over in the platform's code page.
const char* const kTextCharset = "utf-8";

}  // namespace

// Looks at the first part of the class and, for reports, also at the last: "REPORT.IPM.Note.NDR"
// becomes Mdn with NonDeliveryReport, and "IPM.Note" becomes Normal. The associated flag overrides
// the class. A class without a dot, such as "IPM", stays Other.
void MapiAMessageTypeOf(const std::string& messageClass, bool associated, TMdoMessageType& type, TMdoMdnType& mdnType) {
    mdnType = TMdoMdnType::None;
    if (associated) {
        type = TMdoMessageType::Associated;
        return;
    }
    type = TMdoMessageType::Other;
    if (messageClass.find('.') == std::string::npos) return;
    std::vector<std::string> parts = DotParts(messageClass);
    if (Rtl::SameText(parts.front(), "ipm")) {
        type = TMdoMessageType::Normal;
    } else if (Rtl::SameText(parts.front(), "report")) {
        type = TMdoMessageType::Mdn;
        const std::string& last = parts.back();
        mdnType = Rtl::SameText(last, "dr")       ? TMdoMdnType::DeliveryReport
                  : Rtl::SameText(last, "ndr")    ? TMdoMdnType::NonDeliveryReport
                  : Rtl::SameText(last, "ipnrn")  ? TMdoMdnType::ReadReport
                  : Rtl::SameText(last, "ipnnrn") ? TMdoMdnType::NonReadReport
                                                  : TMdoMdnType::OtherReport;
    }
}

// The order is the rule: an unsent message is outgoing whatever else is set, and a report is
// incoming. After that a Received header outweighs the sent flag, so sent mail whose headers
// contain "Received: " counts as received. Neither flag nor header gives Unknown, which LoadParts
// then tries to settle by folder.
TMdoDirection MapiADirectionOf(bool unsent, bool sent, TMdoMessageType type, const std::string& headers) {
    if (unsent) return TMdoDirection::Send;
    if (type == TMdoMessageType::Mdn) return TMdoDirection::Receive;
    TMdoDirection direction = TMdoDirection::Unknown;
    if (sent) direction = headers == "From: The Microsoft Outlook Team" ? TMdoDirection::Receive : TMdoDirection::Send;
    // Headers without a Received field do not make mail the user's: list archives keep their
    // posters' mail so.
    if (!headers.empty() && ContainsAsciiText(headers, "Received: ")) direction = TMdoDirection::Receive;
    return direction;
}

// "<a@b>" has 5 characters, of which substr(1, 3) keeps "a@b"; "<>" is too short and gives an
// empty id.
std::string MapiAMessageIdOf(const std::string& internetId) {
    if (internetId.size() > 2 && internetId.front() == '<') return internetId.substr(1, internetId.size() - 2);
    return {};
}

namespace {

// How far LoadParts goes: Subject ends after the property record, SearchTexts adds sender, from,
// direction and bodies but postpones the recipients and leaves out attachments, and Whole reads
// those two as well.
enum class TLoadParts : uint8_t { Whole, SearchTexts, Subject };

std::unique_ptr<TMdoMessage> LoadParts(Mapi::IMessage* handle, const TMapiAFolderKindOf& folderKindOf,
                                       TLoadParts parts) {
    auto message = std::make_unique<TMapiAMessage>();
    // The message owns the handle before the first bridge call that can fail, so a throw below
    // releases it too. The handles object is declared later and thus destroyed earlier, while
    // releasing Props can still use the message handle.
    message->MessageHandle = handle;
    TLoadHandles handles;
    handles.Message = handle;
    int32_t result = OrrabelMsgPropsGet(handle, &handles.Props);
    // Has its own exception type so that callers such as CheckChanged can treat a vanished message
    // as an ordinary case.
    if (result == kNotFound) throw EMdoMapiMissingMessage();
    CheckMapiResult(result);
    MsgPropsParam record{};
    CheckMapiResult(OrrabelMsgPropsRead(handle, handles.Props, &record));

    TMapiAMessage& m = *message;
    m.CreationTime = record.CreationTime;
    m.ModifyTime = record.ModificationTime;
    // Must come before the two times below, which are worked out with the header text.
    m.Headers = TextOf(record.Headers);
    m.Received = StoredTimeOf(Rtl::UsableOrReceivedTime(record.DeliveryTime, m.Headers));
    m.Sent = StoredTimeOf(Rtl::UsableOrReceivedTime(record.SubmitTime, m.Headers));
    if (record.EntryId.Length > 0) m.EntryId = IdOf(record.EntryId);
    if (record.ParentEntryId.Length > 0) m.ParentEntryId = IdOf(record.ParentEntryId);
    m.Importance = ImportanceOf(record.Importance);
    m.Keywords = TextOf(record.Keywords);
    m.KeywordsCharset = kTextCharset;
    m.MdnTag = IdOf(record.ReportTag);
    m.MessageClass = TextOf(record.MessageClass);
    // Depends on MessageClass being set just above; the resulting type is needed again for the
    // direction.
    MapiAMessageTypeOf(m.MessageClass, record.Associated != 0, m.MessageType, m.MdnType);
    m.MessageId = MapiAMessageIdOf(TextOf(record.MessageId));
    m.Priority = PriorityOf(record.Priority);
    m.Protocol = TMdoProtocol::Mapi;
    m.Sensitivity = SensitivityOf(record.Sensitivity);
    m.Size = static_cast<int32_t>(record.Size);
    m.Subject = TextOf(record.Subject);
    m.SubjectCharset = kTextCharset;
    m.Tag = TagOf(record.FlagStatus);
    m.TagText = TextOf(record.FlagText);
    m.ThreadIndex = IdOf(record.ConversationIndex);
    m.Forwarded = record.Forwarded == 1;
    m.Replied = record.Replied == 1;
    m.Submitted = record.Submitted == 1;
    m.Unread = record.Unread == 1;
    m.Unsent = record.Unsent == 1;
    // On this path the address lists, Bodies and Attachments are not created and RecipientsPending
    // stays false, so later searches of addresses or bodies find nothing instead of reading the
    // store.
    if (parts == TLoadParts::Subject) return message;

    auto send = std::make_unique<TMapiAAddressCollection>(TMdoAddressKind::Send);
    MsgAddrParam sender{};
    CheckMapiResult(OrrabelMsgAddrSenderGet(handle, handles.Props, &sender));
    if (sender.EmailAddress.Length > 0 || sender.DisplayName.Length > 0) send->Add(AddressOf(sender));
    auto from = std::make_unique<TMapiAAddressCollection>(TMdoAddressKind::From);
    MsgAddrParam fromParam{};
    CheckMapiResult(OrrabelMsgAddrFromGet(handle, handles.Props, &fromParam));
    std::unique_ptr<TMapiAAddress> fromAddress = AddressOf(fromParam);
    bool fromEmpty = fromAddress->Address.empty() && fromAddress->DisplayName.empty();
    // From is listed when it adds something to the sender; the same type and address counts as a
    // repeat, whatever the display name. Without a sender, First() gives null, SameAddress returns
    // false and From is kept.
    if (!fromEmpty && !SameAddress(fromAddress.get(), send->First())) from->Add(std::move(fromAddress));
    m.Send = std::move(send);
    m.From = std::move(from);
    m.To = std::make_unique<TMapiAAddressCollection>(TMdoAddressKind::To);
    m.Cc = std::make_unique<TMapiAAddressCollection>(TMdoAddressKind::Cc);
    m.Bcc = std::make_unique<TMapiAAddressCollection>(TMdoAddressKind::Bcc);
    // The empty lists exist by now, so LoadSearchAddresses can later fill them in place.
    if (parts == TLoadParts::Whole) ReadRecipients(handles, m);
    else m.RecipientsPending = true;

    m.Direction = MapiADirectionOf(record.Unsent == 1, record.Sent == 1, m.MessageType, m.Headers);
    // Otherwise the folder decides: mail among the user's outgoing mail is his, and elsewhere the
    // catalog tells it by his own addresses.
    if (m.Direction == TMdoDirection::Unknown && folderKindOf && IsOwnMailFolderKind(folderKindOf(m.ParentEntryId)))
        m.Direction = TMdoDirection::Send;

    std::string charset = CodePageToCharset(record.CodePage);
    auto bodies = std::make_unique<TMapiABodyCollection>();
    // Opens nothing yet. The subtype decides which bridge call GetStream makes, so a listed body
    // may still turn out to have no stream.
    for (const char* subtype : {"HTML", "plain", "RTF"})
        bodies->Add(std::make_unique<TMapiABody>(handle, subtype, charset));
    m.Bodies = std::move(bodies);

    // When this is skipped Attachments stays null, for which MdoAttachInfoCrc gives 0; a
    // collection without entries gives the CRC start value instead.
    if (record.HasAttachments == 1 && parts == TLoadParts::Whole) ReadAttachments(handles, m);
    return message;
}

}  // namespace

std::unique_ptr<TMdoMessage> LoadMapiMessage(Mapi::IMessage* handle, const TMapiAFolderKindOf& folderKindOf) {
    return LoadParts(handle, folderKindOf, TLoadParts::Whole);
}

std::unique_ptr<TMdoMessage> LoadMapiMessage(Mapi::IMessage* handle, const TMapiAFolderKindOf& folderKindOf,
                                             TMdoSearchTexts texts) {
    return LoadParts(handle, folderKindOf,
                     texts == TMdoSearchTexts::Subject ? TLoadParts::Subject : TLoadParts::SearchTexts);
}

// ---- Messages

TMapiAMessage::~TMapiAMessage() {
    // Bodies and attachments hold the message handle; they go first.
    Bodies.reset();
    // Base class members would otherwise be destroyed after this destructor body, when the message
    // handle is already released.
    Attachments.reset();
    OrrabelReleaseStream(StreamHandle);
    StreamHandle = nullptr;
    OrrabelReleaseMsg(MessageHandle);
    MessageHandle = nullptr;
}

// The flag is cleared before the read, so a read that throws is not repeated and the lists keep
// what was added up to then. Props stays null in this TLoadHandles, which therefore releases just
// the table and rows.
void TMapiAMessage::LoadSearchAddresses() {
    if (!RecipientsPending) return;
    RecipientsPending = false;
    TLoadHandles handles;
    handles.Message = MessageHandle;
    ReadRecipients(handles, *this);
}

// Zero stands for not yet computed, so a value that really is 0, as without a body collection, is
// worked out again on the next call. The first call may read the plain body from the store.
uint32_t TMapiAMessage::BodyInfoCrc() {
    if (BodyCrcCache == 0) BodyCrcCache = MdoBodyInfoCrc(Bodies.get());
    return BodyCrcCache;
}

uint32_t TMapiAMessage::AttachInfoCrc() {
    if (AttachCrcCache == 0) AttachCrcCache = MdoAttachInfoCrc(Attachments.get());
    return AttachCrcCache;
}

void TMapiAAddressCollection::Add(std::unique_ptr<TMapiAAddress> address) {
    address->Kind = Kind;
    TMdoItemList::Add(std::move(address));
}

// ---- Bodies

namespace {

void Rewind(Mapi::IStream* stream) {
    Mapi::LARGE_INTEGER zero;
    stream->Seek(zero, Mapi::STREAM_SEEK_SET, nullptr);
}

}  // namespace

// The charset matters to the HTML stream, for which GetStream turns it back into a code page.
TMapiABody::TMapiABody(Mapi::IMessage* message, const std::string& subtype, const std::string& charset)
    : MessageHandle(message) {
    MediaType = "text";
    MediaSubtype = subtype;
    Charset = charset;
}

TMapiABody::~TMapiABody() {
    MemoryStream.reset();
    OrrabelReleaseStream(StreamHandle);
    StreamHandle = nullptr;
}

// Callers share one stream: a repeated call rewinds it and so moves the position under an earlier
// caller too. The store is asked once; after a failed or empty open, FStreamTried makes later
// calls return null. A subtype other than HTML or RTF is read as plain text.
Mapi::IStream* TMapiABody::GetStream() {
    if (!MessageHandle) return nullptr;
    if (StreamHandle) {
        Rewind(StreamHandle);
        return StreamHandle;
    }
    if (FStreamTried) return nullptr;
    FStreamTried = true;
    Mapi::IStream* stream = nullptr;
    int32_t result = 0;
    if (Rtl::SameText(MediaSubtype, "HTML")) {
        result = OrrabelMsgGetBodyHTMLStream(MessageHandle, CharsetToCodePage(Charset), &stream);
    } else if (Rtl::SameText(MediaSubtype, "RTF")) {
        uint32_t size = 0;
        result = OrrabelMsgGetBodyRTFStream(MessageHandle, &stream, &size);
        // An empty RTF stream is dropped although the call succeeded, so the body counts as
        // absent.
        if (result == 0 && size < 1) {
            OrrabelReleaseStream(stream);
            stream = nullptr;
        }
    } else {
        result = OrrabelMsgGetBodyTextStream(MessageHandle, &stream);
    }
    // A body that cannot be opened is reported as null, whereas an attachment's stream raises an
    // exception.
    if (result != 0) {
        OrrabelReleaseStream(stream);
        return nullptr;
    }
    StreamHandle = stream;
    return StreamHandle;
}

// Copies the bridge's stream once and keeps the copy, which stays owned by the body. Without a
// stream FCopyTried is not set, but GetStream then returns null again by its own flag.
TMemoryStream* TMapiABody::GetMemoryStream() {
    if (MemoryStream || FCopyTried) return MemoryStream.get();
    Mapi::IStream* stream = GetStream();
    if (!stream) return nullptr;
    FCopyTried = true;
    MemoryStream = CopyBodyStream(stream, MediaSubtype);
    return MemoryStream.get();
}

// ---- Attachments

TMapiAAttach::~TMapiAAttach() {
    // OleStream wraps StreamHandle, which was obtained from AttachHandle, so they go in that
    // order.
    OleStream.reset();
    OrrabelReleaseStream(StreamHandle);
    StreamHandle = nullptr;
    OrrabelReleaseAttach(AttachHandle);
    AttachHandle = nullptr;
}

Mapi::IAttach* TMapiAAttach::Open() {
    if (!AttachHandle) CheckMapiResult(OrrabelMsgAttachOpen(MessageHandle, AttachNumber, &AttachHandle));
    return AttachHandle;
}

// A negative number marks an attachment not tied to the store. The attachment itself is opened on
// the first request and its stream is kept; later calls rewind the shared stream.
Mapi::IStream* TMapiAAttach::GetStream() {
    if (AttachNumber < 0 || !MessageHandle) return nullptr;
    if (StreamHandle) {
        Rewind(StreamHandle);
        return StreamHandle;
    }
    CheckMapiResult(OrrabelMsgAttachGetStream(Open(), &StreamHandle));
    return StreamHandle;
}

// Later calls return the same wrapper without a rewind, so a second reader must set the position
// itself.
TOleStream* TMapiAAttach::GetOleStream() {
    if (!OleStream)
        if (Mapi::IStream* stream = GetStream()) OleStream = std::make_unique<TOleStream>(stream);
    return OleStream.get();
}

// Every successful open yields a separate message that owns its handle and belongs to the caller.
// With no folder lookup given, a direction that flags and headers leave open stays Unknown. It is
// a whole load, so inner attachments are read too, and their Add may open further nested messages.
std::unique_ptr<TMdoMessage> TMapiAAttach::GetEmbeddedMessage() {
    if (AttachNumber < 0 || !MessageHandle) return nullptr;
    Mapi::IMessage* embedded = nullptr;
    CheckMapiResult(OrrabelMsgAttachGetEmbeddedMsg(Open(), &embedded));
    if (!embedded) return nullptr;
    return LoadMapiMessage(embedded, nullptr);
}

// Finding the name costs a full load of the embedded message, which is freed again before the
// attachment is stored. An attachment that has a name is not opened here.
void TMapiAAttachCollection::Add(std::unique_ptr<TMapiAAttach> attach) {
    if (Rtl::SameText(attach->MediaType, "message") && attach->Name.empty()) {
        try {
            if (std::unique_ptr<TMdoMessage> embedded = attach->GetEmbeddedMessage()) {
                attach->Name = embedded->Subject;
                attach->Filename = embedded->Subject;
            }
        } catch (...) {
            // An embedded message that cannot be read leaves the attachment nameless.
        }
    }
    TMdoItemList::Add(std::move(attach));
}
