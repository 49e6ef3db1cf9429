/*
 * Saves, loads and combines sets of small integers and checks both the members and the exact
 * stored form. Save yields a header and bytes, RoundTrip loads them into another set, and Members
 * walks the result. Up to two members fit in the header; more are stored as the bytes from the
 * first to the last member, run-length encoded if that saves at least two bytes and raw otherwise.
 * Index 0 is not stored. The last test replays random steps on one reused set beside a std::set
 * model.
 */
#include "SeBitmap.h"

#include "QoExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct TSaved {
    TSeBitmapHeader Header;
    std::vector<uint8_t> Bytes;
};

// The buffer has room for every byte of the set. SaveTo fills in StoredLength, so the cut to the
// used bytes must come after it; a set of two members leaves Bytes empty.
TSaved Save(const TSeBitmap& bitmap) {
    TSaved saved;
    std::vector<uint8_t> buffer(static_cast<size_t>(bitmap.ByteSize()));
    bitmap.SaveTo(saved.Header, buffer);
    saved.Bytes.assign(buffer.begin(), buffer.begin() + saved.Header.StoredLength);
    return saved;
}

// The loop index is 64 bits wide so that the -1 at the end differs from every uint32_t index.
// NextMember may return the index it starts from, so the walk has to go on from i + 1.
std::set<uint32_t> Members(const TSeBitmap& bitmap) {
    std::set<uint32_t> members;
    for (int64_t i = bitmap.NextMember(0); i >= 0; i = bitmap.NextMember(static_cast<uint32_t>(i) + 1))
        members.insert(static_cast<uint32_t>(i));
    return members;
}

// A set whose bytes from byte `firstByte` on are `bytes`.
TSeBitmap FromBytes(size_t firstByte, const std::vector<uint8_t>& bytes) {
    // One byte more than needed, so clear bits follow the given ones: four bytes from byte 2 give
    // a highest index of 55, while their bits end at 47. Bit 0 is the lowest index of its byte, so
    // 0xAA at byte 2 means 17, 19, 21 and 23.
    TSeBitmap bitmap(static_cast<uint32_t>((firstByte + bytes.size()) * 8 + 7));
    for (size_t b = 0; b < bytes.size(); ++b)
        for (int bit = 0; bit < 8; ++bit)
            if (bytes[b] >> bit & 1) bitmap.Include(static_cast<uint32_t>((firstByte + b) * 8 + bit));
    return bitmap;
}

std::set<uint32_t> RoundTrip(const TSeBitmap& bitmap) {
    TSaved saved = Save(bitmap);
    TSeBitmap loaded(bitmap.HighestIndex());
    loaded.Include(1);  // loading replaces what was there
    loaded.LoadFrom(saved.Header, saved.Bytes);
    return Members(loaded);
}

void ExpectHeader(const TSeBitmapHeader& h, int32_t count, int32_t first, int32_t last, int32_t stored) {
    EXPECT_EQ(h.BitCount, count);
    EXPECT_EQ(h.FirstBit, first);
    EXPECT_EQ(h.LastBit, last);
    EXPECT_EQ(h.StoredLength, stored);
}

TEST(SeBitmapTest, UpToTwoMembersLiveInTheHeaderAlone) {
    struct Case {
        std::vector<uint32_t> members;
        TSeBitmapHeader header;
    } cases[] = {
        {{}, {0, 0, 0, 0}},        {{5}, {1, 5, 5, 0}},
        {{3, 9}, {2, 3, 9, 0}},    {{0, 5}, {1, 5, 5, 0}},  // index 0 stands for no message
        {{200}, {1, 200, 200, 0}},
    };
    for (const Case& c : cases) {
        TSeBitmap bitmap(200);
        for (uint32_t m : c.members) bitmap.Include(m);
        TSaved saved = Save(bitmap);
        SCOPED_TRACE(testing::PrintToString(c.members));
        ExpectHeader(saved.Header, c.header.BitCount, c.header.FirstBit, c.header.LastBit, c.header.StoredLength);
        std::set<uint32_t> expected(c.members.begin(), c.members.end());
        expected.erase(0);
        EXPECT_EQ(RoundTrip(bitmap), expected);
    }
}

TEST(SeBitmapTest, StoresRunsWhenShorterAndRawBytesOtherwise) {
    // A control byte of 0x80 + n repeats the next byte n times, and one below 0x80 announces that
    // many literal bytes: 0x8A 0x05 is ten fives, 0x02 0x01 0x02 the two bytes 1 and 2. The "no
    // gain" bytes would become 0x01 0x01 0x84 0x02 0x01 0x03, six for six, so they stay raw.
    struct Case {
        const char* name;
        size_t firstByte;
        std::vector<uint8_t> bytes;
        bool raw;
        std::vector<uint8_t> stored;  // the encoded bytes (raw: the bytes themselves)
    } cases[] = {
        {"four equal bytes", 2, {0xAA, 0xAA, 0xAA, 0xAA}, false, {0x84, 0xAA}},
        // Encoding three bytes to two would reach the length minus one.
        {"three equal bytes", 2, {0xAA, 0xAA, 0xAA}, true, {0xAA, 0xAA, 0xAA}},
        {"a run ends at 127", 1, std::vector<uint8_t>(130, 0xFF), false, {0xFF, 0xFF, 0x83, 0xFF}},
        {"literal then run",
         1,
         {0x01, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05},
         false,
         {0x01, 0x01, 0x8A, 0x05}},
        {"run then literals",
         1,
         {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x01, 0x02},
         false,
         {0x86, 0x07, 0x02, 0x01, 0x02}},
        {"no gain", 1, {0x01, 0x02, 0x02, 0x02, 0x02, 0x03}, true, {0x01, 0x02, 0x02, 0x02, 0x02, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSeBitmap bitmap = FromBytes(c.firstByte, c.bytes);
        TSaved saved = Save(bitmap);
        int64_t first = bitmap.NextMember(0);
        // Raw form is marked by negating the first index: three 0xAA bytes from byte 2 start at
        // member 17 and store -17. This works only for a first member above 0, as zero has no
        // sign.
        EXPECT_EQ(saved.Header.FirstBit, c.raw ? -first : first);
        EXPECT_EQ(saved.Header.BitCount, bitmap.Count());
        EXPECT_EQ(saved.Bytes, c.stored);
        EXPECT_EQ(RoundTrip(bitmap), Members(bitmap));
    }
}

TEST(SeBitmapTest, LongRunsAndLongLiteralsRoundTrip) {
    // A thousand consecutive members are a handful of run blocks.
    TSeBitmap block(5000);
    // Members 1000 to 1999 fill bytes 125 to 249 completely, which is one run of 125 bytes: 0x80 +
    // 125 is 0xFD, followed by the value 0xFF.
    for (uint32_t i = 1000; i <= 1999; ++i) block.Include(i);
    TSaved saved = Save(block);
    ExpectHeader(saved.Header, 1000, 1000, 1999, 2);
    EXPECT_EQ(saved.Bytes, (std::vector<uint8_t>{0xFD, 0xFF}));
    EXPECT_EQ(RoundTrip(block), Members(block));

    // Bytes that never repeat are stored raw; literal blocks would be longer.
    std::vector<uint8_t> bytes(300);
    // Values go from 1 to 251 and start again, so no two neighbours are equal and neither end is
    // zero, which would shorten the stored range. Literal blocks of 127, 127 and 46 would take 303
    // bytes against 300.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251 + 1);
    TSeBitmap distinct = FromBytes(3, bytes);
    saved = Save(distinct);
    EXPECT_LT(saved.Header.FirstBit, 0);
    EXPECT_EQ(saved.Header.StoredLength, 300);
    EXPECT_EQ(RoundTrip(distinct), Members(distinct));

    // Mixed long literal stretches and runs: more than 127 literals in a row split into blocks.
    std::vector<uint8_t> mixed;
    for (int round = 0; round < 3; ++round) {
        // Steps of 7 keep neighbours different, so a stretch of 200 needs at least two literal
        // blocks, while 400 zero bytes shrink to four runs. The zeros after the last stretch lie
        // behind the last member and are not stored.
        for (int i = 0; i < 200; ++i) mixed.push_back(static_cast<uint8_t>(i * 7 + round + 1));
        mixed.insert(mixed.end(), 400, 0);
    }
    TSeBitmap sparse = FromBytes(1, mixed);
    saved = Save(sparse);
    EXPECT_GT(saved.Header.FirstBit, 0);
    EXPECT_LT(saved.Header.StoredLength, static_cast<int32_t>(mixed.size()));
    EXPECT_EQ(RoundTrip(sparse), Members(sparse));
}

TEST(SeBitmapTest, LoadingChecksTheStoredForm) {
    TSeBitmap bitmap(100);
    try {
        bitmap.LoadFrom({1, 101, 101, 0}, {});
        FAIL() << "no overflow";
    } catch (const EQoException& e) {
        EXPECT_STREQ(e.what(), "Bitmap overflow.");
    }

    // First 8 and last 30 span bytes 1 to 3, so the raw form must bring three bytes, and a run of
    // ten (0x8A) goes too far. First 8 and last 15 leave one byte, too little for three literals.
    struct Case {
        const char* name;
        TSeBitmapHeader header;
        std::vector<uint8_t> bytes;
    } corrupt[] = {
        {"negative last bit", {1, 5, -5, 0}, {}},
        {"first above last", {2, 60, 50, 0}, {}},
        {"negative stored length", {3, 8, 30, -4}, {}},
        {"stored bytes without a first bit", {3, 0, 30, 2}, {0x84, 0xFF}},
        {"raw bytes of the wrong length", {3, -8, 30, 2}, {0xFF, 0xFF}},
        {"run of one", {3, 8, 30, 2}, {0x81, 0xFF}},
        {"empty literal block", {3, 8, 30, 2}, {0x00, 0xFF}},
        {"run past the last byte", {3, 8, 30, 2}, {0x8A, 0xFF}},
        {"literals past the last byte", {3, 8, 15, 4}, {0x03, 0x01, 0x02, 0x03}},
    };
    for (const Case& c : corrupt) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(bitmap.LoadFrom(c.header, c.bytes), EQoException);
    }

    // A record that came back short loads what it has; the rest stays clear.
    const std::vector<uint8_t> shortRead{0x01, 0xFF};
    // The header promises 24 members in four stored bytes, but only two arrive: one literal 0xFF
    // for byte 1. Count answers 8, so it goes by the bits loaded and not by the header.
    bitmap.LoadFrom({24, 8, 31, 4}, shortRead);
    EXPECT_EQ(bitmap.Count(), 8);
    EXPECT_TRUE(bitmap.Contains(8) && bitmap.Contains(15) && !bitmap.Contains(16));
}

TEST(SeBitmapTest, SetOperationsStayWithinTheHighestIndex) {
    TSeBitmap a(70), b(10);
    a.SetAll();
    EXPECT_EQ(a.Count(), 71);
    EXPECT_THROW(a.Include(71), EQoException);
    a.Exclude(500);  // nothing above the highest index to clear
    b.Include(3);
    b.Include(10);
    // b ends at 10, so the members of a above that count as missing from b and are removed.
    a.And(b);
    EXPECT_EQ(Members(a), (std::set<uint32_t>{3, 10}));
    a.Invert();
    // Indices 0 to 70 are 71, less the two members; inverting adds nothing beyond the highest
    // index.
    EXPECT_EQ(a.Count(), 69);
    EXPECT_FALSE(a.Contains(3));
    EXPECT_TRUE(a.Contains(70));
    a.Clear();
    a.Or(b);
    EXPECT_EQ(Members(a), (std::set<uint32_t>{3, 10}));
    EXPECT_EQ(a.NextMember(4), 10);
    EXPECT_EQ(a.NextMember(11), -1);
    EXPECT_EQ(TSeBitmap(70).ByteSize(), 9);

    std::unique_ptr<TDbIndexBitmap> made = TSeBitmap::Factory()(40);
    made->Include(40);
    ASSERT_NE(dynamic_cast<TSeBitmap*>(made.get()), nullptr);
    EXPECT_TRUE(static_cast<TSeBitmap&>(*made).Contains(40));
}

// One set used again and again, as the word index does for every word it writes, against a fresh
// set of the same members after every step: sets whose members sit far apart, near the ends and
// in the middle, through loads, resets and the set operations.
TEST(SeBitmapTest, ASetUsedAgainAnswersAsAFreshOne) {
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(11);
    TSeBitmap reused(0);
    std::set<uint32_t> model;
    uint32_t highest = 0;
    auto fresh = [&] {
        TSeBitmap bitmap(highest);
        for (uint32_t m : model) bitmap.Include(m);
        return bitmap;
    };
    // Compares members, count, header and stored bytes with a set built anew, since a trace of
    // earlier use may show in the saved form only. Both lambdas capture by reference and so see
    // the current model and highest index.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        TSeBitmap expected = fresh();
        ASSERT_EQ(Members(reused), model);
        EXPECT_EQ(reused.Count(), static_cast<int32_t>(model.size()));
        TSaved a = Save(reused), b = Save(expected);
        EXPECT_EQ(
            std::vector<int32_t>({a.Header.BitCount, a.Header.FirstBit, a.Header.LastBit, a.Header.StoredLength}),
            std::vector<int32_t>({b.Header.BitCount, b.Header.FirstBit, b.Header.LastBit, b.Header.StoredLength}));
        EXPECT_EQ(a.Bytes, b.Bytes);
        const uint32_t from = highest == 0 ? 0 : random() % highest;
        auto next = model.lower_bound(from);
        EXPECT_EQ(reused.NextMember(from), next == model.end() ? -1 : int64_t{*next});
    };
    for (int round = 0; round < 200; ++round) {
        // Lies between 64 and 2623, so from round to round the one set has to shrink as well as
        // grow.
        highest = 64 * (1 + random() % 40) + random() % 64;
        reused.Reset(highest);
        model.clear();
        check("reset");
        // A cluster somewhere, sometimes a lone member far from it.
        const uint32_t centre = random() % (highest + 1);
        for (int i = 0, n = static_cast<int>(random() % 30); i < n; ++i) {
            const uint32_t m = std::min<uint32_t>(highest, centre + random() % 200);
            reused.Include(m);
            model.insert(m);
        }
        if (round % 3 == 0) {
            reused.Include(highest);
            model.insert(highest);
        }
        for (int i = 0; i < 5 && !model.empty(); ++i) {
            const uint32_t m = *std::next(model.begin(), static_cast<long>(random() % model.size()));
            reused.Exclude(m);
            model.erase(m);
        }
        check("include and exclude");
        TSaved saved = Save(reused);
        reused.Reset(highest);
        reused.LoadFrom(saved.Header, saved.Bytes);
        model.erase(0);  // never stored
        check("loaded");
        TSeBitmap other(highest);
        std::set<uint32_t> otherMembers;
        for (int i = 0; i < 20; ++i) {
            const uint32_t m = random() % (highest + 1);
            other.Include(m);
            otherMembers.insert(m);
        }
        std::set<uint32_t> combined;
        switch (round % 3) {
            case 0:
                reused.Or(other);
                model.insert(otherMembers.begin(), otherMembers.end());
                break;
            case 1:
                reused.And(other);
                for (uint32_t m : model)
                    if (otherMembers.count(m)) combined.insert(m);
                model = combined;
                break;
            default:
                reused.Invert();
                // Index 0 comes back here: it left the model after the load, so the inverted set
                // must contain it.
                for (uint32_t m = 0; m <= highest; ++m)
                    if (!model.count(m)) combined.insert(m);
                model = combined;
        }
        check("combined");
    }
}

}  // namespace
