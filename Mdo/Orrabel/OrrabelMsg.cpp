/*
 * Reads a MAPI message through flat exported functions: its properties, its sender and recipients,
 * its attachments, its subject and the path of its folder. The property array is fetched once and
 * then handed to the readers, which pick values by position and tag and fill plain structs.
 * Recipients and attachments go through a child table instead: open it, fetch rows, then turn a
 * row into a struct. The structs keep pointers into the property array or row set, so that memory
 * must outlive them. The tag lists in State() serve both fetching and reading and must stay the
 * same between the two.
 */
#include "OrrabelMsg.h"

#include <cstring>
#include <string>

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OrrabelTable.h"
#include "OrrabelUtil.h"
#include "RtlText.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

// Positions of the attachment columns.
enum {
    // This order must match the list in AttachColumns, because the readers look a value up by
    // position and tag together. The MIME tag, content id and content location are asked for
    // twice, so each has two positions that hold the same property.
    acFileName,
    acContentId,
    acContentLocation,
    acLongFileName,
    acMethod,
    acFlags,
    acMimeTag,
    acMimeTagAgain,
    acNum,
    acPathName,
    acSize,
    acDisplayName,
    acContentIdAgain,
    acContentLocationAgain,
    acRenderingPosition,
    kAttachColumnCount
};

// Positions of the recipient columns, in the order of the tag list in OrrabelMsgAddrOtherQuerySet;
// a change to one list needs the same change in the other.
enum { rcRecipientType, rcAddrType, rcDisplayName, rcEmailAddress, rcRecipientDisplayName, kRecipientColumnCount };

constexpr const char* kDefaultMessageClass = "IPM.Notes";
// Bounds the walk towards the root in OrrabelMsgGetFolderPath, so a chain of parents that never
// reaches a root still ends.
constexpr size_t kMaxPathDepth = 256;

// The value at a position of the message property list when it carries the list's tag there.
const SPropValue* MsgProp(const SPropValue* props, size_t position) {
    // GetProps returns one value per requested tag, in the same order, and marks a property it
    // cannot deliver with an error type in its tag. The tag comparison therefore filters out
    // missing properties. The array must be a full one of kMsgPropCount values, as
    // OrrabelMsgPropsGet returns it.
    return PropAt(props, kMsgPropCount, position, State().MessageProps.Tags[position]);
}

LONG MsgLong(const SPropValue* props, size_t position, LONG fallback) {
    const SPropValue* value = MsgProp(props, position);
    return value ? value->Value.l : fallback;
}

// False for a missing property or a time that does not convert; a missing property leaves `time`
// as it was, so callers clear it first.
bool MsgTime(const SPropValue* props, size_t position, SYSTEMTIME& time) {
    const SPropValue* value = MsgProp(props, position);
    return value && FileTimeToSystemTime(value->Value.ft, time);
}

// A missing value sets only the length to 0 and leaves Bytes as it was, so a reader must test
// Length before using Bytes.
void SetBytes(BytesParam& param, const SPropValue* value) {
    param.Length = value ? value->Value.bin.cb : 0;
    if (value) param.Bytes = value->Value.bin.lpb;
}

// A text that is missing gives length 0 and a null pointer.
TextParam TextOrNone(const SPropValue* value) {
    return value ? TextParam{TextLength(value->Value.lpszA), value->Value.lpszA} : TextParam{0, nullptr};
}

TTagList<kAttachColumnCount> AttachColumns() {
    return {
        kAttachColumnCount,
        {PR_ATTACH_FILENAME, PR_ATTACH_CONTENT_ID, PR_ATTACH_CONTENT_LOCATION, PR_ATTACH_LONG_FILENAME,
         PR_ATTACH_METHOD, PR_ATTACH_FLAGS, PR_ATTACH_MIME_TAG, PR_ATTACH_MIME_TAG, PR_ATTACH_NUM, PR_ATTACH_PATHNAME,
         PR_ATTACH_SIZE, PR_DISPLAY_NAME, PR_ATTACH_CONTENT_ID, PR_ATTACH_CONTENT_LOCATION, PR_RENDERING_POSITION}};
}

// Takes three neighbouring positions of the message property list, starting at `first`: address
// type, e-mail address, display name. MsgProp takes its tag from that same list, so reordering the
// list would not be noticed here and would fill the wrong fields. The message is only tested for
// null; RecipientDisplayName is not written.
int32_t FillAddress(IMessage* message, SPropValue* props, MsgAddrParam* param, int32_t kind, size_t first) {
    if (!message) return Failed(-1, "pMessage is NULL");
    if (!props || !param) return Failed(-1, "pProps is NULL");
    param->Kind = kind;
    param->AddrType = TextOrNone(MsgProp(props, first));
    param->EmailAddress = TextOrNone(MsgProp(props, first + 1));
    param->DisplayName = TextOrNone(MsgProp(props, first + 2));
    return 0;
}

// Opens a message's child table with its columns.
template <class TGetTable>
int32_t QueryChildTable(IMessage* message, LPSPropTagArray columns, IMAPITable** table, TGetTable getTable) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!message || !table) return Failed(-1, "Message not defined");
    LPMAPITABLE opened = nullptr;
    // The table comes from a callback so that the message is first used after the null test above;
    // the callers' lambdas dereference it.
    if (HRESULT hr = getTable(&opened); FAILED(hr)) return Failed(-1, hr);
    return PrepareTable(opened, columns, 0, table);
}

// An attachment's data as the asked interface; a failure to open it is recorded but leaves the
// result 0 with no object, so that the caller sees an attachment without data.
int32_t OpenAttachData(IAttach* attach, ULONG tag, REFIID iid, bool haveOutput, LPUNKNOWN* object) {
    ORRABEL_REQUIRE_SESSION(-1);
    // The output pointer is checked before anything is opened, since an opened object with nowhere
    // to go would leave its reference without an owner.
    if (!attach || !haveOutput) return Failed(-1, "Message not defined");
    *object = nullptr;
    if (HRESULT hr = attach->OpenProperty(tag, &iid, 0, MAPI_DEFERRED_ERRORS, object); FAILED(hr)) {
        ORRABEL_RECORD("", hr);
        *object = nullptr;
    }
    return 0;
}

// The folder of the entry a path starts from: a message's parent folder, or the folder or store
// itself.
HRESULT OpenPathEntry(IMsgStore* store, const SBinary& id, bool first, TInterfacePtr<IMAPIProp>& object) {
    // Only the first entry may be a message. The recursive call passes first = false, so a parent
    // that is itself a message ends in MAPI_E_INVALID_OBJECT and the recursion goes one level deep
    // at most.
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    if (HRESULT hr = store->OpenEntry(id.cb, AsEntryId(id.lpb), nullptr, MAPI_BEST_ACCESS, &type, &unknown); FAILED(hr))
        return hr;
    // Holds the reference on every way out; the folder and store branches below hand it on to
    // `object` with release().
    TInterfacePtr<IUnknown> owner(unknown);
    if (type == MAPI_MESSAGE && first) {
        LPSPropValue parent = nullptr;
        if (HRESULT hr = HrGetOneProp(static_cast<IMessage*>(unknown), PR_PARENT_ENTRYID, &parent); FAILED(hr))
            return hr;
        // The parent id points into this buffer, so the buffer has to live until the recursive
        // call has returned.
        TMapiBuffer<SPropValue> parentOwner(parent);
        return OpenPathEntry(store, parent->Value.bin, false, object);
    }
    if (type == MAPI_FOLDER) {
        object.reset(static_cast<IMAPIFolder*>(owner.release()));
        return S_OK;
    }
    if (type == MAPI_STORE) {
        object.reset(static_cast<IMsgStore*>(owner.release()));
        return S_OK;
    }
    return MAPI_E_INVALID_OBJECT;
}

// The size counts the terminating zero: a path of 4 bytes needs a size of 5. A path that does not
// fit leaves the buffer and length untouched, so the shorter path written before it remains.
// `size` must be positive, as a negative one would turn into a huge size_t in the comparison.
bool WritePath(const std::string& path, char* buffer, int32_t size, int32_t* pathLength) {
    if (path.size() + 1 > static_cast<size_t>(size)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    *pathLength = static_cast<int32_t>(path.size());
    return true;
}

}  // namespace

// On success the caller owns the reference in *message; on failure *message is not written.
// Because errors are deferred, a problem with the message may first show up in a later call on it,
// such as GetProps.
ORRABEL_EXPORT int32_t OrrabelMsgGet(IMAPIFolder* folder, uint32_t length, const uint8_t* id, IMessage** message) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder || !message) return Failed(-1, "Folder not defined");
    LPUNKNOWN unknown = nullptr;
    if (FAILED(OpenRecordedEntry(folder, length, id, MAPI_DEFERRED_ERRORS, MAPI_MESSAGE, "Not Msg Object", &unknown)))
        return -1;
    *message = static_cast<IMessage*>(unknown);
    return 0;
}

// On success the caller owns the array and releases it with MAPIFreeBuffer, after it has finished
// with the structs filled from it. A failing GetProps gives its own HRESULT rather than -1, so
// callers should test for nonzero.
ORRABEL_EXPORT int32_t OrrabelMsgPropsGet(IMessage* message, SPropValue** props) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!message || !props) return Failed(-1, "pMessage is NULL");
    ULONG count = 0;
    LPSPropValue values = nullptr;
    // A success code with warnings is normal here: it says that some properties are missing, and
    // MsgProp sorts those out one by one.
    HRESULT hr = message->GetProps(State().MessageProps.Get(), 0, &count, &values);
    if (FAILED(hr)) {
        MAPIFreeBuffer(values);
        ORRABEL_RECORD("", hr);
        return hr;
    }
    if (count == 0 || !values) {
        MAPIFreeBuffer(values);
        return -1;
    }
    *props = values;
    return 0;
}

// Works on the array alone; the message is only tested for null. Each missing property gets a
// fallback, so one absent value does not fail the whole read. Texts and byte ranges are not copied
// but point into `props`.
ORRABEL_EXPORT int32_t OrrabelMsgPropsRead(IMessage* message, SPropValue* props, MsgPropsParam* param) {
    if (!message) return Failed(-1, "pMessage is NULL");
    if (!props || !param) return Failed(-1, "pProps is NULL");
    SetBytes(param->EntryId, MsgProp(props, mpEntryId));
    SetBytes(param->ParentEntryId, MsgProp(props, mpParentEntryId));
    const SPropValue* flagsValue = MsgProp(props, mpMessageFlags);
    // Missing flags count as 0, which suits the bits that are tested for being set. Unread and
    // Modified are tested for a bit being clear, so they also ask for flagsValue; otherwise a
    // message without flags would be reported as unread and modified.
    auto flags = static_cast<ULONG>(flagsValue ? flagsValue->Value.l : 0);
    param->Associated = flags & MSGFLAG_ASSOCIATED ? 1 : 0;
    param->CodePage = MsgLong(props, mpInternetCpid, 0);
    param->CreationTime = {};
    MsgTime(props, mpCreationTime, param->CreationTime);
    LONG verb = MsgLong(props, mpLastVerbExecuted, 0);
    // The property holds just the last action, so Forwarded and Replied are never both 1: a
    // message that was answered and then forwarded shows only as forwarded.
    param->Forwarded = verb == EXCHIVERB_FORWARD ? 1 : 0;
    param->Replied = verb == EXCHIVERB_REPLYTOSENDER || verb == EXCHIVERB_REPLYTOALL ? 1 : 0;
    const SPropValue* hasAttach = MsgProp(props, mpHasAttach);
    param->HasAttachments = hasAttach && hasAttach->Value.b == 1 ? 1 : 0;
    LONG importance = MsgLong(props, mpImportance, IMPORTANCE_NORMAL);
    // MAPI numbers these low 0, normal 1, high 2, while the struct uses 1 normal, 2 low, 3 high.
    // An unknown or missing value counts as normal.
    param->Importance = importance == IMPORTANCE_LOW ? 2 : importance == IMPORTANCE_HIGH ? 3 : 1;
    param->Submitted = flags & MSGFLAG_SUBMIT ? 1 : 0;
    param->Unread = flagsValue && !(flags & MSGFLAG_READ) ? 1 : 0;
    param->Unsent = flags & MSGFLAG_UNSENT ? 1 : 0;
    param->UnsentAgain = param->Unsent;
    param->Keywords.Length = 0;
    SetBytes(param->ReportTag, MsgProp(props, mpReportTag));
    // The fallback is a static text, so its pointer stays valid apart from `props`.
    if (const SPropValue* cls = MsgProp(props, mpMessageClass)) SetText(param->MessageClass, cls);
    else param->MessageClass = {TextLength(kDefaultMessageClass), kDefaultMessageClass};
    // The transport headers win; the second header property is used when they are absent.
    const SPropValue* headers = MsgProp(props, mpTransportMessageHeaders);
    SetText(param->Headers, headers ? headers : MsgProp(props, mpHeadersText));
    SetText(param->MessageId, MsgProp(props, mpInternetMessageId));
    param->Modified = flagsValue && !(flags & MSGFLAG_UNMODIFIED) ? 1 : 0;
    param->ModificationTime = {};
    MsgTime(props, mpLastModificationTime, param->ModificationTime);
    LONG priority = MsgLong(props, mpPriority, PRIO_NORMAL);
    // MAPI has urgent 1, normal 0 and non-urgent -1; they become 2, 1 and 3, and other values
    // become 1.
    param->Priority = priority == PRIO_URGENT ? 2 : priority == PRIO_NONURGENT ? 3 : 1;
    SYSTEMTIME delivery{}, submit{};
    bool haveDelivery = MsgTime(props, mpMessageDeliveryTime, delivery);
    bool haveSubmit = MsgTime(props, mpClientSubmitTime, submit);
    // Each time stands in for the other when one is missing, so a draft with neither gets zeros in
    // both, and a message with only a submit time shows it as its delivery time too.
    param->DeliveryTime = haveDelivery ? delivery : haveSubmit ? submit : SYSTEMTIME{};
    param->SubmitTime = haveSubmit ? submit : haveDelivery ? delivery : SYSTEMTIME{};
    SetBytes(param->SearchKey, MsgProp(props, mpSearchKey));
    LONG sensitivity = MsgLong(props, mpSensitivity, SENSITIVITY_NONE);
    // Shifts the MAPI range 0 to 3 up to 1 to 4, so confidential, 3, becomes 4; a value outside
    // the range counts as none, 1.
    param->Sensitivity =
        sensitivity >= SENSITIVITY_NONE && sensitivity <= SENSITIVITY_COMPANY_CONFIDENTIAL ? sensitivity + 1 : 1;
    // The mere presence of a sent-mail folder id marks the message as sent; its value is not
    // looked at.
    param->Sent = MsgProp(props, mpSentMailEntryId) ? 1 : 0;
    param->Size = static_cast<uint32_t>(MsgLong(props, mpMessageSize, 0));
    if (const SPropValue* subject = MsgProp(props, mpSubject)) SetText(param->Subject, subject);
    else param->Subject = {0, ""};
    const SPropValue* normalized = MsgProp(props, mpNormalizedSubject);
    uint32_t normalizedLength = normalized ? TextLength(normalized->Value.lpszA) : 0;
    // The prefix is what the full subject has beyond the normalized one: "RE: Lunch" has 9
    // characters and "Lunch" 5, which gives 4. The comparison keeps the unsigned subtraction from
    // wrapping when the normalized subject is as long or longer.
    param->SubjectPrefixLength =
        normalized && param->Subject.Length > normalizedLength ? param->Subject.Length - normalizedLength : 0;
    LONG flagStatus = MsgLong(props, mpFlagStatus, 0);
    param->FlagStatus = flagStatus == FLAG_STATUS_COMPLETE || flagStatus == FLAG_STATUS_MARKED ? flagStatus : 0;
    // This is a named property, whose tag is resolved at run time. While it is unresolved there is
    // no tag to compare with, so the text counts as missing.
    const uint32_t flagRequest = State().NamedTags[ntFlagRequest];
    const SPropValue* flagText =
        flagRequest != kUnresolvedTag ? PropAt(props, kMsgPropCount, mpFlagRequest, flagRequest) : nullptr;
    SetText(param->FlagText, flagText);
    SetText(param->ConversationTopic, MsgProp(props, mpConversationTopic));
    SetBytes(param->ConversationIndex, MsgProp(props, mpConversationIndex));
    return 0;
}

// The address the message is sent on behalf of. It differs from the sender below when a delegate
// sends for someone else.
ORRABEL_EXPORT int32_t OrrabelMsgAddrFromGet(IMessage* message, SPropValue* props, MsgAddrParam* param) {
    return FillAddress(message, props, param, oakFrom, mpSentRepresentingAddrType);
}

// The mailbox that actually sent the message.
ORRABEL_EXPORT int32_t OrrabelMsgAddrSenderGet(IMessage* message, SPropValue* props, MsgAddrParam* param) {
    return FillAddress(message, props, param, oakSender, mpSenderAddrType);
}

ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherQuerySet(IMessage* message, IMAPITable** table) {
    TTagList<kRecipientColumnCount> columns = {
        kRecipientColumnCount,
        {PR_RECIPIENT_TYPE, PR_ADDRTYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_RECIPIENT_DISPLAY_NAME}};
    return QueryChildTable(message, columns.Get(), table,
                           [&](LPMAPITABLE* out) { return message->GetRecipientTable(MAPI_DEFERRED_ERRORS, out); });
}

ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherGetRowCount(IMAPITable* table) { return CountRows(table); }

// Fetches one row at a time, which OrrabelMsgAddrOtherGetParam then reads as the first row of the
// set.
ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherGetRow(IMAPITable* table, SRowSet** rows) {
    return FetchRows(table, 1, rows);
}

// The texts point into `rows`, so the row set may be freed only after `param` is done with.
ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherGetParam(SRowSet* rows, MsgAddrParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    if (!param) return Failed(-1, "Output argument not defined");
    const SPropValue* type = RowProp(row, rcRecipientType, PR_RECIPIENT_TYPE);
    // A missing type becomes -1, which matches none of the three known types and so ends up as
    // oakOther.
    LONG recipientType = type ? type->Value.l : -1;
    param->Kind = recipientType == static_cast<LONG>(MAPI_TO)    ? oakTo
                  : recipientType == static_cast<LONG>(MAPI_CC)  ? oakCc
                  : recipientType == static_cast<LONG>(MAPI_BCC) ? oakBcc
                                                                 : oakOther;
    param->AddrType = TextOrNone(RowProp(row, rcAddrType, PR_ADDRTYPE));
    param->EmailAddress = TextOrNone(RowProp(row, rcEmailAddress, PR_EMAIL_ADDRESS));
    param->DisplayName = TextOrNone(RowProp(row, rcDisplayName, PR_DISPLAY_NAME));
    param->RecipientDisplayName = TextOrNone(RowProp(row, rcRecipientDisplayName, PR_RECIPIENT_DISPLAY_NAME));
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgAttachQuerySet(IMessage* message, IMAPITable** table) {
    TTagList<kAttachColumnCount> columns = AttachColumns();
    return QueryChildTable(message, columns.Get(), table,
                           [&](LPMAPITABLE* out) { return message->GetAttachmentTable(MAPI_DEFERRED_ERRORS, out); });
}

// Returns the number of rows, so 0 means no attachments and -1 a failure. On success the caller
// owns the row set, also when it is empty. A row limit of 0 means no limit.
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetAllRows(IMAPITable* table, SRowSet** rows) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!table || !rows) return Failed(-1, "Table not defined");
    TTagList<kAttachColumnCount> columns = AttachColumns();
    *rows = nullptr;
    if (HRESULT hr = HrQueryAllRows(table, columns.Get(), nullptr, nullptr, 0, rows); FAILED(hr)) return Failed(-1, hr);
    return static_cast<int32_t>((*rows)->cRows);
}

ORRABEL_EXPORT int32_t OrrabelMsgAttachGetRow(IMAPITable* table, SRowSet** rows) { return FetchRows(table, 1, rows); }

ORRABEL_EXPORT int32_t OrrabelMsgAttachGetRowCount(IMAPITable* table) { return CountRows(table); }

// `index` picks the row, so it fits both the full set of OrrabelMsgAttachGetAllRows and, with 0,
// the single row of OrrabelMsgAttachGetRow. The texts point into `rows`.
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetParam(SRowSet* rows, int32_t index, MsgAttachParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, index);
    if (!row) return -1;
    if (!param) return Failed(-1, "Output argument not defined");
    param->ContentId = TextOrNone(RowProp(row, acContentIdAgain, PR_ATTACH_CONTENT_ID));
    param->ContentLocation = TextOrNone(RowProp(row, acContentLocationAgain, PR_ATTACH_CONTENT_LOCATION));
    param->MimeTag = TextOrNone(RowProp(row, acMimeTag, PR_ATTACH_MIME_TAG));
    const SPropValue* method = RowProp(row, acMethod, PR_ATTACH_METHOD);
    // A missing method counts as stored by value.
    param->NotByValue = method && method->Value.l != static_cast<LONG>(ATTACH_BY_VALUE) ? 1 : 0;
    const SPropValue* flags = RowProp(row, acFlags, PR_ATTACH_FLAGS);
    bool tagged = RowProp(row, acMimeTagAgain, PR_ATTACH_MIME_TAG) || RowProp(row, acContentId, PR_ATTACH_CONTENT_ID);
    // Inline needs all of these: stored by value, a MIME tag or content id, and flags that are
    // present and 0. An attachment without the flags property is therefore not inline, though its
    // flags are not known to be set.
    param->Inline = !param->NotByValue && tagged && flags && flags->Value.l == 0 ? 1 : 0;
    const SPropValue* fileName = RowProp(row, acLongFileName, PR_ATTACH_LONG_FILENAME);
    // The long name is preferred; the short one is the fallback.
    param->FileName = TextOrNone(fileName ? fileName : RowProp(row, acFileName, PR_ATTACH_FILENAME));
    const SPropValue* position = RowProp(row, acRenderingPosition, PR_RENDERING_POSITION);
    param->RenderingPosition = position ? position->Value.l : -1;
    for (uint32_t& word : param->Reserved15) word = 0;
    param->DisplayName = TextOrNone(RowProp(row, acDisplayName, PR_DISPLAY_NAME));
    const SPropValue* number = RowProp(row, acNum, PR_ATTACH_NUM);
    // This is the number OrrabelMsgAttachOpen expects, not the row index; -1 means the row has
    // none.
    param->AttachNum = number ? number->Value.l : -1;
    const SPropValue* size = RowProp(row, acSize, PR_ATTACH_SIZE);
    param->Size = size ? size->Value.ul : 0;
    return 0;
}

// The caller owns the opened attachment and passes it on to the stream or embedded message reader
// below.
ORRABEL_EXPORT int32_t OrrabelMsgAttachOpen(IMessage* message, int32_t number, IAttach** attach) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!message || !attach) return Failed(-1, "Message not defined");
    if (HRESULT hr = message->OpenAttach(static_cast<ULONG>(number), nullptr, MAPI_BEST_ACCESS, attach); FAILED(hr))
        return Failed(-1, hr);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgAttachGetStream(IAttach* attach, IStream** stream) {
    LPUNKNOWN unknown = nullptr;
    int32_t result = OpenAttachData(attach, PR_ATTACH_DATA_BIN, IID_IStream, stream != nullptr, &unknown);
    // On result 0 the stream may still be null, when the attachment has no data of this kind, so
    // callers must test both. The cast holds because the object was asked for as IID_IStream.
    if (result == 0) *stream = static_cast<IStream*>(unknown);
    return result;
}

ORRABEL_EXPORT int32_t OrrabelMsgAttachGetEmbeddedMsg(IAttach* attach, IMessage** message) {
    LPUNKNOWN unknown = nullptr;
    int32_t result = OpenAttachData(attach, PR_ATTACH_DATA_OBJ, IID_IMessage, message != nullptr, &unknown);
    // Null with result 0 when the attachment holds no embedded message; otherwise the caller owns
    // the reference.
    if (result == 0) *message = static_cast<IMessage*>(unknown);
    return result;
}

ORRABEL_EXPORT int32_t OrrabelMsgGetSubject(IMsgStore* store, uint32_t length, const uint8_t* id, char* buffer,
                                            int32_t size, int32_t* subjectLength) {
    if (!store) return Failed(-1, "pMsgStore is missing");
    if (length < 1 || !id) return Failed(-1, "EID is missing");
    ORRABEL_REQUIRE_SESSION(-1);
    LPUNKNOWN unknown = nullptr;
    // A message that cannot be opened still gives 0, and buffer and subjectLength are left
    // untouched. Callers should preset the length to be able to tell.
    if (FAILED(OpenRecordedEntry(store, length, id, MAPI_DEFERRED_ERRORS, MAPI_MESSAGE, "Not Msg Object", &unknown)))
        return 0;
    TInterfacePtr<IMessage> message(static_cast<IMessage*>(unknown));
    CopySubject(message.get(), buffer, size, subjectLength);
    return 0;
}

// Walks from the entry up to the root, putting each folder name in front of the path. Apart from a
// null store, failures return 0 and are told by *status = -1, so callers must look at the status.
ORRABEL_EXPORT int32_t OrrabelMsgGetFolderPath(IMsgStore* store, uint32_t length, const uint8_t* id,
                                               const char* separator, char* buffer, int32_t size, int32_t* pathLength,
                                               int32_t* status) {
    if (!store) return Failed(-1, "MsgStore not defined");
    int32_t unusedStatus = 0;
    if (!status) status = &unusedStatus;
    const std::string sep = separator ? separator : "";
    // The separator must be one character but may take several bytes in UTF-8, which is why the
    // code below works with sep.size() instead of 1.
    if (Rtl::Utf8Length(sep) != 1 || length < 1 || !id || size < 1 || !buffer || !pathLength) {
        ORRABEL_RECORD("Bad argument for the folder path", 0);
        *status = -1;
        return 0;
    }
    // A length below 1 starts a new path; otherwise the text already in the buffer is kept as the
    // tail that the folder names are put in front of.
    if (*pathLength < 1) {
        buffer[0] = '\0';
        *status = 0;
    }
    // The scan stops at `size`, so a buffer without a terminating zero is not read past its end.
    std::string path(buffer, strnlen(buffer, static_cast<size_t>(size)));
    // A copy of the id, because later rounds replace it with parent ids whose own memory goes away
    // at the end of each round.
    std::string current(reinterpret_cast<const char*>(id), length);
    auto fail = [&](const char* message, HRESULT hr) {
        ORRABEL_RECORD(message, hr);
        *status = -1;
        return 0;
    };
    for (size_t depth = 0; depth < kMaxPathDepth; ++depth) {
        TInterfacePtr<IMAPIProp> object;
        SBinary currentId{static_cast<ULONG>(current.size()), reinterpret_cast<LPBYTE>(current.data())};
        if (HRESULT hr = OpenPathEntry(store, currentId, depth == 0, object); FAILED(hr)) return fail("", hr);
        TTagList<3> tags = {3, {PR_PARENT_ENTRYID, PR_FOLDER_TYPE, PR_DISPLAY_NAME}};
        ULONG count = 0;
        LPSPropValue values = nullptr;
        HRESULT hr = object->GetProps(tags.Get(), 0, &count, &values);
        TMapiBuffer<SPropValue> valuesOwner(values);
        if (FAILED(hr)) return fail("", hr);
        const SPropValue* parent = PropAt(values, count, 0, PR_PARENT_ENTRYID);
        const SPropValue* folderType = PropAt(values, count, 1, PR_FOLDER_TYPE);
        const SPropValue* name = PropAt(values, count, 2, PR_DISPLAY_NAME);
        // Goes on only for a named folder that is not a root, whose folder type is 0. A store
        // object has no folder type and so also falls through to the root handling below.
        if (folderType && folderType->Value.l != 0 && name && *name->Value.lpszA) {
            path = std::string(name->Value.lpszA) + sep + path;
            // Written on each level, so a later failure leaves the part of the path found so far
            // in the buffer.
            if (!WritePath(path, buffer, size, pathLength)) return fail("Folder path too long", 0);
            if (!parent) {
                *status = 0;
                return 0;
            }
            // Must happen before the round ends, as valuesOwner then frees the memory the parent
            // id lies in.
            current.assign(reinterpret_cast<const char*>(parent->Value.bin.lpb), parent->Value.bin.cb);
            continue;
        }
        // The root: the store's name stands for the top folder, whose own name is dropped.
        LPSPropValue storeName = nullptr;
        std::string text = path;
        if (SUCCEEDED(HrGetOneProp(store, PR_DISPLAY_NAME, &storeName))) text = storeName->Value.lpszA + sep + path;
        MAPIFreeBuffer(storeName);
        // Every name was added with a separator behind it, so the last one is cut off. With store
        // "Mail" and "/", "Mail/Top/Inbox/Work/" becomes "Mail/Top/Inbox/Work".
        if (text.size() >= sep.size()) text.resize(text.size() - sep.size());
        size_t first = text.find(sep);
        if (first != std::string::npos) {
            // Removes the second part together with the separator before it: "Mail/Top/Inbox/Work"
            // becomes "Mail/Inbox/Work". Without a second separator everything after the first
            // part goes, so the top folder itself gives "Mail".
            size_t second = text.find(sep, first + sep.size());
            text.erase(first, second == std::string::npos ? std::string::npos : second - first);
        }
        if (!WritePath(text, buffer, size, pathLength)) return fail("Folder path too long", 0);
        *status = 0;
        return 0;
    }
    return fail("Folder path too deep", 0);
}
