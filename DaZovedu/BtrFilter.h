#pragma once
// The descriptor of the engine's extended gets (a filter of terms and an extractor) and the
// checked reading of what such a call returns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Field types and comparisons of a filter term, as the engine numbers them.
enum TBtrFilterType : uint8_t { BtrFilterString = 0, BtrFilterUnsigned = 14 };
enum TBtrFilterComparison : uint8_t {
    BtrCompareEqual = 1,
    BtrCompareGreater = 2,
    BtrCompareLess = 3,
    BtrCompareNotEqual = 4,
    BtrCompareGreaterOrEqual = 5,
    BtrCompareLessOrEqual = 6,
};

struct TBtrFilterTerm {
    uint8_t Type = BtrFilterString;
    uint16_t Offset = 0;
    uint8_t Comparison = BtrCompareEqual;
    // The value's length is the field's length.
    std::string Value;
};

struct TBtrExtractField {
    uint16_t Length = 0;
    uint16_t Offset = 0;
};

// One record an extended get returned: its position and its extracted bytes.
struct TBtrExtractedRecord {
    uint32_t Position = 0;
    std::string_view Bytes;
};

class TBtrFilter {
public:
    uint16_t MaxReject = 0;
    // Joined by AND.
    std::vector<TBtrFilterTerm> Terms;
    uint16_t Records = 0;
    std::vector<TBtrExtractField> Fields;

    // The descriptor; the first call of a scan ("UC") examines the current record too.
    std::string Descriptor(bool firstCall) const;
    uint16_t ExtractLength() const;
    // The records of a returned buffer of `length` bytes; false when a count or a length does not
    // agree with the data or with this extractor.
    bool ParseResult(std::string_view data, std::vector<TBtrExtractedRecord>& records) const;
};

// A little-endian unsigned value of 1 to 4 bytes, as filter values and records hold them.
std::string BtrLittleEndian(uint32_t value, unsigned width);
uint32_t BtrFromLittleEndian(std::string_view bytes);
