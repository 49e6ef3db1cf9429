#pragma once
// The shortcut file (Tsh.dat): one record per message (or attachment) filed in a folder, in the
// folder's sort order by key 1.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"
#include "DbIndexBitmap.h"
#include "QoUtils.h"

#include <functional>
#include <memory>
#include <vector>

inline constexpr TDbKeyId KeyShortcutIdentity{23}, KeyShortcutFolder{24}, KeyShortcutDue{25};

// One shortcut of a folder page.
struct TDbShortcutPageItem {
    TrQoEid Eid;
    TDbKey16 SortKey{};
    uint8_t Kind = 0;
};
static_assert(sizeof(TDbShortcutPageItem) == 52);

// The catalog GUID of a catalog number (the server's catalog map).
using TDbCatalogGuidOf = std::function<Rtl::TGUID(uint16_t catalogNumber)>;

class TBtrTableShortcut : public TBtrRecordTable<TDbDataShortcut> {
public:
    static const TBtrFileLayout Layout;
    static constexpr int32_t MinimumPage = 20;

    TBtrTableShortcut();

    // Includes the index numbers of the folder's message shortcuts (kind 0) that the bitmap can hold.
    void FolderIndexBitmap(TDbIndexBitmap& Bitmap, uint32_t FolderId);

    // The next page of the folder's shortcuts of one kind into List (emptied first). Count is the
    // page size (-1: no limit, below 20: 20) and returns the number of items. A page never ends
    // inside a run of equal sort keys. Continue names the shortcut after which the next page goes
    // on; it is set for the next call, and freed when the folder's end was reached (AtEnd).
    void ReadFolderPage(const TDbCatalogGuidOf& CatalogGuid, uint32_t FolderId, bool& AtEnd,
                        std::vector<TDbShortcutPageItem>& List, int32_t& Count,
                        std::unique_ptr<TDbDataShortcut>& Continue, bool Backward, bool HideUnsorted, uint8_t Kind);
};
