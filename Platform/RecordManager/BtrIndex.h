#pragma once
// A record's place in one key's order: the encoded key, the record's insertion order among
// duplicates and its position. Committed entries live in the file's store; a transaction's own
// entries stay in memory in a TBtrIndex until commit.

#include "BtrKeys.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Btr {

struct TBtrEntry {
    std::string Key;   // encoded
    uint64_t Seq = 0;  // insertion order among duplicates
    uint32_t Pos = 0;
};

struct TBtrEntryLess {
    bool operator()(const TBtrEntry& a, const TBtrEntry& b) const {
        int c = a.Key.compare(b.Key);
        if (c != 0) return c < 0;
        if (a.Seq != b.Seq) return a.Seq < b.Seq;
        return a.Pos < b.Pos;
    }
};

// The order of a transaction's own changes, which stay few.
using TBtrIndex = std::set<TBtrEntry, TBtrEntryLess>;

// A record's insertion order in key number `key` (0 in a key without duplicates).
inline uint64_t EntrySeq(const TBtrFileSpec& spec, size_t key, const std::vector<uint64_t>& seqs) {
    return spec.Keys[key].Duplicates && key < seqs.size() ? seqs[key] : 0;
}

// The entry of a record (its whole image or its fixed part) in key number `key`; false when the
// record stays out of that key. seqs holds the record's insertion orders (empty: no duplicate keys).
bool RecordEntry(const TBtrFileSpec& spec, size_t key, const char* record, const std::vector<uint64_t>& seqs,
                 uint32_t pos, TBtrEntry& out);

}  // namespace Btr
