#pragma once
// The summary table's reads on the catalog: the shortcut and summary read transactions and the
// sort-key update, run on the table's session without delivering events.

#include "CltSummaryReader.h"

class TCltCatalogSummaryReader : public TCltSummaryReader {
public:
    TCltShortcutPage ReadShortcuts(TQoSession* session, const TTxnDataFolder& folder, bool hideBulk, uint8_t direction,
                                   int maxCount, std::unique_ptr<TCltReadPosition>& position) override;
    std::vector<std::unique_ptr<TTxnDataSummary>> ReadSummaries(TQoSession* session,
                                                                const std::vector<TCltShortcutKey>& keys) override;
    void UpdateSortKey(TQoSession* session, const TTxnDataFolder& folder, uint8_t order, uint8_t direction) override;
};
