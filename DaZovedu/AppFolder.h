#pragma once
// The folder rules of the catalog: reading, adding, renaming, moving, cloning, deleting and
// counting folders inside the calling server transaction.

#include "App.h"
#include "AppFolderTypes.h"
#include "BtrModes.h"
#include "DbDataRecords.h"
#include "MdoDriver.h"

#include "RtlDateTime.h"

#include <cstdint>
#include <functional>
#include <string>

class TDbTables;

static_assert(sizeof(TMdoStoreType) == sizeof(TDbDataFolder::EntryIdKind) &&
                  sizeof(TMdoStoreType) == sizeof(TDbDataSummary::EntryIdKind),
              "the store type is stored in the EntryIdKind byte of the folder and summary records");

// The store driver's entry-id comparison, bound to its driver: (store id, id 1, id 2) -> same.
using TAppCompareEntryIds =
    std::function<bool(const std::string& StoreId, const std::string& EntryId1, const std::string& EntryId2)>;
// Deletes one message of this catalog with everything filed for it (the message rules install it).
using TAppDeleteMessage = std::function<void(TDbTables& Tables, uint32_t MessageId)>;
// The description of a file type by its extension without the dot; "" when unknown (the client
// installs it).
using TAppFileTypeName = std::function<std::string(const std::string& Extension)>;

void SetAppDeleteMessage(TAppDeleteMessage DeleteMessage);
void SetAppFileTypeName(TAppFileTypeName FileTypeName);

// How EnsureFolderPath types the folders it makes.
enum TAppFolderPathMode : uint8_t {
    fpmGivenType = 0,    // every new folder gets the given type and order text
    fpmElementType = 2,  // every new folder gets the type written in its path element
};

class TAppFolder : public TApp {
public:
    // The format that makes the stored name of a name folder from its parts.
    static constexpr const char* NameKeyFormat = "+2,0 1-3 4";
    static constexpr const char* DefaultSummaryNameFormat = "-2, 0 1 - 3 4";

    // Reads return whether the folder was found; with MissingRaises a missing folder raises
    // EQoErrorFolderNotFound.
    static bool ReadFolder(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock,
                           TBtrGetKind Operation, TDbKeyId KeyId);
    static bool ReadFolderById(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock);
    static bool ReadFolderFixed(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock,
                                TBtrGetKind Operation, TDbKeyId KeyId);
    static bool ReadFolderFixedById(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing,
                                    TBtrLockMode Lock);
    // Folder.FolderId names the parent; false without reading when it is 0.
    static bool ReadParent(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock);

    // Locks the root record: changes of the folder tree and of the filing of messages run one at a
    // time across sessions.
    static void LockFolderTree(TDbTables& Tables);

    static bool HasChildren(TDbTables& Tables, uint32_t FolderId);
    // Whether FolderId lies on the chain from StartId up to the root (StartId included).
    static bool IsInSubtree(TDbTables& Tables, uint32_t StartId, uint32_t FolderId);

    static TAppFolderType ChildFolderType(TAppFolderType ParentType);
    static void CheckCanAddChild(TDbTables& Tables, uint32_t ParentId);

    // False when the name exists under the parent and AllowDuplicate is set (nothing is written).
    static bool InsertFolder(TDbTables& Tables, TDbDataFolder& Folder, bool AllowDuplicate);
    static void InsertFolderUniqueName(TDbTables& Tables, TDbDataFolder& Folder);
    static void NextDuplicateName(TDbDataFolder& Folder, const std::u16string& BaseName, int& Counter);

    static void UpdateFolder(TDbTables& Tables, TDbDataFolder& Folder, TDbKeyId KeyId);
    static void UpdateFolderUniqueName(TDbTables& Tables, TDbDataFolder& Folder, bool RenameFirst, uint16_t StartNumber,
                                       TDbKeyId KeyId);
    static void CheckFolderUpdate(TDbTables& Tables, TDbDataFolder& Folder);

    static void PrepareFolder(TDbDataFolder& Folder);
    static void SetNameKey(TDbDataFolder& Folder);
    static void SetEntryIdKey(TDbDataFolder& Folder);

    static void DeleteFolder(TDbTables& Tables, uint32_t FolderId, TDbIfMissing IfMissing);
    static void DeleteOtherItemMessages(TDbTables& Tables, uint32_t FolderId);

    static void MoveFolder(TDbTables& Tables, uint32_t FolderId, uint32_t NewParentId);
    // Folder is the source; it is read again afterwards.
    static void CloneFolder(TDbTables& Tables, TDbDataFolder& Folder, bool AllowDuplicate, bool UniqueName,
                            const std::string& NameFormat, TDbDataFolder& NewFolder, uint32_t TargetId);

    // Path elements are type #3 name, joined by #1, up to the nearest default folder (AncestorId).
    static void GetFolderPath(TDbTables& Tables, const TDbDataFolder& Folder, std::string& Path, uint32_t& AncestorId);
    static uint32_t EnsureFolderPath(TDbTables& Tables, uint32_t RootId, const std::string& OrderText,
                                     TAppFolderType FolderType, uint8_t Mode, const std::string& Path);

    // On success Folder holds the folder found.
    static bool FindByEntryId(TDbTables& Tables, const std::string& StoreId, TDbDataFolder& Folder,
                              const TAppCompareEntryIds& CompareEntryIds, TMdoStoreType EntryIdKind,
                              const std::string& FolderEntryId);

    static void CountShortcutIn(TDbDataFolder& Folder, const TDbDataShortcut& Shortcut);
    static void CountShortcutOut(TDbDataFolder& Folder, const TDbDataShortcut& Shortcut);
    static void ClearCounts(TDbDataFolder& Folder);
    static void RecountFolder(TDbTables& Tables, uint32_t FolderId);

    static void UpdateNewestDate(TDbDataFolder& Folder, const TDbDataSummary& Summary);
    // "yyyy/mm" of the local time of a UTC date.
    static std::u16string MonthFolderName(Rtl::TDateTime DateTime);

    // The name the client shows.
    static std::u16string FolderDisplayName(const TDbDataFolder& Folder, const std::string& NameFormat);
    static std::u16string MonthFolderDisplayName(const TDbDataFolder& Folder);
    static std::u16string NewSinceFolderDisplayName(const TDbDataFolder& Folder);
    static std::u16string AttachFolderDisplayName(const TDbDataFolder& Folder);
    static std::u16string NameFolderDisplayName(const TDbDataFolder& Folder, const std::string& NameFormat);
    // Hands FolderDisplayName to the client copies of folder records; the server calls it once.
    static void InstallDisplayName();
};
