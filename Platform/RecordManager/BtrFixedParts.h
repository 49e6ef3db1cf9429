#pragma once
// The committed records of one file as memory holds them: by position, each record's fixed part,
// the length of its variable part and its insertion orders among duplicates (one per key when a
// key of the file takes duplicates, none otherwise). Records sit in slots of one size, in chunks
// that never move, so a fixed part stays where it is until its record changes or goes; a page
// table leads from a position to its slot, and slots of deleted records are used again.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Btr {

class TBtrFixedParts {
public:
    TBtrFixedParts(size_t fixedLength, size_t seqCount);

    size_t Size() const { return FSize; }
    bool Has(uint32_t pos) const { return SlotOf(pos) != 0; }
    // nullptr when no record is at the position.
    const char* Fixed(uint32_t pos) const;
    uint32_t VarLength(uint32_t pos) const;
    uint64_t Seq(uint32_t pos, size_t key) const;
    std::vector<uint64_t> Seqs(uint32_t pos) const;

    // Sets the record at the position; seqs holds the file's orders (missing ones are zero).
    void Put(uint32_t pos, std::string_view fixed, uint32_t varLength, const std::vector<uint64_t>& seqs);
    void Erase(uint32_t pos);

    // Calls proc(pos) for every record, in position order.
    template <class TProc>
    void ForEach(TProc&& proc) const {
        for (size_t page = 0; page < FPages.size(); ++page) {
            if (!FPages[page]) continue;
            for (uint32_t i = 0; i < kPageSize; ++i)
                if (FPages[page][i]) proc(uint32_t(page * kPageSize + i));
        }
    }

private:
    static constexpr uint32_t kPageBits = 12;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    static constexpr uint32_t kChunkSlots = 256;

    // The slot number plus one, or zero when no record is at the position.
    uint32_t SlotOf(uint32_t pos) const;
    char* SlotData(uint32_t slot) const;

    size_t FFixedLength;
    size_t FSeqCount;
    size_t FStride;
    size_t FSize = 0;
    std::vector<std::unique_ptr<uint32_t[]>> FPages;
    std::vector<std::unique_ptr<char[]>> FChunks;
    uint32_t FSlots = 0;           // slots ever handed out
    std::vector<uint32_t> FFree;   // slots of deleted records
};

}  // namespace Btr
