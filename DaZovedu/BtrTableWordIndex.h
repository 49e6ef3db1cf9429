#pragma once
// The word index file (Twi.dat): one record per word and kind, keyed by the word key, holding the
// word's posting bitmap. The record has no slot structure: behind the 44 fixed bytes come the
// word's characters beyond the 10th (long words only), then the bitmap's stored bytes.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

inline constexpr TDbKeyId KeyWordIndex{35};

using TDbWordKey = std::array<uint8_t, 24>;

// Words of at most 12 characters stand whole in the key (UTF-16LE, zero-padded); longer ones by
// their first 10 characters and the CRC-32 of the UTF-16LE bytes of the rest. TailLength is the
// number of characters beyond the 10th, 0 for short words.
void MakeWordKey(std::u16string_view Word, TDbWordKey& Key, uint8_t& TailLength);

class TBtrTableWordIndex : public TBtrRecordTable<TDbDataWordIndex> {
public:
    static const TBtrFileLayout Layout;
    static constexpr uint32_t HeaderLength = 44;

    TBtrTableWordIndex();

    // The word, its kind, flags and bitmap header; the bitmap bytes are read with ReadVariable at
    // offset 2 x TailLength.
    void Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) override;
    // The fixed bytes and the word's tail; the bitmap bytes are written after it with the chunk
    // operations.
    void Insert(TDbData& data, TDbKeyId keyId) override;
    // Rewrites the fixed bytes only: the tail and the bitmap bytes behind them stay.
    void Update(TDbData& data, TDbKeyId keyId) override { UpdateFixed(data, keyId); }
    int32_t RecordSize(const TDbData& data) const override;

    // The words that begin with the prefix (lower-cased, at most 10 characters are compared), in
    // key order, one line per word and kind.
    void ListWords(std::u16string_view Prefix, std::vector<std::u16string>& List);

protected:
    void LoadFixed(const uint8_t* fixed, TDbData& data) const override;
    void StoreFixed(const TDbData& data, uint8_t* fixed) const override;
};
