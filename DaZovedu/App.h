#pragma once
// Base of the catalog rule classes: checks that several rule classes share.

#include <cstdint>

class TApp {
public:
    TApp() = delete;

    // EQoError for the same folder, or a target that does not take copies (search folders do).
    static void CheckCopyTarget(uint32_t SourceFolderId, uint8_t TargetType, uint32_t TargetFolderId);
    // EQoError for the same folder, a folder that may not move, or a target outside the store tree.
    static void CheckMoveFolder(uint32_t FolderId, uint8_t FolderType, uint8_t TargetType, uint32_t TargetFolderId);
};
