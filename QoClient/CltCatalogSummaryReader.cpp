/*
 * Feeds the summary table from the catalog in two steps: ReadShortcuts fetches a page of keys, and
 * ReadSummaries turns chosen keys into summaries. The caller holds the position between pages and
 * passes it back unchanged to go on where the last page ended.
 */
#include "CltCatalogSummaryReader.h"

#include "TxnFolderUpdate.h"
#include "TxnShortcut.h"
#include "TxnSummary.h"

namespace {

// The shortcut after which the next page goes on.
class TShortcutPosition : public TCltReadPosition {
public:
    // Null before the first page.
    std::unique_ptr<TDbDataShortcut> Shortcut;
};

}  // namespace

TCltShortcutPage TCltCatalogSummaryReader::ReadShortcuts(TQoSession* session, const TTxnDataFolder& folder,
                                                         bool hideBulk, uint8_t direction, int maxCount,
                                                         std::unique_ptr<TCltReadPosition>& position) {
    if (!position) position = std::make_unique<TShortcutPosition>();
    // The cast is unchecked, so a position must come from this reader and not from another kind of
    // TCltSummaryReader.
    auto& at = static_cast<TShortcutPosition&>(*position);
    TTxnShortcutRead read;
    read.FolderEid = folder.FolderEid;
    read.Kind = 0;
    read.Backward = direction == 1;
    read.HideUnsorted = hideBulk;
    read.MaxCount = maxCount;
    // The shortcut is lent to the transaction for the run; the one it leaves behind marks where
    // the next page starts.
    read.Continuation = std::move(at.Shortcut);
    read.Run(session, /*noDispatch=*/true);
    at.Shortcut = std::move(read.Continuation);
    TCltShortcutPage page;
    page.Keys.reserve(read.Eids.size());
    for (const TDbShortcutPageItem& item : read.Eids) page.Keys.push_back({item.Eid, item.SortKey});
    // A missing continuation also counts as the end, because passing null again would start over
    // from the first page.
    page.AtEnd = read.AtEnd || !at.Shortcut;
    return page;
}

std::vector<std::unique_ptr<TTxnDataSummary>> TCltCatalogSummaryReader::ReadSummaries(
    TQoSession* session, const std::vector<TCltShortcutKey>& keys) {
    TTxnSummaryRead read;
    read.Keys.reserve(keys.size());
    read.SortKeys.reserve(keys.size());
    // The two lists run in parallel: entry i of SortKeys belongs to entry i of Keys.
    for (const TCltShortcutKey& key : keys) {
        read.Keys.push_back(key.Eid);
        read.SortKeys.push_back(key.SortKey);
    }
    read.Run(session, /*noDispatch=*/true);
    // The summaries are held by unique_ptr and cannot be copied, and a member is not moved out by
    // a plain return.
    return std::move(read.Summaries);
}

void TCltCatalogSummaryReader::UpdateSortKey(TQoSession* session, const TTxnDataFolder& folder, uint8_t order,
                                             uint8_t direction) {
    TTxnFolderUpdateSortKey update;
    update.FolderEid = folder.FolderEid;
    update.ShortcutOrder = order;
    update.SortDirection = direction;
    update.Run(session);
}
