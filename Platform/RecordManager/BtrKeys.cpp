/*
 * Turns a create buffer into a checked key layout, then uses that layout to move keys between
 * their record form and a form that plain byte comparison puts in order. Parsing comes first: the
 * encoders, the decoder and the null test take segment offsets, lengths and types as they stand
 * and check nothing again. Encoding reads either a packed key value or a whole record, and both
 * routes share one per-segment step, so they give equal bytes for equal keys. No state is kept
 * between calls; results go into buffers the caller supplies.
 */
#include "BtrKeys.h"

#include "BtrCall.h"

#include <cstring>
#include <random>

namespace Btr {

// Reads at least one byte, as the sign comes from the top bit of the last. Bytes FE FF with length
// 2 give 0xFFFE, and filling the bits above 16 with ones makes that -2. Length 8 skips the fill:
// it has no bits left to fill, and a shift by 64 would be undefined.
int64_t GetInt(const void* p, unsigned length) {
    auto b = static_cast<const uint8_t*>(p);
    uint64_t v = 0;
    for (unsigned i = 0; i < length; ++i) v |= uint64_t(b[i]) << (8 * i);
    if (length < 8 && (b[length - 1] & 0x80)) v |= ~uint64_t(0) << (8 * length);
    return static_cast<int64_t>(v);
}

// Keeps only the low bytes of the value, so 300 stored in one byte becomes 44.
void PutInt(void* p, unsigned length, int64_t v) {
    auto b = static_cast<uint8_t*>(p);
    for (unsigned i = 0; i < length; ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
}

bool TBtrFileSpec::Variable() const { return (FileFlags & BTR_FILE_VARIABLE) != 0; }

bool TBtrFileSpec::HasDuplicateKeys() const {
    for (const TBtrKey& key : Keys)
        if (key.Duplicates) return true;
    return false;
}

namespace {

bool IsIntegerType(uint8_t type) { return type == BTR_TYPE_INTEGER || type == BTR_TYPE_AUTOINCREMENT; }

}  // namespace

namespace {

// Whether every byte of inner's segments lies in one of outer's. Every segment's encoding is a
// byte order of its own, so records equal in outer's encoded value are equal in inner's.
bool CoversBytes(const TBtrKey& outer, const TBtrKey& inner) {
    for (const TBtrSegment& in : inner.Segments)
        for (unsigned b = in.Offset; b < unsigned(in.Offset) + in.Length; ++b) {
            // Tested byte by byte because one inner segment may be covered by several outer ones
            // together: bytes 4 to 7 are covered by segments 4-5 and 6-7.
            bool covered = false;
            for (const TBtrSegment& out : outer.Segments)
                covered = covered || (b >= out.Offset && b < unsigned(out.Offset) + out.Length);
            if (!covered) return false;
        }
    return true;
}

unsigned KeyBytes(const TBtrKey& key) {
    unsigned n = 0;
    for (const TBtrSegment& seg : key.Segments) n += seg.Length;
    return n;
}

// For each unique key, the smallest other unique key within it (the lower number among keys of
// the same bytes), which has none within it itself.
void FindUniqueWithin(TBtrFileSpec& spec) {
    // With unique keys 0 on bytes 0-7 and 1 and 2 both on bytes 0-3, key 0 gets 1 (2 is no
    // smaller), key 2 gets 1 and key 1 keeps -1. Skipping the higher number among equal keys stops
    // 1 and 2 from naming each other.
    for (size_t a = 0; a < spec.Keys.size(); ++a) {
        TBtrKey& outer = spec.Keys[a];
        if (outer.Duplicates) continue;
        for (size_t b = 0; b < spec.Keys.size(); ++b) {
            const TBtrKey& inner = spec.Keys[b];
            if (b == a || inner.Duplicates || !CoversBytes(outer, inner)) continue;
            if (b > a && CoversBytes(inner, outer)) continue;  // the same bytes: the lower number stands
            const int best = outer.UniqueWithin;
            if (best < 0 || KeyBytes(inner) < KeyBytes(spec.Keys[size_t(best)])) outer.UniqueWithin = int(b);
        }
    }
}

}  // namespace

// Clears the result first and fills its keys only near the end, so after an error status it may
// hold some fields but is no usable layout.
int TBtrFileSpec::Parse(std::string_view buffer, TBtrFileSpec& out) {
    out = TBtrFileSpec();
    if (buffer.size() < sizeof(BTR_FILE_SPEC)) return BTR_ST_DATA_BUFFER_TOO_SHORT;
    const char* p = buffer.data();
    out.RecordLength = GetU16(p);
    out.PageSize = GetU16(p + 2);
    unsigned keyCount = GetU16(p + 4);
    out.FileFlags = GetU16(p + 10);
    if (out.RecordLength < 4) return BTR_ST_INVALID_RECORD_LENGTH;
    if (out.PageSize < 512 || out.PageSize > 4096 || out.PageSize % 512 != 0) return BTR_ST_PAGE_SIZE_ERROR;
    if (keyCount > 119) return BTR_ST_NUMBER_OF_KEYS;

    std::vector<TBtrKey> keys;
    std::vector<int> numbers;
    size_t at = sizeof(BTR_FILE_SPEC);
    for (unsigned k = 0; k < keyCount; ++k) {
        TBtrKey key;
        int number = -1;
        // The buffer holds one key spec per segment, while the count in its header is of keys; a
        // key goes on until a segment without the segmented flag.
        for (;;) {
            if (at + sizeof(BTR_KEY_SPEC) > buffer.size()) return BTR_ST_DATA_BUFFER_TOO_SHORT;
            const char* s = p + at;
            at += sizeof(BTR_KEY_SPEC);
            TBtrSegment seg;
            uint16_t position = GetU16(s);
            seg.Length = GetU16(s + 2);
            seg.Flags = GetU16(s + 4);
            seg.Type = (seg.Flags & BTR_KEY_EXTENDED_TYPE)
                           ? uint8_t(s[10])
                           : uint8_t((seg.Flags & BTR_KEY_BINARY) ? BTR_TYPE_UNSIGNED_BINARY : BTR_TYPE_STRING);
            seg.NullValue = uint8_t(s[11]);
            // The key's number is taken from its first segment; later segments' numbers are
            // ignored.
            if (number < 0) number = uint8_t(s[14]);
            // Positions count from 1. In a record of 100 bytes, position 97 with length 4 just
            // fits (96 + 4), and position 98 is refused.
            if (position < 1 || seg.Length == 0 || position - 1 + seg.Length > out.RecordLength)
                return seg.Length == 0 ? BTR_ST_INVALID_KEY_LENGTH : BTR_ST_INVALID_KEY_POSITION;
            seg.Offset = uint16_t(position - 1);
            if (seg.Type != BTR_TYPE_STRING && seg.Type != BTR_TYPE_INTEGER && seg.Type != BTR_TYPE_UNSIGNED_BINARY &&
                seg.Type != BTR_TYPE_AUTOINCREMENT)
                return BTR_ST_INVALID_KEY_TYPE;
            if (IsIntegerType(seg.Type) && seg.Length != 1 && seg.Length != 2 && seg.Length != 4 && seg.Length != 8)
                return BTR_ST_INVALID_KEY_LENGTH;
            // These flags hold for the whole key and are read from its first segment alone. They
            // must be set before the autoincrement check below, which looks at Duplicates.
            if (key.Segments.empty()) {
                key.Duplicates = (seg.Flags & (BTR_KEY_DUPLICATES | BTR_KEY_REPEATING_DUPLICATES)) != 0;
                key.Modifiable = (seg.Flags & BTR_KEY_MODIFIABLE) != 0;
                key.NullKey = (seg.Flags & BTR_KEY_NULL) != 0;
            }
            if (seg.Type == BTR_TYPE_AUTOINCREMENT) {
                // One autoincrement field per key, standing alone, never with duplicates.
                if (key.AutoSegment >= 0 || key.Duplicates) return BTR_ST_INVALID_KEY_TYPE;
                key.AutoSegment = int(key.Segments.size());
            }
            key.Length = uint16_t(key.Length + seg.Length);
            key.Segments.push_back(seg);
            if (!(seg.Flags & BTR_KEY_SEGMENTED)) break;
        }
        if (key.Length > BTR_MAX_KEY_LENGTH) return BTR_ST_INVALID_KEY_LENGTH;
        // Waits until all segments are read, since others may come before or after the
        // autoincrement one.
        if (key.AutoSegment >= 0 && key.Segments.size() != 1) return BTR_ST_INVALID_KEY_TYPE;
        keys.push_back(std::move(key));
        numbers.push_back(number);
    }
    out.Keys.resize(keys.size());
    if (out.FileFlags & BTR_FILE_KEY_NUMBERS) {
        std::vector<bool> seen(keys.size(), false);
        // Numbers in range and without repeats, as many as there are keys, fill every slot exactly
        // once: keys numbered 2, 0, 1 land in those slots, and a gap is impossible.
        for (size_t i = 0; i < keys.size(); ++i) {
            int n = numbers[i];
            if (n < 0 || size_t(n) >= keys.size() || seen[n]) return BTR_ST_INVALID_KEY_NUMBER;
            seen[n] = true;
            out.Keys[n] = std::move(keys[i]);
        }
    } else {
        out.Keys = std::move(keys);
    }
    // Ends at the last key spec read; bytes of the buffer beyond it are not kept.
    out.Raw.assign(buffer.data(), at);
    // Runs once the keys are in their final places, because UniqueWithin holds key numbers.
    FindUniqueWithin(out);
    return BTR_ST_SUCCESS;
}

void KeyValue(const TBtrKey& key, const char* record, std::string& out) {
    out.clear();
    for (const TBtrSegment& seg : key.Segments) out.append(record + seg.Offset, seg.Length);
}

namespace {

// One word of the record's bytes with its bytes swapped.
template <typename T, typename FSwap>
void SwapWord(const uint8_t* v, uint8_t* d, FSwap swap) {
    // Copied through a local because a field may start at any offset in the record, where a direct
    // word access could be misaligned.
    T x;
    std::memcpy(&x, v, sizeof x);
    x = swap(x);
    std::memcpy(d, &x, sizeof x);
}

// The bytes in reverse order; a swap of the whole word for the usual lengths of numbers.
void Reversed(const uint8_t* v, unsigned length, uint8_t* d) {
    switch (length) {
        case 2: return SwapWord<uint16_t>(v, d, [](uint16_t x) { return __builtin_bswap16(x); });
        case 4: return SwapWord<uint32_t>(v, d, [](uint32_t x) { return __builtin_bswap32(x); });
        case 8: return SwapWord<uint64_t>(v, d, [](uint64_t x) { return __builtin_bswap64(x); });
        default:
            for (unsigned i = 0; i < length; ++i) d[i] = v[length - 1 - i];
    }
}

// Integers go most significant byte first with the sign flipped; unsigned binary most significant
// byte first; strings as they stand.
void EncodeSegment(const TBtrSegment& seg, const uint8_t* v, uint8_t* d) {
    // The 2-byte integers -1 and 1 lie in the record as FF FF and 01 00 and encode to 7F FF and 80
    // 01, so -1 sorts first. Without the sign flip, FF FF would sort after 00 01.
    switch (seg.Type) {
        case BTR_TYPE_INTEGER:
        case BTR_TYPE_AUTOINCREMENT:
            Reversed(v, seg.Length, d);
            d[0] ^= 0x80;
            break;
        case BTR_TYPE_UNSIGNED_BINARY: Reversed(v, seg.Length, d); break;
        default: std::memcpy(d, v, seg.Length);
    }
}

// Sizes the buffer for the whole key at once: a buffer that held a key of the same length is
// written over in place.
uint8_t* KeyBuffer(const TBtrKey& key, std::string& out) {
    size_t n = 0;
    for (const TBtrSegment& seg : key.Segments) n += seg.Length;
    out.resize(n);
    return reinterpret_cast<uint8_t*>(out.data());
}

// Undoes EncodeSegment. After the reversal the sign is in the last byte, so the flip is there: 80
// 01 becomes 01 80, then 01 00.
void DecodeSegment(const TBtrSegment& seg, const uint8_t* e, uint8_t* v) {
    switch (seg.Type) {
        case BTR_TYPE_INTEGER:
        case BTR_TYPE_AUTOINCREMENT:
            Reversed(e, seg.Length, v);
            v[seg.Length - 1] ^= 0x80;
            break;
        case BTR_TYPE_UNSIGNED_BINARY: Reversed(e, seg.Length, v); break;
        default: std::memcpy(v, e, seg.Length);
    }
}

}  // namespace

// The value is packed, so both pointers advance by each segment's length and the record offsets
// play no part. It must not lie in the output string, which is resized before the value is read.
void EncodeKey(const TBtrKey& key, const char* value, std::string& out) {
    uint8_t* d = KeyBuffer(key, out);
    auto v = reinterpret_cast<const uint8_t*>(value);
    for (const TBtrSegment& seg : key.Segments) {
        EncodeSegment(seg, v, d);
        v += seg.Length;
        d += seg.Length;
    }
}

// Gives what KeyValue followed by EncodeKey would, without the copy between: each segment is read
// at its own offset in the record.
void EncodeRecordKey(const TBtrKey& key, const char* record, std::string& out) {
    uint8_t* d = KeyBuffer(key, out);
    auto r = reinterpret_cast<const uint8_t*>(record);
    for (const TBtrSegment& seg : key.Segments) {
        EncodeSegment(seg, r + seg.Offset, d);
        d += seg.Length;
    }
}

// Both buffers must hold the sum of the segment lengths; encoding keeps every segment's length, so
// the two advance together.
void DecodeKey(const TBtrKey& key, std::string_view encoded, char* value) {
    auto e = reinterpret_cast<const uint8_t*>(encoded.data());
    auto v = reinterpret_cast<uint8_t*>(value);
    for (const TBtrSegment& seg : key.Segments) {
        DecodeSegment(seg, e, v);
        e += seg.Length;
        v += seg.Length;
    }
}

bool IsNullKey(const TBtrKey& key, const char* record) {
    if (!key.NullKey) return false;
    // Each segment is compared with its own null byte, and a single differing byte keeps the
    // record in the key.
    for (const TBtrSegment& seg : key.Segments)
        for (unsigned i = 0; i < seg.Length; ++i)
            if (uint8_t(record[seg.Offset + i]) != seg.NullValue) return false;
    return true;
}

std::string RandomId() {
    std::random_device rd;
    std::string id(16, '\0');
    for (size_t i = 0; i < 16; i += 4) PutU32(id.data() + i, rd());
    return id;
}

}  // namespace Btr
