#pragma once
// One key's order of a file's committed records, kept compact: sorted blocks of at most a few
// hundred entries, each block holding its keys in one byte buffer and its other fields in one
// array, so an entry costs its key bytes and 16 bytes instead of a tree node and a string.
//
// 1. Blocks are in entry order, none is empty, and each holds at most the block capacity.
// 2. A place is a block and an index inside it; the end is one past the last block.
// 3. A block that fills up splits in two; a block that fills at the end of the order starts a new
//    one instead, so entries inserted in key order leave full blocks behind them.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

// A place in one key's order.
struct TBtrEntry {
    std::string Key;  // encoded
    uint64_t Seq = 0; // insertion order among duplicates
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

class TBtrFlatIndex {
public:
    struct TPlace {
        size_t Block = 0;
        size_t Index = 0;
        bool operator==(const TPlace& o) const { return Block == o.Block && Index == o.Index; }
        bool operator!=(const TPlace& o) const { return !(*this == o); }
    };

    explicit TBtrFlatIndex(size_t blockCapacity = 256);

    size_t Size() const { return FSize; }
    // False when an equal entry is already there.
    bool Insert(const TBtrEntry& e);
    // False when no equal entry is there.
    bool Erase(const TBtrEntry& e);

    TPlace Begin() const { return {}; }
    TPlace End() const { return {FBlocks.size(), 0}; }
    // The first place whose entry is not less than / greater than the probe.
    TPlace LowerBound(const TBtrEntry& probe) const;
    TPlace UpperBound(const TBtrEntry& probe) const;
    TPlace Next(TPlace p) const;
    TPlace Previous(TPlace p) const;
    uint32_t PosAt(TPlace p) const { return FBlocks[p.Block].Items[p.Index].Pos; }
    void EntryAt(TPlace p, TBtrEntry& out) const;

private:
    struct TItem {
        uint32_t End = 0;  // where the key ends in the block's buffer
        uint32_t Pos = 0;
        uint64_t Seq = 0;
    };
    struct TBlock {
        std::string Keys;
        std::vector<TItem> Items;
        std::string_view KeyAt(size_t i) const;
    };

    // Negative, zero or positive as the entry at i of the block is less than, equal to or greater
    // than the probe.
    static int Compare(const TBlock& b, size_t i, const TBtrEntry& probe);
    // Within the block: the first index whose entry is not less than (upper: greater than) the probe.
    static size_t Bound(const TBlock& b, const TBtrEntry& probe, bool upper);
    TPlace Find(const TBtrEntry& probe, bool upper) const;
    void Split(size_t block, size_t at);
    void MergeIfSmall(size_t block);

    size_t FCapacity;
    size_t FSize = 0;
    std::vector<TBlock> FBlocks;
};

}  // namespace Btr
