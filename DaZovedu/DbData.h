#pragma once
// Base of the in-memory form of one stored catalog record.

#include <cstdint>

class TDbData {
public:
    virtual ~TDbData() = default;

    // The object holds the record's variable part (full reads and inserts; not fixed-part reads).
    bool HasVariable = false;
    // The stored variable part's length as last read or written.
    int32_t VariableLength = 0;
    // Which table read the record with a lock (or inserted it) inside a transaction, and that
    // table's count of moves and transaction at the time (TDbTable::StandsOn).
    const void* HeldBy = nullptr;
    uint64_t HeldMoves = 0;
    uint64_t HeldTransaction = 0;
};
