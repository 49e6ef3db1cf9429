#pragma once
// File and key specifications of a record-manager file, and the byte forms of its keys: the value
// a caller sees (segments side by side as they lie in the record) and the encoded form whose plain
// byte order is the key's order.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

struct TBtrSegment {
    uint16_t Offset = 0;  // from the start of the record
    uint16_t Length = 0;
    uint16_t Flags = 0;
    uint8_t Type = 0;  // extended type
    uint8_t NullValue = 0;
};

struct TBtrKey {
    std::vector<TBtrSegment> Segments;
    uint16_t Length = 0;  // of the whole value
    bool Duplicates = false;
    bool Modifiable = false;
    bool NullKey = false;  // all segments null: the record stays out of this key
    int AutoSegment = -1;  // the autoincrement segment, if any
    // Of a unique key: another unique key whose bytes all lie in this key's segments, so that two
    // records equal in this key are equal in that one too; -1 when none.
    int UniqueWithin = -1;
};

struct TBtrFileSpec {
    uint16_t RecordLength = 0;
    uint16_t PageSize = 0;
    uint16_t FileFlags = 0;
    std::vector<TBtrKey> Keys;  // by key number
    std::string Raw;            // the create buffer as given

    bool Variable() const;
    bool HasDuplicateKeys() const;
    // Parses a create buffer; returns an engine status (0 when the file and key layout is sound).
    static int Parse(std::string_view buffer, TBtrFileSpec& out);
};

// The key's value as the caller passes it: the segments' bytes, in segment order.
void KeyValue(const TBtrKey& key, const char* record, std::string& out);
// The encoded form of a key value (not of a record).
void EncodeKey(const TBtrKey& key, const char* value, std::string& out);
// The encoded key of a record.
void EncodeRecordKey(const TBtrKey& key, const char* record, std::string& out);
// Back from the encoded form to the caller's value.
void DecodeKey(const TBtrKey& key, std::string_view encoded, char* value);
// True when the record stays out of the key (null key with every segment null).
bool IsNullKey(const TBtrKey& key, const char* record);

// Little-endian fields, inline: a commit and every read of a record's insertion orders move
// them one by one.
namespace KeysDetail {
template <typename T>
T LittleEndian(T v) {
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) return v;
    else if constexpr (sizeof(T) == 2) return T(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4) return T(__builtin_bswap32(v));
    else return T(__builtin_bswap64(v));
}
template <typename T>
T Get(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return LittleEndian(v);
}
template <typename T>
void Put(void* p, T v) {
    v = LittleEndian(v);
    std::memcpy(p, &v, sizeof v);
}
}  // namespace KeysDetail
inline uint16_t GetU16(const void* p) { return KeysDetail::Get<uint16_t>(p); }
inline uint32_t GetU32(const void* p) { return KeysDetail::Get<uint32_t>(p); }
inline uint64_t GetU64(const void* p) { return KeysDetail::Get<uint64_t>(p); }
inline void PutU16(void* p, uint16_t v) { KeysDetail::Put(p, v); }
inline void PutU32(void* p, uint32_t v) { KeysDetail::Put(p, v); }
inline void PutU64(void* p, uint64_t v) { KeysDetail::Put(p, v); }
// A signed little-endian integer of 1, 2, 4 or 8 bytes.
int64_t GetInt(const void* p, unsigned length);
void PutInt(void* p, unsigned length, int64_t v);

// 16 random bytes that name one thing apart from any other: a table file, a run of the journal.
std::string RandomId();

}  // namespace Btr
