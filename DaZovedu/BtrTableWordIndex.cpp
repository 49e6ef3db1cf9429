/*
 * Stores and finds the words of the index by a fixed 24-byte key. MakeWordKey folds a long word
 * into that key, so its characters beyond the 10th sit behind the fixed bytes and are fetched
 * separately: LoadFixed restores what the key holds, and Read adds the rest. StoreFixed, Insert
 * and RecordSize work out key and tail length again from Word, which must therefore be complete.
 * ListWords scans the keys from a prefix onwards and then reads the long words back one by one.
 */
#include "BtrTableWordIndex.h"

#include "BtrStatus.h"
#include "JubCrc32.h"
#include "JubUtils.h"

#include "RtlException.h"

#include <cstring>

namespace {

using F = TDbFieldType;

constexpr size_t kWholeWord = 12;
constexpr size_t kKeyedChars = 10;
constexpr uint16_t kTailLengthOffset = 27;
constexpr uint16_t kHeaderOffset = 28;
constexpr int kInvalidRecordAddress = 43;

constexpr std::array<TDbField<TDbDataWordIndex>, 2> kWordIndexFields{{
    {24, 1, F::Byte, &TDbDataWordIndex::WordKind},
    {25, 1, F::Byte, &TDbDataWordIndex::WordFlags},
}};
static_assert(DbCheckLayout(kWordIndexFields, 44));

constexpr TDbKeySegment kWordIndexKeys[] = {
    {KeyWordIndex, 0, 0, 24, BtrSegString, 0x10},
    {KeyWordIndex, 0, 24, 1, BtrSegString, 0x00},
};

// 2 + 300 * (6 + 25): the record count, then per record 6 bytes ahead of the 25 that ListWords
// extracts. It has to change along with kListScanRecords or the extracted fields.
constexpr uint16_t kListScanBuffer = 9302;
constexpr uint16_t kListScanRecords = 300;
constexpr size_t kListCapacity = 1000;

void PutChars(uint8_t* out, std::u16string_view chars) {
    std::string bytes = DbWideSlot(std::u16string(chars));
    std::memcpy(out, bytes.data(), bytes.size());
}

// The word as the key holds it: up to 12 characters, or the first 10 of a longer word.
std::u16string WordOfKey(const uint8_t* key, uint8_t tailLength) {
    // In the key of a long word bytes 20 to 23 are the CRC and must not be decoded as characters.
    size_t chars = tailLength == 0 ? kWholeWord : kKeyedChars;
    std::u16string word = DbWideFromSlot(std::string_view(reinterpret_cast<const char*>(key), 2 * chars));
    // A word of exactly 12 characters has no zero to find; the minimum then keeps its full size.
    if (tailLength == 0) word.resize(std::min(word.size(), word.find(u'\0')));
    return word;
}

}  // namespace

// The zero fill makes equal words give equal keys. A word of 12 characters fills the key and has
// tail length 0. One of 13 keeps 10 characters, puts the CRC of the other 3 into bytes 20 to 23,
// low byte first, and has tail length 3. A long word's tail length is thus at least 3, which
// leaves 0 to mark a short word.
void MakeWordKey(std::u16string_view Word, TDbWordKey& Key, uint8_t& TailLength) {
    Key.fill(0);
    if (Word.size() <= kWholeWord) {
        PutChars(Key.data(), Word);
        TailLength = 0;
        return;
    }
    // Words are at most 40 characters; the tail length must fit its byte.
    if (Word.size() - kKeyedChars > 255) Rtl::RaiseAssertion("Software error.");
    PutChars(Key.data(), Word.substr(0, kKeyedChars));
    uint32_t crc = Crc32(DbWideSlot(std::u16string(Word.substr(kKeyedChars))));
    for (int i = 0; i < 4; ++i) Key[2 * kKeyedChars + i] = static_cast<uint8_t>(crc >> (8 * i));
    TailLength = static_cast<uint8_t>(Word.size() - kKeyedChars);
}

constinit const TBtrFileLayout TBtrTableWordIndex::Layout{DbTableWordIndex, 4096, 0x421,
                                                          HeaderLength,     124,  kWordIndexKeys};

TBtrTableWordIndex::TBtrTableWordIndex() : TBtrRecordTable(Layout, kWordIndexFields) {}

// Works from Word alone and ignores d.TailLength: a long word cut to its first 10 characters would
// be stored under the key of a short word, with tail length 0. Load a record with Read, not
// ReadFixed, before storing it again.
void TBtrTableWordIndex::StoreFixed(const TDbData& data, uint8_t* fixed) const {
    const auto& d = static_cast<const TDbDataWordIndex&>(data);
    TBtrRecordTable::StoreFixed(data, fixed);
    TDbWordKey key;
    uint8_t tail = 0;
    MakeWordKey(d.Word, key, tail);
    std::memcpy(fixed, key.data(), key.size());
    fixed[kTailLengthOffset] = tail;
    const int32_t header[] = {d.Header.BitCount, d.Header.FirstBit, d.Header.LastBit, d.Header.StoredLength};
    for (int i = 0; i < 4; ++i)
        DbLayoutDetail::PutLE(fixed + kHeaderOffset + 4 * i, 4, static_cast<uint32_t>(header[i]));
}

void TBtrTableWordIndex::LoadFixed(const uint8_t* fixed, TDbData& data) const {
    auto& d = static_cast<TDbDataWordIndex&>(data);
    TBtrRecordTable::LoadFixed(fixed, data);
    d.TailLength = fixed[kTailLengthOffset];
    d.Word = WordOfKey(fixed, d.TailLength);
    int32_t* header[] = {&d.Header.BitCount, &d.Header.FirstBit, &d.Header.LastBit, &d.Header.StoredLength};
    for (int i = 0; i < 4; ++i)
        *header[i] = static_cast<int32_t>(DbLayoutDetail::GetLE(fixed + kHeaderOffset + 4 * i, 4));
}

void TBtrTableWordIndex::Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) {
    // The fixed part keeps the table's hold on the record for updates; the tail follows it.
    ReadFixed(data, keyId, lockMode, getKind);
    auto& d = static_cast<TDbDataWordIndex&>(data);
    if (Status != 0 || d.TailLength == 0) return;
    std::string tail(2u * d.TailLength, '\0');
    uint32_t count = 0;
    ReadVariable(tail.data(), 0, count, static_cast<uint32_t>(tail.size()));
    // A tail of another length would give a wrong word, so it becomes an error before Word is
    // extended.
    if (Status == 0 && count != tail.size()) Status = BtrStatusVariableLengthMismatch;
    if (Status != 0) return;
    d.Word += DbWideFromSlot(tail);
    d.VariableLength = static_cast<int32_t>(tail.size());
}

void TBtrTableWordIndex::Insert(TDbData& data, TDbKeyId keyId) {
    auto& d = static_cast<TDbDataWordIndex&>(data);
    ClearStatus();
    KeyNumber = SetKey(keyId);
    TDbWordKey key;
    uint8_t tail = 0;
    MakeWordKey(d.Word, key, tail);
    // A word of 15 characters has a tail of 5, which makes a record of 44 + 10 = 54 bytes with the
    // 11th character at byte 44.
    std::vector<uint8_t> record(HeaderLength + 2u * tail, 0);
    StoreFixed(d, record.data());
    if (tail != 0) PutChars(record.data() + HeaderLength, std::u16string_view(d.Word).substr(10));
    if (keyId != 0) FillKey(d, KeyNumber, KeyBuffer());
    Status = Wrapper->Insert(PositionBlock(), record.data(), EngineKey(KeyNumber), KeyBuffer(),
                             static_cast<uint16_t>(record.size()));
    NoteStatus(Status, BtrGetEqual, true);
    if (Status != 0) return;
    d.TailLength = tail;
    d.HasVariable = true;
    d.VariableLength = 2 * tail;
}

int32_t TBtrTableWordIndex::RecordSize(const TDbData& data) const {
    const auto& d = static_cast<const TDbDataWordIndex&>(data);
    TDbWordKey key;
    uint8_t tail = 0;
    MakeWordKey(d.Word, key, tail);
    return static_cast<int32_t>(HeaderLength + 2u * tail) + d.Header.StoredLength;
}

void TBtrTableWordIndex::ListWords(std::u16string_view Prefix, std::vector<std::u16string>& List) {
    List.clear();
    List.reserve(kListCapacity);
    // Comparing stops at 10 characters because the key of a long word holds its CRC from byte 20
    // on.
    std::u16string prefix = WideLowerCase(Prefix.substr(0, kKeyedChars));
    TDbDataWordIndex start;
    start.Word = prefix;
    ReadFixed(start, KeyWordIndex, BtrLockNone, BtrGetGreaterOrEqual);
    if (EndOrCheck()) {
        List.shrink_to_fit();
        return;
    }

    // Every key from the prefix up to the prefix followed by all ones.
    std::string bound(24, '\xFF');
    // For the prefix "ab" the bound is 61 00 62 00 followed by twenty FF bytes. An empty prefix
    // leaves all 24 at FF, so the whole file is listed.
    std::string prefixBytes = DbWideSlot(prefix);
    bound.replace(0, prefixBytes.size(), prefixBytes);
    TBtrFilter filter;
    filter.MaxReject = 0xFFFF;
    filter.Terms = {{BtrFilterString, 0, BtrCompareLessOrEqual, bound}};
    filter.Records = kListScanRecords;
    // The extract is 25 bytes long: the key, then the tail length, which moves from byte 27 of the
    // record to byte 24 here.
    filter.Fields = {{24, 0}, {1, kTailLengthOffset}};
    // Long words are read back whole once the scan is over, so that the scan keeps its place.
    std::vector<std::pair<size_t, uint32_t>> longWords;
    Scan(filter, kListScanBuffer, true, [&](const std::vector<TBtrExtractedRecord>& records) {
        for (const TBtrExtractedRecord& r : records) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(r.Bytes.data());
            uint8_t tail = bytes[24];
            // The line number stays good because lines are only appended during the scan, and
            // removing lines waits until all long words are read back.
            if (tail != 0) longWords.emplace_back(List.size(), r.Position);
            List.push_back(WordOfKey(bytes, tail));
        }
        return true;
    });
    std::vector<bool> gone(List.size(), false);
    bool anyGone = false;
    for (auto [line, position] : longWords) {
        TDbDataWordIndex word;
        RecordPosition = position;
        Read(word, KeyNone, BtrLockNone, BtrGetDirect);
        // A word deleted by another session since the scan is left out.
        if (Status == kInvalidRecordAddress) {
            gone[line] = anyGone = true;
            continue;
        }
        CheckStatus();
        List[line] = word.Word;
    }
    if (anyGone) {
        size_t kept = 0;
        for (size_t i = 0; i < List.size(); ++i)
            if (!gone[i]) {
                if (kept != i) List[kept] = std::move(List[i]);
                ++kept;
            }
        List.resize(kept);
    }
    List.shrink_to_fit();
}
