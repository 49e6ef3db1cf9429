#pragma once
// What the folder views decide about a folder from its kind and counters, without a toolkit: the
// kind sets of the tree's commands, the count a node shows, its text, images and the status text.

#include "AppFolderTypes.h"
#include "TxnData.h"

#include <cstdint>
#include <string>

namespace CltFolderKinds {

// Mirrors of Outlook folders, changed through the mail driver.
inline constexpr TAppFolderTypeSet StoreFolders = TAppFolderTypeSet::Range(ftSyncRoot, ftSyncUser);
inline constexpr TAppFolderTypeSet Renamable = AppFolderTypes::Renamable;
inline constexpr TAppFolderTypeSet Deletable{ftToDoUser,    ftCorrespondent, ftBulkMail, ftMonth,
                                             ftSavedSearch, ftSyncRecycle,   ftSyncUser, ftLocalUser};
inline constexpr TAppFolderTypeSet Removable{ftToDoUser, ftSavedSearch};
inline constexpr TAppFolderTypeSet Movable = AppFolderTypes::Movable;
inline constexpr TAppFolderTypeSet Copyable = TAppFolderTypeSet::Range(ftSyncRoot, ftLocalUser);
inline constexpr TAppFolderTypeSet InDeletedItems = AppFolderTypes::RecycleFolders;
inline constexpr TAppFolderTypeSet DropTargets = AppFolderTypes::StoreTree;
// Kept first among their siblings.
inline constexpr TAppFolderTypeSet LeadingRoots = AppFolderTypes::FixedContainers;
inline constexpr TAppFolderTypeSet NameFolders = TAppFolderTypeSet::Range(ftNameRoot, ftBulkMail);
// Kinds whose rows may stand for one message several times.
inline constexpr TAppFolderTypeSet AttachmentFolders = TAppFolderTypeSet::Range(ftAttachRoot, ftAttach);

// Folder kinds run 0..87; no set holds a kind above.
inline bool In(const TAppFolderTypeSet& set, uint8_t kind) { return kind <= 87 && set.Contains(kind); }

// Folders of kind letter J or L show their message count; others their unread count, sorted
// unread when the view lists correspondents only and the folder is not a name folder.
int32_t DisplayedCount(const TTxnDataFolder& folder, bool correspondentsOnly);

// The folder name, with "  (n)" appended for a count above 0 (the node is bold then).
std::string NodeText(const TTxnDataFolder& folder, int32_t displayedCount);

struct TNodeImages {
    int Image = 4;
    int Selected = 5;
    // 0 none, 1 the hot overlay.
    int Overlay = 0;
};
// The images of a folder that is not an Attach Folder; hot folders get the overlay unless shown
// in the hot list itself.
TNodeImages NodeImages(const TTxnDataFolder& folder, bool hotList);

// Status-bar text of the selected folder; empty without one.
std::string StatusCountText(const TTxnDataFolder* folder, bool correspondentsOnly);

}  // namespace CltFolderKinds
