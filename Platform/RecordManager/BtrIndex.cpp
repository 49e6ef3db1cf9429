#include "BtrIndex.h"

namespace Btr {

std::string_view TBtrFlatIndex::TBlock::KeyAt(size_t i) const {
    const uint32_t start = i == 0 ? 0 : Items[i - 1].End;
    return std::string_view(Keys).substr(start, Items[i].End - start);
}

TBtrFlatIndex::TBtrFlatIndex(size_t blockCapacity) : FCapacity(blockCapacity < 2 ? 2 : blockCapacity) {}

int TBtrFlatIndex::Compare(const TBlock& b, size_t i, const TBtrEntry& probe) {
    int c = b.KeyAt(i).compare(probe.Key);
    if (c != 0) return c;
    const TItem& item = b.Items[i];
    if (item.Seq != probe.Seq) return item.Seq < probe.Seq ? -1 : 1;
    if (item.Pos != probe.Pos) return item.Pos < probe.Pos ? -1 : 1;
    return 0;
}

size_t TBtrFlatIndex::Bound(const TBlock& b, const TBtrEntry& probe, bool upper) {
    size_t lo = 0, hi = b.Items.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = Compare(b, mid, probe);
        if (upper ? c <= 0 : c < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

TBtrFlatIndex::TPlace TBtrFlatIndex::Find(const TBtrEntry& probe, bool upper) const {
    // The first block whose last entry lies at or after the bound.
    size_t lo = 0, hi = FBlocks.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const TBlock& b = FBlocks[mid];
        const int c = Compare(b, b.Items.size() - 1, probe);
        if (upper ? c <= 0 : c < 0) lo = mid + 1;
        else hi = mid;
    }
    if (lo == FBlocks.size()) return End();
    return {lo, Bound(FBlocks[lo], probe, upper)};
}

TBtrFlatIndex::TPlace TBtrFlatIndex::LowerBound(const TBtrEntry& probe) const { return Find(probe, false); }

TBtrFlatIndex::TPlace TBtrFlatIndex::UpperBound(const TBtrEntry& probe) const { return Find(probe, true); }

TBtrFlatIndex::TPlace TBtrFlatIndex::Next(TPlace p) const {
    if (++p.Index < FBlocks[p.Block].Items.size()) return p;
    return {p.Block + 1, 0};
}

TBtrFlatIndex::TPlace TBtrFlatIndex::Previous(TPlace p) const {
    if (p.Index > 0) return {p.Block, p.Index - 1};
    return {p.Block - 1, FBlocks[p.Block - 1].Items.size() - 1};
}

void TBtrFlatIndex::EntryAt(TPlace p, TBtrEntry& out) const {
    const TBlock& b = FBlocks[p.Block];
    out.Key.assign(b.KeyAt(p.Index));
    out.Seq = b.Items[p.Index].Seq;
    out.Pos = b.Items[p.Index].Pos;
}

void TBtrFlatIndex::Split(size_t block, size_t at) {
    FBlocks.insert(FBlocks.begin() + std::ptrdiff_t(block) + 1, TBlock{});
    TBlock& left = FBlocks[block];
    TBlock& right = FBlocks[block + 1];
    const uint32_t start = at == 0 ? 0 : left.Items[at - 1].End;
    right.Keys.assign(left.Keys, start);
    right.Items.assign(left.Items.begin() + std::ptrdiff_t(at), left.Items.end());
    for (TItem& item : right.Items) item.End -= start;
    left.Keys.resize(start);
    left.Items.resize(at);
}

bool TBtrFlatIndex::Insert(const TBtrEntry& e) {
    TPlace p = LowerBound(e);
    if (p == End()) {
        if (FBlocks.empty()) FBlocks.emplace_back();
        p.Block = FBlocks.size() - 1;
        p.Index = FBlocks[p.Block].Items.size();
    } else if (Compare(FBlocks[p.Block], p.Index, e) == 0) {
        return false;
    }
    const size_t count = FBlocks[p.Block].Items.size();
    if (count >= FCapacity) {
        const bool atEnd = p.Block + 1 == FBlocks.size() && p.Index == count;
        const size_t at = atEnd ? count : count / 2;
        Split(p.Block, at);
        if (p.Index >= at) {
            p.Block += 1;
            p.Index -= at;
        }
    }
    TBlock& b = FBlocks[p.Block];
    const uint32_t start = p.Index == 0 ? 0 : b.Items[p.Index - 1].End;
    const uint32_t length = uint32_t(e.Key.size());
    b.Keys.insert(start, e.Key);
    b.Items.insert(b.Items.begin() + std::ptrdiff_t(p.Index), TItem{start + length, e.Pos, e.Seq});
    for (size_t i = p.Index + 1; i < b.Items.size(); ++i) b.Items[i].End += length;
    ++FSize;
    return true;
}

void TBtrFlatIndex::MergeIfSmall(size_t block) {
    auto merge = [this](size_t into) {
        TBlock& left = FBlocks[into];
        TBlock& right = FBlocks[into + 1];
        const uint32_t base = uint32_t(left.Keys.size());
        left.Keys += right.Keys;
        for (TItem item : right.Items) {
            item.End += base;
            left.Items.push_back(item);
        }
        FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(into) + 1);
    };
    const size_t count = FBlocks[block].Items.size();
    if (count * 4 >= FCapacity) return;
    if (block + 1 < FBlocks.size() && (count + FBlocks[block + 1].Items.size()) * 2 <= FCapacity) merge(block);
    else if (block > 0 && (count + FBlocks[block - 1].Items.size()) * 2 <= FCapacity) merge(block - 1);
}

bool TBtrFlatIndex::Erase(const TBtrEntry& e) {
    const TPlace p = LowerBound(e);
    if (p == End() || Compare(FBlocks[p.Block], p.Index, e) != 0) return false;
    TBlock& b = FBlocks[p.Block];
    const uint32_t start = p.Index == 0 ? 0 : b.Items[p.Index - 1].End;
    const uint32_t length = b.Items[p.Index].End - start;
    b.Keys.erase(start, length);
    b.Items.erase(b.Items.begin() + std::ptrdiff_t(p.Index));
    for (size_t i = p.Index; i < b.Items.size(); ++i) b.Items[i].End -= length;
    --FSize;
    if (b.Items.empty()) FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(p.Block));
    else MergeIfSmall(p.Block);
    return true;
}

}  // namespace Btr
