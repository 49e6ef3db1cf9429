#pragma once
// The folder type codes of the catalog and the fixed sets of them that the catalog rules test.

#include <cstdint>
#include <initializer_list>

// Stored in a byte of the folder record; ftNone marks a folder whose type its parent decides, and a
// folder type kept for later that holds none.
enum TAppFolderType : uint8_t {
    ftNone = 0,
    ftRoot = 1,
    ftPlaceholder = 2,
    ftMapiCommonView = 3,
    ftMapiFolderView = 4,
    ftMapiFinder = 5,
    ftMapiNameId = 6,
    ftCurrentSearch = 7,
    ftIpmSubtree = 15,
    ftToDoRoot = 21,
    ftDoNow = 22,
    ftDoLater = 23,
    ftToDoUser = 24,
    ftNameRoot = 27,
    ftMyAddresses = 28,
    ftCorrespondent = 29,
    ftMiscBulkMail = 30,
    ftBulkMail = 31,
    ftDateRoot = 34,
    ftNewSince = 35,
    ftToday = 36,
    ftYesterday = 37,
    ftThisWeek = 38,
    ftLastWeek = 39,
    ftMonth = 40,
    ftAttachRoot = 42,
    ftAttachAll = 43,
    ftEmbeddedMessage = 44,
    ftAttach = 45,
    ftSearchRoot = 48,
    ftSavedSearch = 49,
    ftMyFoldersRoot = 53,
    ftSyncRoot = 54,
    ftSyncRecycleRoot = 55,
    ftSyncRecycle = 56,
    ftSyncInbox = 57,
    ftSyncSystem = 58,
    ftSyncUser = 59,
    ftLocalUser = 60,
};

// The kind of a name folder, stored in the folder record beside its name state. A tentative one
// stands for an address learnt only from the user's own mail to several people.
enum TAppNameClass : uint8_t {
    ncNone = 0,
    ncCorrespondent = 1,
    ncBulkMail = 2,
    ncTentativeCorrespondent = 3,
    ncTentativeBulkMail = 4,
};

// Whether a name folder shows, stored in the folder record. Empty follows the message count at
// every write; Favourite and Tentative come from the name rules, Hidden from the user.
enum TAppNameState : uint8_t { nsShown = 0, nsEmpty = 1, nsFavourite = 2, nsTentative = 3, nsHidden = 4 };

static_assert(sizeof(TAppFolderType) == 1, "stored in a byte of the folder record");
static_assert(sizeof(TAppNameClass) == 1 && ncTentativeBulkMail == 4, "stored in a byte of the folder record");
static_assert(sizeof(TAppNameState) == 1 && nsHidden == 4, "stored in a byte of the folder record");

// The default folders are numbered by their type; these are the numbers the rules name.
inline constexpr uint32_t kRootFolderId = 1;
inline constexpr uint32_t kPlaceholderFolderId = 999;
// Folders made after catalog creation are numbered above this.
inline constexpr uint32_t kLastDefaultFolderId = 999;

// A set of folder type codes.
class TAppFolderTypeSet {
public:
    constexpr TAppFolderTypeSet(std::initializer_list<uint8_t> types) {
        for (uint8_t t : types) FBits[t / 64] |= uint64_t{1} << (t % 64);
    }
    static constexpr TAppFolderTypeSet Range(uint8_t first, uint8_t last) {
        TAppFolderTypeSet set{};
        for (unsigned t = first; t <= last; ++t) set.FBits[t / 64] |= uint64_t{1} << (t % 64);
        return set;
    }
    constexpr bool Contains(uint8_t type) const { return (FBits[type / 64] >> (type % 64)) & 1; }

private:
    uint64_t FBits[4] = {};
};

namespace AppFolderTypes {

inline constexpr TAppFolderTypeSet NameFolders{ftMyAddresses, ftCorrespondent, ftMiscBulkMail, ftBulkMail};
inline constexpr TAppFolderTypeSet CorrespondentFolders{ftMyAddresses, ftCorrespondent};
inline constexpr TAppFolderTypeSet BulkFolders{ftMiscBulkMail, ftBulkMail};
inline constexpr TAppFolderTypeSet DateFolders = TAppFolderTypeSet::Range(ftDateRoot, ftMonth);
inline constexpr TAppFolderTypeSet StoreTree = TAppFolderTypeSet::Range(ftMyFoldersRoot, ftLocalUser);
inline constexpr TAppFolderTypeSet RecycleFolders{ftSyncRecycleRoot, ftSyncRecycle};
inline constexpr TAppFolderTypeSet SearchFolders{ftSearchRoot, ftSavedSearch};
inline constexpr TAppFolderTypeSet ToDoFolders{ftToDoRoot, ftDoNow, ftDoLater, ftToDoUser};
inline constexpr TAppFolderTypeSet AttachFolders{ftAttachRoot, ftAttachAll, ftEmbeddedMessage, ftAttach};
// May not be deleted.
inline constexpr TAppFolderTypeSet FixedContainers{ftIpmSubtree, ftToDoRoot,   ftNameRoot,     ftDateRoot,
                                                   ftAttachRoot, ftSearchRoot, ftMyFoldersRoot};
// Take new folders added by the user.
inline constexpr TAppFolderTypeSet MayHaveChildren{ftToDoRoot,        ftSearchRoot,  ftMyFoldersRoot, ftSyncRoot,
                                                   ftSyncRecycleRoot, ftSyncRecycle, ftSyncInbox,     ftSyncSystem,
                                                   ftSyncUser,        ftLocalUser};
inline constexpr TAppFolderTypeSet Renamable{ftToDoUser,    ftCorrespondent, ftBulkMail, ftSavedSearch,
                                             ftSyncRecycle, ftSyncUser,      ftLocalUser};
inline constexpr TAppFolderTypeSet Movable{ftSyncRecycle, ftSyncUser, ftLocalUser};
// Their shortcuts are placed by the user and kept by the message rules.
inline constexpr TAppFolderTypeSet ManualFolders{ftCurrentSearch, ftDoNow,       ftDoLater,
                                                 ftToDoUser,      ftSavedSearch, ftLocalUser};
// A recycled message remembers its place in these.
inline constexpr TAppFolderTypeSet RememberedOnRecycle{ftDoNow, ftDoLater, ftToDoUser, ftLocalUser};

}  // namespace AppFolderTypes
