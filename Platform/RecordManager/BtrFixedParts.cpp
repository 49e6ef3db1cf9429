/*
 * Finds a record in two steps: the page table turns a position into a slot number plus one, and
 * the slot number gives a chunk and an offset in it. Put claims a slot for an empty position and
 * otherwise overwrites in place; Erase only frees the slot. Reads of an absent position give null
 * or zeros.
 */
#include "BtrFixedParts.h"

#include <algorithm>
#include <cstring>

namespace Btr {

// A slot: the fixed part, then the variable length (4 bytes), then the orders (8 bytes each).
TBtrFixedParts::TBtrFixedParts(size_t fixedLength, size_t seqCount)
    : FFixedLength(fixedLength), FSeqCount(seqCount), FStride(fixedLength + 4 + 8 * seqCount) {}

// Position 5000 is entry 904 of page 1; a page never written to counts as empty.
uint32_t TBtrFixedParts::SlotOf(uint32_t pos) const {
    const size_t page = pos >> kPageBits;
    if (page >= FPages.size() || !FPages[page]) return 0;
    return FPages[page][pos & (kPageSize - 1)];
}

// Takes the slot number itself, so callers subtract the one first: slot 300 is place 44 of chunk
// 1.
char* TBtrFixedParts::SlotData(uint32_t slot) const {
    return FChunks[slot / kChunkSlots].get() + (slot % kChunkSlots) * FStride;
}

const char* TBtrFixedParts::Fixed(uint32_t pos) const {
    const uint32_t slot = SlotOf(pos);
    return slot ? SlotData(slot - 1) : nullptr;
}

uint32_t TBtrFixedParts::VarLength(uint32_t pos) const {
    const uint32_t slot = SlotOf(pos);
    uint32_t length = 0;
    // Copied bytewise, as the fixed length may leave this number unaligned.
    if (slot) std::memcpy(&length, SlotData(slot - 1) + FFixedLength, 4);
    return length;
}

uint64_t TBtrFixedParts::Seq(uint32_t pos, size_t key) const {
    const uint32_t slot = SlotOf(pos);
    uint64_t seq = 0;
    if (slot && key < FSeqCount) std::memcpy(&seq, SlotData(slot - 1) + FFixedLength + 4 + 8 * key, 8);
    return seq;
}

std::vector<uint64_t> TBtrFixedParts::Seqs(uint32_t pos) const {
    std::vector<uint64_t> seqs(FSeqCount);
    const uint32_t slot = SlotOf(pos);
    if (slot && FSeqCount) std::memcpy(seqs.data(), SlotData(slot - 1) + FFixedLength + 4, 8 * FSeqCount);
    return seqs;
}

void TBtrFixedParts::Put(uint32_t pos, std::string_view fixed, uint32_t varLength,
                         const std::vector<uint64_t>& seqs) {
    const size_t page = pos >> kPageBits;
    if (page >= FPages.size()) FPages.resize(page + 1);
    if (!FPages[page]) FPages[page] = std::make_unique<uint32_t[]>(kPageSize);  // zeroed
    uint32_t& entry = FPages[page][pos & (kPageSize - 1)];
    if (!entry) {
        uint32_t slot;
        if (!FFree.empty()) {
            slot = FFree.back();
            FFree.pop_back();
        } else {
            slot = FSlots++;
            // Slots are numbered without gaps, so slot 256 is the first to need a second chunk.
            if (slot / kChunkSlots == FChunks.size())
                FChunks.push_back(std::make_unique<char[]>(kChunkSlots * FStride));
        }
        entry = slot + 1;
        ++FSize;
    }
    char* data = SlotData(entry - 1);
    const size_t n = std::min(fixed.size(), FFixedLength);
    std::memcpy(data, fixed.data(), n);
    // A reused slot still holds the deleted record's bytes, so whatever the caller leaves short is
    // zeroed, here and in the orders.
    std::memset(data + n, 0, FFixedLength - n);
    std::memcpy(data + FFixedLength, &varLength, 4);
    char* orders = data + FFixedLength + 4;
    const size_t given = std::min(seqs.size(), FSeqCount);
    if (given) std::memcpy(orders, seqs.data(), 8 * given);
    std::memset(orders + 8 * given, 0, 8 * (FSeqCount - given));
}

void TBtrFixedParts::Erase(uint32_t pos) {
    const size_t page = pos >> kPageBits;
    if (page >= FPages.size() || !FPages[page]) return;
    uint32_t& entry = FPages[page][pos & (kPageSize - 1)];
    if (!entry) return;
    FFree.push_back(entry - 1);
    entry = 0;
    --FSize;
}

}  // namespace Btr
