/*
 * Derives what a folder node shows from its kind, name state and counters, keeping no state of its
 * own. DisplayedCount supplies the number NodeText takes. The image numbers from NodeImages are
 * positions in the list built by CreateFolderImages, so both must change together. StatusCountText
 * works separately, on the message totals.
 */
#include "CltFolderKinds.h"

#include "MdoDriver.h"

#include "RtlFormat.h"
#include "RtlText.h"

namespace CltFolderKinds {

int32_t DisplayedCount(const TTxnDataFolder& folder, bool correspondentsOnly) {
    if (folder.FolderKind == MdoKindDrafts || folder.FolderKind == MdoKindOutbox) return folder.MessageCount;
    if (correspondentsOnly && !In(NameFolders, folder.FolderType)) return folder.SortedUnreadCount;
    return folder.UnreadCount;
}

std::string NodeText(const TTxnDataFolder& folder, int32_t displayedCount) {
    std::string name = Rtl::Utf16ToUtf8(folder.DisplayName);
    if (displayedCount <= 0) return name;
    return name + Rtl::Format("  (%d)", {displayedCount});
}

TNodeImages NodeImages(const TTxnDataFolder& folder, bool hotList) {
    TAppFolderType kind = folder.FolderType;
    int image = 4;
    if (kind >= ftToDoRoot && kind <= ftToDoUser) image = 10;
    else if (kind == ftMyAddresses || kind == ftCorrespondent) image = folder.NameState == nsFavourite ? 9 : 8;
    else if (kind == ftMiscBulkMail || kind == ftBulkMail) image = folder.NameState == nsFavourite ? 13 : 12;
    else if (kind >= ftDateRoot && kind <= ftMonth) image = 15;
    else if (kind == ftSearchRoot || kind == ftSavedSearch) image = 11;
    else if (kind == ftEmbeddedMessage) image = 16;
    TNodeImages images;
    images.Image = image;
    // Only the plain folder has a separate open picture, 5; other kinds keep their image when
    // selected.
    images.Selected = image == 4 ? 5 : image;
    images.Overlay = folder.Hot == 1 && !hotList ? 1 : 0;
    return images;
}

std::string StatusCountText(const TTxnDataFolder* folder, bool correspondentsOnly) {
    if (!folder) return {};
    // With 3 sorted of 10 messages this gives "3 of 10"; equal counts fall through to the plain
    // total, such as "1 message".
    if (correspondentsOnly && folder->SortedCount != folder->MessageCount)
        return Rtl::Format("%d of %d", {folder->SortedCount, folder->MessageCount});
    return Rtl::Format(folder->MessageCount == 1 ? "%d message" : "%d messages", {folder->MessageCount});
}

}  // namespace CltFolderKinds
