/*
 * Compares folder and shortcut records field by field, so that two objects count as the same when
 * the members listed here agree.
 */
#include "DbDataRecords.h"

#include "AppFolderTypes.h"

namespace {

bool IsNameFolder(const TDbDataFolder& folder) { return AppFolderTypes::NameFolders.Contains(folder.FolderType); }

}  // namespace

bool SameFolderName(const TDbDataFolder& A, const TDbDataFolder& B) {
    if (!IsNameFolder(A)) return A.Name == B.Name;
    return A.First == B.First && A.Middle == B.Middle && A.Last == B.Last && A.Title == B.Title &&
           A.Suffix == B.Suffix && A.Other == B.Other;
}

bool SameShortcut(const TDbDataShortcut& A, const TDbDataShortcut& B) {
    // The inherited lock and length members stay out, so a copy read under a lock still equals one
    // read without.
    return A.CatalogNumber == B.CatalogNumber && A.MessageId == B.MessageId && A.AttachNumber == B.AttachNumber &&
           A.FolderId == B.FolderId && A.IndexId == B.IndexId && A.DueTime == B.DueTime && A.Kind == B.Kind &&
           A.Unread == B.Unread && A.Manual == B.Manual && A.Unsorted == B.Unsorted && A.SortKey == B.SortKey &&
           A.SortKind == B.SortKind;
}
