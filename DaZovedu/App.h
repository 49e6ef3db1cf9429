#pragma once
// Base of the catalog rule classes: checks that several rule classes share.

#include "AppFolderTypes.h"

#include <cstdint>

class TApp {
public:
    TApp() = delete;

    // EQoError for the same folder, or a target that does not take copies (search folders do).
    static void CheckCopyTarget(uint32_t SourceFolderId, TAppFolderType TargetType, uint32_t TargetFolderId);
    // EQoError for the same folder, a folder that may not move, or a target outside the store tree.
    static void CheckMoveFolder(uint32_t FolderId, TAppFolderType FolderType, TAppFolderType TargetType,
                                uint32_t TargetFolderId);
};
