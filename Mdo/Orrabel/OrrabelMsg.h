#pragma once
// Messages: opening one, its 39 properties read into the message record, its sender and
// sent-on-behalf-of addresses, its recipient and attachment tables with their records, and its
// attachments with their data streams and embedded messages.

#include "OrrabelTypes.h"

// Filled by OrrabelMsgPropsRead; the caller zeroes it first. Pointers point into the property
// array and are written only when their property is present.
struct MsgPropsParam {
    EntryIdParam EntryId;
    EntryIdParam ParentEntryId;
    int32_t Associated;
    int32_t CodePage;
    OrrabelSystemTime CreationTime;
    int32_t Forwarded;
    int32_t HasAttachments;
    int32_t Importance;  // 1 normal, 2 low, 3 high
    int32_t Replied;
    int32_t Submitted;
    int32_t Unread;
    int32_t Unsent;
    TextParam Keywords;  // never read: length 0
    BytesParam ReportTag;
    TextParam MessageClass;
    TextParam Headers;
    TextParam MessageId;
    int32_t Modified;
    OrrabelSystemTime ModificationTime;
    int32_t Priority;  // 1 normal, 2 urgent, 3 non-urgent
    OrrabelSystemTime DeliveryTime;
    BytesParam SearchKey;
    OrrabelSystemTime SubmitTime;
    int32_t Sensitivity;  // 1 none, 2 personal, 3 private, 4 confidential
    int32_t Sent;
    uint32_t Size;
    TextParam Subject;
    uint32_t SubjectPrefixLength;
    int32_t FlagStatus;  // 0 none, 1 completed, 2 flagged
    TextParam FlagText;
    TextParam ConversationTopic;
    BytesParam ConversationIndex;
    int32_t UnsentAgain;  // the same as Unsent
};

// Kinds of MsgAddrParam.
enum TOrrabelAddressKind : int32_t { oakOther = 0, oakFrom = 1, oakSender = 2, oakTo = 3, oakCc = 4, oakBcc = 5 };

struct MsgAddrParam {
    int32_t Kind;
    TextParam AddrType;
    TextParam EmailAddress;
    TextParam DisplayName;
    TextParam RecipientDisplayName;  // recipients only
};

struct MsgAttachParam {
    TextParam ContentId;
    TextParam ContentLocation;
    TextParam MimeTag;
    uint32_t Reserved6[4];
    int32_t NotByValue;  // embedded messages, OLE objects, references
    int32_t Inline;
    TextParam FileName;
    int32_t RenderingPosition;
    uint32_t Reserved15[4];
    TextParam DisplayName;
    int32_t AttachNum;  // -1 without PR_ATTACH_NUM
    uint32_t Reserved22;
    uint32_t Size;
};

ORRABEL_EXPORT int32_t OrrabelMsgGet(Mapi::IMAPIFolder* folder, uint32_t length, const uint8_t* id,
                                     Mapi::IMessage** message);
// 0, the failing MAPI result (MAPI_E_NOT_FOUND for a deleted message) or -1.
ORRABEL_EXPORT int32_t OrrabelMsgPropsGet(Mapi::IMessage* message, Mapi::SPropValue** props);
ORRABEL_EXPORT int32_t OrrabelMsgPropsRead(Mapi::IMessage* message, Mapi::SPropValue* props, MsgPropsParam* param);
ORRABEL_EXPORT int32_t OrrabelMsgAddrFromGet(Mapi::IMessage* message, Mapi::SPropValue* props, MsgAddrParam* param);
ORRABEL_EXPORT int32_t OrrabelMsgAddrSenderGet(Mapi::IMessage* message, Mapi::SPropValue* props, MsgAddrParam* param);
ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherQuerySet(Mapi::IMessage* message, Mapi::IMAPITable** table);
ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherGetRowCount(Mapi::IMAPITable* table);
ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherGetRow(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelMsgAddrOtherGetParam(Mapi::SRowSet* rows, MsgAddrParam* param);
ORRABEL_EXPORT int32_t OrrabelMsgAttachQuerySet(Mapi::IMessage* message, Mapi::IMAPITable** table);
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetAllRows(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetRow(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetRowCount(Mapi::IMAPITable* table);
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetParam(Mapi::SRowSet* rows, int32_t index, MsgAttachParam* param);
ORRABEL_EXPORT int32_t OrrabelMsgAttachOpen(Mapi::IMessage* message, int32_t number, Mapi::IAttach** attach);
// 0 with no stream when the attachment has no data.
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetStream(Mapi::IAttach* attach, Mapi::IStream** stream);
// 0 with no message when the attachment holds none.
ORRABEL_EXPORT int32_t OrrabelMsgAttachGetEmbeddedMsg(Mapi::IAttach* attach, Mapi::IMessage** message);
ORRABEL_EXPORT int32_t OrrabelMsgGetSubject(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id, char* buffer,
                                            int32_t size, int32_t* subjectLength);
// The store's name and the folder names from the top down, joined by the one-character separator,
// without the name of the store's top folder. Start with *pathLength 0; status -1 on failure.
ORRABEL_EXPORT int32_t OrrabelMsgGetFolderPath(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                                               const char* separator, char* buffer, int32_t size, int32_t* pathLength,
                                               int32_t* status);
