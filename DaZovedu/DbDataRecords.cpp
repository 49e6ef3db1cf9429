#include "DbDataRecords.h"

namespace {

constexpr uint8_t kFirstNameFolderType = 28;
constexpr uint8_t kLastNameFolderType = 31;

bool IsNameFolder(const TDbDataFolder& folder) {
    return folder.FolderType >= kFirstNameFolderType && folder.FolderType <= kLastNameFolderType;
}

}  // namespace

bool SameFolderName(const TDbDataFolder& A, const TDbDataFolder& B) {
    if (!IsNameFolder(A)) return A.Name == B.Name;
    return A.First == B.First && A.Middle == B.Middle && A.Last == B.Last && A.Title == B.Title &&
           A.Suffix == B.Suffix && A.Other == B.Other;
}

bool SameShortcut(const TDbDataShortcut& A, const TDbDataShortcut& B) {
    return A.CatalogNumber == B.CatalogNumber && A.MessageId == B.MessageId && A.AttachNumber == B.AttachNumber &&
           A.FolderId == B.FolderId && A.IndexId == B.IndexId && A.DueTime == B.DueTime && A.Kind == B.Kind &&
           A.Unread == B.Unread && A.Manual == B.Manual && A.Unsorted == B.Unsorted && A.SortKey == B.SortKey &&
           A.SortKind == B.SortKind;
}
