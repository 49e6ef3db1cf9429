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
};
