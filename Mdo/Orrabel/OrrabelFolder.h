#pragma once
// Folders: the hierarchy table of a folder and its rows, folders opened by entry id, the folder
// type codes, the folder record, and making, copying, moving, renaming, emptying, recycling and
// deleting folders.

#include "OrrabelTypes.h"

// Filled by OrrabelFolderPropsRead; the pointers point into the property array.
struct FolderPropsParam {
    uint32_t ContentCount;
    uint32_t HasSubfolders;
    uint32_t EntryIdLength;
    const uint8_t* EntryId;  // written only when the folder has PR_ENTRYID
    uint32_t DisplayNameLength;
    const char* DisplayName;  // written only when the folder has PR_DISPLAY_NAME
};

// Folder type codes of OrrabelFolderGetFolderType.
enum TOrrabelFolderType : int32_t {
    oftNoSession = -1,
    oftOther = 5,
    oftInbox = 32,
    oftOutbox = 33,
    oftWastebasket = 34,
    oftCalendar = 35,
    oftContacts = 36,
    oftJournal = 37,
    oftNotes = 38,
    oftTasks = 39,
    oftDrafts = 40,
    oftSentItems = 41,
    oftStore = 42,
    oftSubtree = 99,
};

ORRABEL_EXPORT int32_t OrrabelFolderHierQuerySet(Mapi::IMAPIFolder* folder, Mapi::IMAPITable** table);
ORRABEL_EXPORT int32_t OrrabelFolderHierQueryGetRow(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelFolderHierQueryAll(Mapi::IMAPIFolder* folder, Mapi::IMAPITable** table,
                                                 Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelFolderHierGetDisplayName(Mapi::SRowSet* rows, int32_t size, char* buffer);
ORRABEL_EXPORT int32_t OrrabelFolderHierGetEID(Mapi::SRowSet* rows, uint32_t* length, const uint8_t** id);
ORRABEL_EXPORT int32_t OrrabelFolderHierGetContentCount(Mapi::SRowSet* rows, uint32_t* count);
ORRABEL_EXPORT int32_t OrrabelFolderHierGetSubFolderFlag(Mapi::SRowSet* rows, int32_t* flag);
ORRABEL_EXPORT int32_t OrrabelFolderHierGetArchiveFlag(Mapi::SRowSet* rows);
ORRABEL_EXPORT int32_t OrrabelFolderGet(Mapi::IMAPIFolder* parent, uint32_t length, const uint8_t* id,
                                        Mapi::IMAPIFolder** folder);
ORRABEL_EXPORT int32_t OrrabelFolderGetFolderType(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id);
ORRABEL_EXPORT int32_t OrrabelFolderGetDisplayName(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                                                   char* buffer, int32_t size, int32_t* nameLength);
// 0 also when no top-level folder has the type; the output is then not written.
ORRABEL_EXPORT int32_t OrrabelFolderFindByType(Mapi::IMsgStore* store, int32_t type, Mapi::IMAPIFolder** folder);
ORRABEL_EXPORT int32_t OrrabelFolderPropsGet(Mapi::IMAPIFolder* folder, Mapi::SPropValue** props);
ORRABEL_EXPORT int32_t OrrabelFolderPropsRead(Mapi::IMAPIFolder* folder, Mapi::SPropValue* props,
                                              FolderPropsParam* param);
ORRABEL_EXPORT int32_t OrrabelFolderAdd(Mapi::IMAPIFolder* parent, const char* name, Mapi::IMAPIFolder** folder);
// A name already in use gets a counter (Name1 to Name99).
ORRABEL_EXPORT int32_t OrrabelFolderNew(uint32_t storeLength, const uint8_t* storeId, uint32_t parentLength,
                                        const uint8_t* parentId, const char* name, Mapi::IMAPIFolder** folder);
// move 1 moves, anything else copies; a name already in the destination gets a counter.
ORRABEL_EXPORT int32_t OrrabelFolderCopy(uint32_t storeLength, const uint8_t* storeId, uint32_t sourceLength,
                                         const uint8_t* sourceId, uint32_t destinationLength,
                                         const uint8_t* destinationId, int32_t move);
ORRABEL_EXPORT int32_t OrrabelFolderDelete(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                           const uint8_t* folderId);
ORRABEL_EXPORT int32_t OrrabelFolderDelete2(Mapi::IMAPIFolder* parent, uint32_t length, const uint8_t* id);
ORRABEL_EXPORT int32_t OrrabelFolderEmpty(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                          const uint8_t* folderId);
ORRABEL_EXPORT int32_t OrrabelFolderRecycle(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                            const uint8_t* folderId);
ORRABEL_EXPORT int32_t OrrabelFolderRename(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                           const uint8_t* folderId, const char* name);
ORRABEL_EXPORT int32_t OrrabelFolderSetDisplayName(Mapi::IMAPIFolder* folder, const char* name);
