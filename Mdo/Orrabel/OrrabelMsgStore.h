#pragma once
// The message stores of the session: the stores table and its rows, stores, folders and messages
// opened by entry id, the top of a store's folder tree, entry-id comparison and long-term ids.

#include "MapiDefs.h"
#include "MapiMemory.h"
#include "OrrabelTypes.h"

// Mode 0: the default store only; otherwise every store.
ORRABEL_EXPORT int32_t OrrabelMsgStoreQuerySet(Mapi::IMAPITable** table, int32_t mode);
ORRABEL_EXPORT int32_t OrrabelMsgStoreQueryGetRowCount(Mapi::IMAPITable* table);
ORRABEL_EXPORT int32_t OrrabelMsgStoreQuerySeekBeginning(Mapi::IMAPITable* table);
ORRABEL_EXPORT int32_t OrrabelMsgStoreQueryGetRow(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetDisplayName(Mapi::SRowSet* rows, int32_t size, char* buffer);
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetEID(Mapi::SRowSet* rows, uint32_t* length, const uint8_t** id);
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetEIDParam(Mapi::SRowSet* rows, EntryIdParam* id);
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetDefaultFlag(Mapi::SRowSet* rows, int32_t* flag);
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetMsgStoreType(Mapi::SRowSet* rows, int32_t* isExchange);
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultOpenStore(Mapi::SRowSet* rows, Mapi::IMsgStore** store);
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetMsgStoreInterface(uint32_t length, const uint8_t* id, Mapi::IMsgStore** store);
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetFolderInterface(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                                                         Mapi::IMAPIFolder** folder);
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetFolderParentInterface(Mapi::IMsgStore* store, uint32_t length,
                                                               const uint8_t* id, Mapi::IMAPIFolder** parent);
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetMsgInterface(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                                                      Mapi::IMessage** message);
// The id buffers of these three exports hold 512 bytes; a longer id is refused.
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetRootFolder(Mapi::IMsgStore* store, Mapi::IMAPIFolder** folder,
                                                    uint32_t* length, uint8_t* buffer);
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetIPMSubtreeEID(Mapi::IMsgStore* store, uint32_t* length, uint8_t* buffer);
ORRABEL_EXPORT int32_t OrrabelMsgStoreReadLongTermEntryId(uint32_t length, const uint8_t* id, uint32_t* outLength,
                                                          uint8_t* buffer);
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetDisplayName(Mapi::IMsgStore* store, int32_t size, char* buffer);
// The store id is not used; equal is 1 when the session finds both ids the same object.
ORRABEL_EXPORT int32_t OrrabelMsgStoreCompareEntryIds(uint32_t storeLength, const uint8_t* storeId, uint32_t length1,
                                                      const uint8_t* id1, uint32_t length2, const uint8_t* id2,
                                                      int32_t* equal);
// Deletes the message for good from its parent folder.
ORRABEL_EXPORT int32_t OrrabelMsgStoreMsgDelete(Mapi::IMsgStore* store, Mapi::IMessage* message);

namespace Orrabel {

// Positions of the store's five folder ids as StoreFolderIds reads them.
enum TStoreId : size_t { siEntryId, siSubtree, siOutbox, siWastebasket, siSentMail, kStoreIdCount };

// GetProps of PR_ENTRYID and the ids of the top of the folder tree, the outbox, the wastebasket and
// sent items; missing ones come back as errors. Failures are not recorded here.
Mapi::HRESULT StoreFolderIds(Mapi::IMsgStore* store, Mapi::TMapiBuffer<Mapi::SPropValue>& values, Mapi::ULONG& count);
// The store's id of one of the five when present, else null.
const Mapi::SBinary* StoreFolderId(const Mapi::SPropValue* values, Mapi::ULONG count, TStoreId which);
// True when `name` equals the start of `full` over its own length.
bool MatchesOverOwnLength(const char* name, const char* full);

}  // namespace Orrabel
