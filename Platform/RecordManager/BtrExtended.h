#pragma once
// The descriptor of Get Next / Get Previous Extended: a filter of terms over fields of the record
// and an extractor that says which bytes of each accepted record come back.

#include "BtrKeys.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

struct TBtrFilterTerm {
    uint8_t Type = 0;
    uint16_t Length = 0;
    uint16_t Offset = 0;
    uint8_t Comparison = 0;
    uint8_t Connector = 0;
    std::string Value;
};

struct TBtrExtractField {
    uint16_t Length = 0;
    uint16_t Offset = 0;
};

struct TBtrExtended {
    bool IncludeCurrent = false;  // "UC": the scan starts with the current record
    uint16_t MaxReject = 0;       // 0: no limit
    std::vector<TBtrFilterTerm> Terms;
    uint16_t Records = 0;
    std::vector<TBtrExtractField> Fields;
    uint32_t ExtractLength = 0;  // bytes extracted from one record

    // Reads a descriptor that declares its own length within the buffer; every field must lie
    // within the fixed part. Returns an engine status.
    static int Parse(std::string_view buffer, uint16_t recordLength, TBtrExtended& out);
    bool Matches(const char* record) const;
    void Extract(const char* record, char* out) const;
    // The equality term of an all-AND filter on the key's leading segment, or -1.
    int RangeTerm(const TBtrKey& key) const;
};

}  // namespace Btr
