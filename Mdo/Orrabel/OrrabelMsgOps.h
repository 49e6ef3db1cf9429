#pragma once
// Operations on messages: copying, moving, deleting and recycling lists of messages, setting their
// follow-up flag and read state, and opening a message or a new one in its form.

#include "OrrabelTypes.h"

// Flag states of PR_FLAG_STATUS.
enum TOrrabelFlagState : int32_t { ofsNone = 0, ofsCompleted = 1, ofsFlagged = 2 };

// Entry-id lists are MAPI ENTRYLISTs that the caller builds and owns.
ORRABEL_EXPORT int32_t OrrabelMsgCopy(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                      const uint8_t* folderId, uint32_t targetLength, const uint8_t* targetId,
                                      Mapi::SBinaryArray* list);
// -2 in place of MAPI_E_EXTENDED_ERROR (a target folder that is not available offline).
ORRABEL_EXPORT int32_t OrrabelMsgMove(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                      const uint8_t* folderId, uint32_t targetLength, const uint8_t* targetId,
                                      Mapi::SBinaryArray* list);
// Deletes for good.
ORRABEL_EXPORT int32_t OrrabelMsgDelete(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                        const uint8_t* folderId, Mapi::SBinaryArray* list);
// Moves into the wastebasket.
ORRABEL_EXPORT int32_t OrrabelMsgRecycle(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                         const uint8_t* folderId, Mapi::SBinaryArray* list);
// Deletes message by message, up to the first failure.
ORRABEL_EXPORT int32_t OrrabelMsgRecycle2(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                          const uint8_t* folderId, Mapi::SBinaryArray* list);
// 0 as soon as one message was changed, E_FAIL when none was.
ORRABEL_EXPORT int32_t OrrabelMsgSetTag(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                        const uint8_t* folderId, Mapi::SBinaryArray* list, int32_t state,
                                        const char* text);
// Read flag 0 read, 1 unread.
ORRABEL_EXPORT int32_t OrrabelMsgSetUnread(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                           const uint8_t* folderId, Mapi::SBinaryArray* list, int32_t flag);
ORRABEL_EXPORT int32_t OrrabelMsgUpdateMsgFlag(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                                               int32_t state, const char* text);
ORRABEL_EXPORT int32_t OrrabelMsgUpdateMsgFlagText(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                                                   const char* text);
ORRABEL_EXPORT int32_t OrrabelMsgUpdateReadFlag(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                                                int32_t flag);
// A cancelled form counts as success.
ORRABEL_EXPORT int32_t OrrabelMsgEdit(uintptr_t window, uint32_t storeLength, const uint8_t* storeId,
                                      uint32_t messageLength, const uint8_t* messageId);
ORRABEL_EXPORT int32_t OrrabelMsgEditNew(uintptr_t window, Mapi::IMsgStore* store, Mapi::IMAPIFolder* folder);
