/*
 * Guards for copying and moving folders: each check returns silently when the operation is allowed
 * and throws EQoError otherwise, so callers run it before they change anything.
 */
#include "App.h"

#include "AppFolderTypes.h"
#include "QoExceptions.h"

namespace {

constexpr const char* kSameFolders = "The source and destination folders are the same.";

}  // namespace

void TApp::CheckCopyTarget(uint32_t SourceFolderId, TAppFolderType TargetType, uint32_t TargetFolderId) {
    if (SourceFolderId == TargetFolderId) throw EQoError(kSameFolders);
    if (!AppFolderTypes::SearchFolders.Contains(TargetType))
        throw EQoError("Items cannot be copied to the destination folder.");
}

void TApp::CheckMoveFolder(uint32_t FolderId, TAppFolderType FolderType, TAppFolderType TargetType,
                           uint32_t TargetFolderId) {
    if (FolderId == TargetFolderId) throw EQoError(kSameFolders);
    // Both conditions must hold: the folder's own type is movable and the target's type lies in
    // the store tree.
    if (!AppFolderTypes::Movable.Contains(FolderType) || !AppFolderTypes::StoreTree.Contains(TargetType))
        throw EQoError("This folder cannot be moved.");
}
