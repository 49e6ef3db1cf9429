// The encoded form of keys: its byte order is the order of the values, and it decodes back.

#include "BtrCall.h"
#include "BtrKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

Btr::TBtrSegment Segment(uint8_t type, uint16_t length, uint16_t offset = 0) {
    Btr::TBtrSegment seg;
    seg.Type = type;
    seg.Length = length;
    seg.Offset = offset;
    return seg;
}

Btr::TBtrKey KeyOf(std::vector<Btr::TBtrSegment> segments) {
    Btr::TBtrKey key;
    for (const Btr::TBtrSegment& seg : segments) key.Length = uint16_t(key.Length + seg.Length);
    key.Segments = std::move(segments);
    return key;
}

// A little-endian field of the given length holding v.
std::string Field(int64_t v, unsigned length) {
    std::string out(length, '\0');
    for (unsigned i = 0; i < length; ++i) out[i] = char(uint64_t(v) >> (8 * i));
    return out;
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(KeyEncodingTest, NumbersSortByValueAndDecodeBack) {
    struct TCase {
        uint8_t Type;
        unsigned Length;
    };
    const TCase cases[] = {
        {BTR_TYPE_UNSIGNED_BINARY, 1}, {BTR_TYPE_UNSIGNED_BINARY, 2}, {BTR_TYPE_UNSIGNED_BINARY, 3},
        {BTR_TYPE_UNSIGNED_BINARY, 4}, {BTR_TYPE_UNSIGNED_BINARY, 6}, {BTR_TYPE_UNSIGNED_BINARY, 8},
        {BTR_TYPE_INTEGER, 1},         {BTR_TYPE_INTEGER, 2},         {BTR_TYPE_INTEGER, 4},
        {BTR_TYPE_INTEGER, 8},         {BTR_TYPE_AUTOINCREMENT, 4},
    };
    std::mt19937_64 random(7);
    for (const TCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.Type) + ", length " + std::to_string(c.Length));
        const bool isSigned = c.Type != BTR_TYPE_UNSIGNED_BINARY;
        const unsigned bits = 8 * c.Length;
        // Values of the field's range: its ends, the neighbours of zero and random ones.
        std::vector<int64_t> values;
        const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
        for (uint64_t raw : {uint64_t(0), uint64_t(1), mask, mask - 1, mask >> 1, (mask >> 1) + 1})
            values.push_back(int64_t(raw));
        for (int i = 0; i < 40; ++i) values.push_back(int64_t(random() & mask));
        // Each value as the field holds it, read back as a number of the field's kind.
        auto number = [&](int64_t raw) -> long double {
            const uint64_t u = uint64_t(raw) & mask;
            if (!isSigned) return static_cast<long double>(u);
            const bool negative = bits < 64 ? (u >> (bits - 1)) & 1 : raw < 0;
            return negative ? -static_cast<long double>((~u & mask) + 1) : static_cast<long double>(u);
        };
        const Btr::TBtrKey key = KeyOf({Segment(c.Type, uint16_t(c.Length))});
        std::vector<std::string> encoded;
        for (int64_t v : values) {
            const std::string field = Field(v, c.Length);
            std::string e;
            Btr::EncodeKey(key, field.data(), e);
            ASSERT_EQ(c.Length, e.size());
            std::string back(c.Length, '\x55');
            Btr::DecodeKey(key, e, back.data());
            EXPECT_EQ(field, back);
            encoded.push_back(e);
        }
        for (size_t a = 0; a < values.size(); ++a)
            for (size_t b = 0; b < values.size(); ++b) {
                const long double x = number(values[a]), y = number(values[b]);
                ASSERT_EQ((x > y) - (x < y), Sign(encoded[a].compare(encoded[b])))
                    << "values " << values[a] << " and " << values[b];
            }
    }
}

TEST(KeyEncodingTest, RecordKeysTakeSegmentsFromTheirOffsetsIntoAReusedBuffer) {
    // A record of 16 bytes: a 4-byte unsigned at 8, a 3-byte string at 1, a 2-byte integer at 13.
    char record[16];
    for (int i = 0; i < 16; ++i) record[i] = char(0x10 + i);
    const Btr::TBtrKey key = KeyOf(
        {Segment(BTR_TYPE_UNSIGNED_BINARY, 4, 8), Segment(BTR_TYPE_STRING, 3, 1), Segment(BTR_TYPE_INTEGER, 2, 13)});
    const std::string expected = {'\x1b', '\x1a', '\x19', '\x18', '\x11', '\x12', '\x13', char(0x1e ^ 0x80), '\x1d'};
    // The buffer held a longer key, then a shorter one: it ends up holding this key alone.
    for (const std::string& before : {std::string(40, 'x'), std::string(), std::string(3, 'y')}) {
        std::string out = before;
        Btr::EncodeRecordKey(key, record, out);
        EXPECT_EQ(expected, out);
    }
    // The caller's value is the segments side by side, and encodes the same.
    std::string value, fromValue;
    Btr::KeyValue(key, record, value);
    Btr::EncodeKey(key, value.data(), fromValue);
    EXPECT_EQ(expected, fromValue);
    std::string decoded(value.size(), '\0');
    Btr::DecodeKey(key, expected, decoded.data());
    EXPECT_EQ(value, decoded);
}
