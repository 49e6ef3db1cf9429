/*
 * Reads the messages of a folder as table rows and turns their properties into plain values. A
 * caller gets a contents table and fetches rows in batches, or fetches all of them sorted by
 * delivery time, and then passes the row set to the readers. Those find each value by its fixed
 * column position, so the enum and the column list must agree. OrrabelFolderContReadParam fills a
 * whole summary of one row, while the smaller readers give single fields. The subject export at
 * the end works without a table and opens the message by its id.
 */
#include "OrrabelFolderCont.h"

#include <cstdio>

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OrrabelTable.h"
#include "OrrabelUtil.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

// Positions of the contents columns.
enum {
    ccEntryId,
    ccClientSubmitTime,
    ccDisplayTo,
    ccHasAttach,
    ccImportance,
    ccLastModificationTime,
    ccMessageClass,
    ccMessageDeliveryTime,
    ccMessageFlags,
    ccMessageSize,
    ccMsgStatus,
    ccLastVerbExecuted,
    ccHeadersText,
    ccFlagStatus,
    ccPriority,
    ccReceivedByEntryId,
    ccRcvdRepresentingEmailAddress,
    ccRcvdRepresentingName,
    ccSenderEmailAddress,
    ccSenderName,
    ccSensitivity,
    ccSentMailEntryId,
    ccSubject,
    ccTransportMessageHeaders,
    // Must stay last: it sizes the tag list, now 24 columns. A new column needs an enumerator and
    // a tag at the same place in ContentsColumns.
    kContentsColumnCount
};

// Most rows asked for in one OrrabelFolderContQueryGetRow call; an index passed to the readers
// counts within that batch, not within the folder.
constexpr int32_t kBatchRows = 100;
// Fourteen digits for date and time plus the closing zero.
constexpr size_t kDeliveryTextSize = 15;

// The order follows the cc positions one for one; swapping two tags here alone would make the
// readers miss both columns.
TTagList<kContentsColumnCount> ContentsColumns() {
    return {kContentsColumnCount,
            {PR_ENTRYID,
             PR_CLIENT_SUBMIT_TIME,
             PR_DISPLAY_TO,
             PR_HASATTACH,
             PR_IMPORTANCE,
             PR_LAST_MODIFICATION_TIME,
             PR_MESSAGE_CLASS,
             PR_MESSAGE_DELIVERY_TIME,
             PR_MESSAGE_FLAGS,
             PR_MESSAGE_SIZE,
             PR_MSG_STATUS,
             PR_LAST_VERB_EXECUTED,
             0x5901001E,
             PR_FLAG_STATUS,
             PR_PRIORITY,
             PR_RECEIVED_BY_ENTRYID,
             PR_RCVD_REPRESENTING_EMAIL_ADDRESS,
             PR_RCVD_REPRESENTING_NAME,
             PR_SENDER_EMAIL_ADDRESS,
             PR_SENDER_NAME,
             PR_SENSITIVITY,
             PR_SENTMAIL_ENTRYID,
             PR_SUBJECT,
             PR_TRANSPORT_MESSAGE_HEADERS}};
}

// The fallback stands for a column the message lacks, so each caller picks the value that means
// "nothing special" for its property.
LONG RowLong(const SRow* row, size_t position, ULONG tag, LONG fallback) {
    const SPropValue* value = RowProp(row, position, tag);
    return value ? value->Value.l : fallback;
}

// False when the column is missing or its time cannot be converted; callers clear the target
// beforehand and so have a defined value either way.
bool RowTime(const SRow* row, size_t position, ULONG tag, SYSTEMTIME& time) {
    const SPropValue* value = RowProp(row, position, tag);
    return value && FileTimeToSystemTime(value->Value.ft, time);
}

int32_t CopyRowText(const SRow* row, size_t position, ULONG tag, char* buffer, int32_t size) {
    const SPropValue* value = RowProp(row, position, tag);
    return CopyToBuffer(value ? value->Value.lpszA : "", buffer, size);
}

}  // namespace

namespace Orrabel {

// Writes year to second without separators and returns the length without the closing zero: 5
// March 2024, 09:07:02 becomes "20240305090702" and 14.
int32_t FormatTimestampDigits(const OrrabelSystemTime& time, char* target, size_t capacity) {
    if (!target || capacity < kDeliveryTextSize) return -1;
    char text[32];
    int written =
        std::snprintf(text, sizeof text, "%u%02u%02u%02u%02u%02u", unsigned(time.wYear), unsigned(time.wMonth),
                      unsigned(time.wDay), unsigned(time.wHour), unsigned(time.wMinute), unsigned(time.wSecond));
    // The year is not limited to four digits, so the real length is checked as well: a five-digit
    // year needs 16 bytes and is refused for a buffer of 15. The target is still untouched at this
    // point.
    if (written < 0 || static_cast<size_t>(written) + 1 > capacity) return -1;
    std::char_traits<char>::copy(target, text, static_cast<size_t>(written) + 1);
    return written;
}

}  // namespace Orrabel

// Opens the contents table for reading in batches. It passes 0 where the hierarchy query names a
// sort column, so no order is asked for here.
ORRABEL_EXPORT int32_t OrrabelFolderContQuerySet(IMAPIFolder* folder, IMAPITable** table) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder || !table) return Failed(-1, "Folder not defined");
    LPMAPITABLE contents = nullptr;
    if (HRESULT hr = folder->GetContentsTable(MAPI_DEFERRED_ERRORS, &contents); FAILED(hr)) return Failed(-1, hr);
    TTagList<kContentsColumnCount> columns = ContentsColumns();
    return PrepareTable(contents, columns.Get(), 0, table);
}

ORRABEL_EXPORT int32_t OrrabelFolderContQueryGetRow(IMAPITable* table, SRowSet** rows) {
    ORRABEL_REQUIRE_SESSION(-1);
    return FetchRows(table, kBatchRows, rows);
}

ORRABEL_EXPORT int32_t OrrabelFolderContQueryAll(IMAPIFolder* folder, IMAPITable** table, SRowSet** rows) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder || !table || !rows) return Failed(-1, "Folder not defined");
    LPMAPITABLE contents = nullptr;
    if (HRESULT hr = folder->GetContentsTable(MAPI_DEFERRED_ERRORS, &contents); FAILED(hr)) return Failed(-1, hr);
    // Keeps the table owned until release() hands it to QueryAllSorted, which is asked for the
    // newest delivery first.
    TInterfacePtr<IMAPITable> owner(contents);
    TTagList<kContentsColumnCount> columns = ContentsColumns();
    return QueryAllSorted(owner.release(), columns.Get(), PR_MESSAGE_DELIVERY_TIME, TABLE_SORT_DESCEND, table, rows);
}

// Fills the summary of one row. Missing properties get defaults and do not fail the call; -1 means
// no session, no such row or no output. The entry id points into the row set, so the rows must
// outlive its use.
ORRABEL_EXPORT int32_t OrrabelFolderContReadParam(SRowSet* rows, int32_t index, MsgSummaryParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, index);
    if (!row) return -1;
    if (!param) return Failed(-1, "Output argument not defined");
    const SPropValue* id = RowProp(row, ccEntryId, PR_ENTRYID);
    param->EntryIdLength = id ? id->Value.bin.cb : 0;
    if (id) param->EntryId = id->Value.bin.lpb;
    // Only the presence of the sent-mail folder id counts, not its value: 1 with it, 2 without.
    param->Direction = RowProp(row, ccSentMailEntryId, PR_SENTMAIL_ENTRYID) ? 1 : 2;
    // The property keeps just the last action, so Forwarded and Replied are never both 1: a
    // message replied to and later forwarded shows as forwarded.
    LONG verb = RowLong(row, ccLastVerbExecuted, PR_LAST_VERB_EXECUTED, 0);
    param->Forwarded = verb == EXCHIVERB_FORWARD ? 1 : 0;
    param->Replied = verb == EXCHIVERB_REPLYTOSENDER || verb == EXCHIVERB_REPLYTOALL ? 1 : 0;
    const SPropValue* hasAttach = RowProp(row, ccHasAttach, PR_HASATTACH);
    param->HasAttachments = hasAttach && hasAttach->Value.b ? 1 : 0;
    LONG importance = RowLong(row, ccImportance, PR_IMPORTANCE, IMPORTANCE_NORMAL);
    // Normal becomes 1, low 2 and high 3; an unknown value counts as normal.
    param->Importance = importance == IMPORTANCE_LOW ? 2 : importance == IMPORTANCE_HIGH ? 3 : 1;
    auto flags = static_cast<ULONG>(RowLong(row, ccMessageFlags, PR_MESSAGE_FLAGS, 0));
    param->Read = flags & MSGFLAG_READ ? 1 : 0;
    param->Unsent = flags & MSGFLAG_UNSENT ? 1 : 0;
    param->ModificationTime = {};
    RowTime(row, ccLastModificationTime, PR_LAST_MODIFICATION_TIME, param->ModificationTime);
    LONG priority = RowLong(row, ccPriority, PR_PRIORITY, PRIO_NORMAL);
    // The order differs from Importance: here 2 is the urgent end and 3 the low one, with 1 again
    // for normal and anything unknown.
    param->Priority = priority == PRIO_URGENT ? 2 : priority == PRIO_NONURGENT ? 3 : 1;
    SYSTEMTIME delivery{}, submit{};
    bool haveDelivery = RowTime(row, ccMessageDeliveryTime, PR_MESSAGE_DELIVERY_TIME, delivery);
    bool haveSubmit = RowTime(row, ccClientSubmitTime, PR_CLIENT_SUBMIT_TIME, submit);
    // Each time stands in for the other when one is missing. A message with a submit time but no
    // delivery time shows the submit time in both fields; with neither, both are zero.
    param->DeliveryTime = haveDelivery ? delivery : haveSubmit ? submit : SYSTEMTIME{};
    param->SubmitTime = haveSubmit ? submit : haveDelivery ? delivery : SYSTEMTIME{};
    LONG sensitivity = RowLong(row, ccSensitivity, PR_SENSITIVITY, SENSITIVITY_NONE);
    // Shifts the MAPI value up by one so that 1 means none: personal, which is 1 in MAPI, becomes
    // 2. Values outside the known range fall back to 1.
    param->Sensitivity =
        sensitivity >= SENSITIVITY_PERSONAL && sensitivity <= SENSITIVITY_COMPANY_CONFIDENTIAL ? sensitivity + 1 : 1;
    param->Size = static_cast<uint32_t>(RowLong(row, ccMessageSize, PR_MESSAGE_SIZE, 0));
    SetText(param->MessageClass, RowProp(row, ccMessageClass, PR_MESSAGE_CLASS));
    SetText(param->Subject, RowProp(row, ccSubject, PR_SUBJECT));
    const SPropValue* receivedFor = RowProp(row, ccRcvdRepresentingEmailAddress, PR_RCVD_REPRESENTING_EMAIL_ADDRESS);
    // The address is preferred; a missing or empty one is replaced by the name. The null test must
    // come first because the text is read right after it.
    if (!receivedFor || !*receivedFor->Value.lpszA)
        receivedFor = RowProp(row, ccRcvdRepresentingName, PR_RCVD_REPRESENTING_NAME);
    SetText(param->ReceivedFor, receivedFor);
    LONG flagStatus = RowLong(row, ccFlagStatus, PR_FLAG_STATUS, 0);
    // Only the two known states pass through; any other value is reported as unflagged.
    param->FlagStatus = flagStatus == FLAG_STATUS_COMPLETE || flagStatus == FLAG_STATUS_MARKED ? flagStatus : 0;
    return 0;
}

// The id is found by row index and, as in the summary, belongs to the row set.
ORRABEL_EXPORT int32_t OrrabelFolderContGetEID(SRowSet* rows, int32_t index, uint32_t* length, const uint8_t** id) {
    ORRABEL_REQUIRE_SESSION(-1);
    return RowEntryId(rows, index, ccEntryId, length, id);
}

// Size comes before index here, the reverse of what one might expect; both are int32_t, so swapped
// arguments would compile.
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSenderEmailAddress(SRowSet* rows, int32_t size, int32_t index,
                                                                 char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, index);
    if (!row) return -1;
    return CopyRowText(row, ccSenderEmailAddress, PR_SENDER_EMAIL_ADDRESS, buffer, size);
}

ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSenderName(SRowSet* rows, int32_t size, int32_t index, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, index);
    if (!row) return -1;
    return CopyRowText(row, ccSenderName, PR_SENDER_NAME, buffer, size);
}

// This reader and those below for single fields take no index and look at the first row of the
// set.
ORRABEL_EXPORT int32_t OrrabelFolderContGetDisplayTo(SRowSet* rows, int32_t size, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, 0);
    if (!row) return -1;
    return CopyRowText(row, ccDisplayTo, PR_DISPLAY_TO, buffer, size);
}

ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgClass(SRowSet* rows, int32_t size, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, 0);
    if (!row) return -1;
    return CopyRowText(row, ccMessageClass, PR_MESSAGE_CLASS, buffer, size);
}

ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSubject(SRowSet* rows, int32_t size, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, 0);
    if (!row) return -1;
    return CopyRowText(row, ccSubject, PR_SUBJECT, buffer, size);
}

ORRABEL_EXPORT int32_t OrrabelFolderContGetHasAttachFlag(SRowSet* rows, int32_t* flag) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, 0);
    if (!row) return -1;
    const SPropValue* value = RowProp(row, ccHasAttach, PR_HASATTACH);
    // A message without the property is reported as having no attachments, and the call still
    // succeeds.
    if (flag) *flag = value && value->Value.b ? 1 : 0;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSize(SRowSet* rows, uint32_t* size) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, 0);
    if (!row) return -1;
    if (size) *size = static_cast<uint32_t>(RowLong(row, ccMessageSize, PR_MESSAGE_SIZE, 0));
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgModifyTime(SRowSet* rows, OrrabelSystemTime* time) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, 0);
    if (!row) return -1;
    // The row is checked first, so a null output still tells by the result whether there is a
    // message.
    if (!time) return 0;
    *time = {};
    RowTime(row, ccLastModificationTime, PR_LAST_MODIFICATION_TIME, *time);
    return 0;
}

// No buffer size is passed, so the text must have room for 15 bytes. The result is 14 for a usual
// date, 0 with the text untouched when there is no delivery time, and -1 on failure.
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgDeliveryTime(SRowSet* rows, char* text) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireRow(rows, 0);
    if (!row) return -1;
    SYSTEMTIME delivery{};
    if (!RowTime(row, ccMessageDeliveryTime, PR_MESSAGE_DELIVERY_TIME, delivery)) return 0;
    return FormatTimestampDigits(delivery, text, kDeliveryTextSize);
}

// The handle is only tested for null; the message is opened through the session. Once the checks
// have passed the result is 0 even if the open fails, with the failure left in the error record.
ORRABEL_EXPORT int32_t OrrabelFolderGetMsgSubject(void* handle, uint32_t length, const uint8_t* id, char* buffer,
                                                  int32_t size, int32_t* subjectLength) {
    if (!handle) return Failed(-1, "pMsgStore is missing");
    if (length < 1 || !id) return Failed(-1, "EID is missing");
    ORRABEL_REQUIRE_SESSION(-1);
    LPUNKNOWN unknown = nullptr;
    if (FAILED(OpenRecordedEntry(State().Session, length, id, MAPI_DEFERRED_ERRORS, MAPI_MESSAGE, "Not Msg Object",
                                 &unknown)))
        return 0;
    // Takes over the reference from the open, so the message is released after its subject has
    // been copied.
    TInterfacePtr<IMessage> message(static_cast<IMessage*>(unknown));
    CopySubject(message.get(), buffer, size, subjectLength);
    return 0;
}
