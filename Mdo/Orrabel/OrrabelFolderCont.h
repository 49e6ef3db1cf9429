#pragma once
// The contents table of a folder, read in batches of rows, and the summary record of one row.

#include "OrrabelTypes.h"

// Filled by OrrabelFolderContReadParam from one row; the pointers point into the row set. A
// pointer is written only when its property is present (the lengths tell).
struct MsgSummaryParam {
    uint32_t EntryIdLength;
    const uint8_t* EntryId;
    int32_t Direction;  // 1 sent (the row has PR_SENTMAIL_ENTRYID), 2 received
    int32_t Forwarded;
    int32_t HasAttachments;
    int32_t Importance;  // 1 normal, 2 low, 3 high
    int32_t Read;
    int32_t Unsent;
    OrrabelSystemTime ModificationTime;
    int32_t Priority;  // 1 normal, 2 urgent, 3 non-urgent
    OrrabelSystemTime DeliveryTime;
    int32_t Replied;
    int32_t Sensitivity;  // 1 none, 2 personal, 3 private, 4 confidential
    OrrabelSystemTime SubmitTime;
    uint32_t Size;
    TextParam MessageClass;
    TextParam Subject;
    TextParam ReceivedFor;
    int32_t FlagStatus;  // 0 none, 1 completed, 2 flagged
};

ORRABEL_EXPORT int32_t OrrabelFolderContQuerySet(Mapi::IMAPIFolder* folder, Mapi::IMAPITable** table);
// Up to 100 rows; 0 after the last one.
ORRABEL_EXPORT int32_t OrrabelFolderContQueryGetRow(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
// Every row, newest delivery first.
ORRABEL_EXPORT int32_t OrrabelFolderContQueryAll(Mapi::IMAPIFolder* folder, Mapi::IMAPITable** table,
                                                 Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelFolderContReadParam(Mapi::SRowSet* rows, int32_t index, MsgSummaryParam* param);
ORRABEL_EXPORT int32_t OrrabelFolderContGetEID(Mapi::SRowSet* rows, int32_t index, uint32_t* length,
                                               const uint8_t** id);
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSenderEmailAddress(Mapi::SRowSet* rows, int32_t size, int32_t index,
                                                                 char* buffer);
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSenderName(Mapi::SRowSet* rows, int32_t size, int32_t index,
                                                         char* buffer);
// The readers below read the first row.
ORRABEL_EXPORT int32_t OrrabelFolderContGetDisplayTo(Mapi::SRowSet* rows, int32_t size, char* buffer);
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgClass(Mapi::SRowSet* rows, int32_t size, char* buffer);
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSubject(Mapi::SRowSet* rows, int32_t size, char* buffer);
ORRABEL_EXPORT int32_t OrrabelFolderContGetHasAttachFlag(Mapi::SRowSet* rows, int32_t* flag);
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgSize(Mapi::SRowSet* rows, uint32_t* size);
// All zero for a row without a modification time.
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgModifyTime(Mapi::SRowSet* rows, OrrabelSystemTime* time);
// Writes YYYYMMDDhhmmss and a zero into a buffer of at least 15 bytes; 0 without a delivery time.
ORRABEL_EXPORT int32_t OrrabelFolderContGetMsgDeliveryTime(Mapi::SRowSet* rows, char* text);
// The handle is only tested for null; the message is opened through the session.
ORRABEL_EXPORT int32_t OrrabelFolderGetMsgSubject(void* handle, uint32_t length, const uint8_t* id, char* buffer,
                                                  int32_t size, int32_t* subjectLength);

namespace Orrabel {

// Year, month, day, hour, minute and second as digits without separators (two digits each after
// the year); -1 when the text and its terminating zero do not fit `capacity` or it is below 15.
int32_t FormatTimestampDigits(const OrrabelSystemTime& time, char* target, size_t capacity);

}  // namespace Orrabel
