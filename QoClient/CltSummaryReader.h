#pragma once
// The catalog reads behind the summary table: pages of a folder's shortcuts in folder order,
// the summaries of a list of keys, and the folder's stored sort order. The catalog form runs the
// read transactions on the table's session; tests hand the table a catalog of their own.

#include "TxnData.h"

#include <memory>
#include <vector>

class TQoSession;

// Where the next page of shortcuts starts; made and read only by the reader that returned it.
class TCltReadPosition {
public:
    virtual ~TCltReadPosition() = default;
};

// A shortcut key with its 16-byte sort key.
struct TCltShortcutKey {
    TrQoEid Eid;
    TDbKey16 SortKey{};
};

struct TCltShortcutPage {
    std::vector<TCltShortcutKey> Keys;
    // The read reached the folder's last shortcut.
    bool AtEnd = false;
};

class TCltSummaryReader {
public:
    virtual ~TCltSummaryReader() = default;
    // Up to maxCount message shortcuts of the folder in folder order (descending for direction 1),
    // after position when given; position is replaced by where the next page starts. With
    // hideBulk, unsorted shortcuts are skipped. Runs without delivering events.
    virtual TCltShortcutPage ReadShortcuts(TQoSession* session, const TTxnDataFolder& folder, bool hideBulk,
                                           uint8_t direction, int maxCount,
                                           std::unique_ptr<TCltReadPosition>& position) = 0;
    // One entry per key, null where a key gives nothing; each takes its key's sort key.
    virtual std::vector<std::unique_ptr<TTxnDataSummary>> ReadSummaries(TQoSession* session,
                                                                        const std::vector<TCltShortcutKey>& keys) = 0;
    // Stores the order and direction on the folder record.
    virtual void UpdateSortKey(TQoSession* session, const TTxnDataFolder& folder, uint8_t order, uint8_t direction) = 0;
};
