#pragma once
// The posting set of one word: a bit set over message index numbers with a highest index fixed
// when it is made, and its stored form (a 16-byte header and, from three members on, the bytes
// between the lowest and the highest member, run-length encoded when that is shorter).

#include "DbDataRecords.h"
#include "DbIndexBitmap.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

class TSeBitmap : public TDbIndexBitmap {
public:
    explicit TSeBitmap(uint32_t HighestIndex);

    uint32_t HighestIndex() const override { return FHighest; }
    // Bytes of the set: HighestIndex div 8 + 1.
    int32_t ByteSize() const { return static_cast<int32_t>(FHighest / 8 + 1); }

    // EQoException "Bitmap overflow." above the highest index.
    void Include(uint32_t Index) override;
    // Nothing happens above the highest index.
    void Exclude(uint32_t Index);
    bool Contains(uint32_t Index) const;
    int32_t Count() const;
    // The lowest member at or above From; -1 when there is none.
    int64_t NextMember(uint32_t From) const;

    void Clear();
    // Empties the set and gives it a new highest index, keeping its memory for reuse.
    void Reset(uint32_t HighestIndex);
    void SetAll();
    void Invert();
    // Both work over the indexes the two sets share; And clears the rest.
    void And(const TSeBitmap& Other);
    void Or(const TSeBitmap& Other);

    // The header and the stored bytes; Buffer holds at least ByteSize bytes. Index 0 stands for no
    // message and is never stored.
    void SaveTo(TSeBitmapHeader& Header, std::span<uint8_t> Buffer) const;
    // Rebuilds the set from a stored header and the bytes that were read (fewer than the header's
    // StoredLength when the record came back short). EQoException "Bitmap overflow." when LastBit
    // is above the highest index; EQoException for a header or bytes that cannot have been stored.
    void LoadFrom(const TSeBitmapHeader& Header, std::span<const uint8_t> Bytes);
    // Whether a header with that many stored bytes read back can have come from SaveTo. Checked
    // before a set is made for a stored header, so that a corrupt one never sizes the set.
    static bool StoredFormFits(const TSeBitmapHeader& Header, size_t BytesRead);

    // Makes posting bitmaps for the extended reads of the catalog files.
    static TDbIndexBitmapFactory Factory();

private:
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(FWords.data()); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(FWords.data()); }
    // Clears the bits above the highest index in the last word.
    void TrimTail();
    int64_t LastMember() const;

    // Every word outside [FLow, FHigh) is zero, so that work on a large set with few members
    // stays within the words that may hold them.
    void Touch(size_t Low, size_t High) {
        // An empty range is no bound: a set made or cleared for a word whose members lie high
        // would otherwise be worked on from its first word.
        if (FLow >= FHigh) {
            FLow = Low;
            FHigh = High;
            return;
        }
        FLow = std::min(FLow, Low);
        FHigh = std::max(FHigh, High);
    }

    uint32_t FHighest;
    std::vector<uint64_t> FWords;
    size_t FLow = 0, FHigh = 0;
};
