// The committed records' fixed parts by position: puts, replaces and erases over many pages and
// chunks against a map, with slots used again and fixed parts that stay where they are.

#include "BtrFixedParts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

// Two tests drive a TBtrFixedParts. The first applies the same random puts and erases to it and to
// a std::map of TRec, then compares the two through ExpectSame, by position and along ForEach. The
// second keeps a raw pointer from Fixed across thousands of puts and erases elsewhere and a
// replace at its own position, then reads through it.
struct TRec {
    std::string Fixed;
    uint32_t Var = 0;
    std::vector<uint64_t> Seqs;
};

// A failed ASSERT_EQ leaves only this helper, so the calling loop still goes on to the next
// position.
void ExpectSame(const Btr::TBtrFixedParts& parts, const std::map<uint32_t, TRec>& model, uint32_t pos) {
    auto it = model.find(pos);
    ASSERT_EQ(it != model.end(), parts.Has(pos)) << pos;
    if (it == model.end()) {
        EXPECT_EQ(nullptr, parts.Fixed(pos));
        EXPECT_EQ(0u, parts.VarLength(pos));
        return;
    }
    // Fixed gives a bare pointer without a length, so the model's string says how many bytes to
    // read.
    EXPECT_EQ(it->second.Fixed, std::string(parts.Fixed(pos), it->second.Fixed.size())) << pos;
    EXPECT_EQ(it->second.Var, parts.VarLength(pos));
    EXPECT_EQ(it->second.Seqs, parts.Seqs(pos));
    for (size_t k = 0; k < it->second.Seqs.size(); ++k) EXPECT_EQ(it->second.Seqs[k], parts.Seq(pos, k));
}

TEST(BtrFixedParts, AgreesWithAMapThroughPutsAndErases) {
    for (size_t seqCount : {size_t(0), size_t(3)}) {
        SCOPED_TRACE(seqCount);
        constexpr size_t kFixed = 13;
        Btr::TBtrFixedParts parts(kFixed, seqCount);
        std::map<uint32_t, TRec> model;
        std::mt19937 rng(unsigned(seqCount + 1));
        for (int step = 0; step < 20000; ++step) {
            // Mostly dense positions, some far apart (new pages), a few erased again.
            const uint32_t pos = step % 50 == 0 ? uint32_t(rng() % 2000000) : uint32_t(rng() % 3000);
            // The position may never have been put: the map ignores such an erase, and parts must
            // as well, or the sizes differ at the end.
            if (rng() % 4 == 0) {
                model.erase(pos);
                parts.Erase(pos);
                continue;
            }
            TRec rec;
            for (size_t i = 0; i < kFixed; ++i) rec.Fixed += char('a' + rng() % 26);
            rec.Var = rng() % 5000;
            // The shift gives values of up to 52 bits, so orders cut to 32 bits would not match.
            for (size_t k = 0; k < seqCount; ++k) rec.Seqs.push_back(uint64_t(rng()) << 20);
            parts.Put(pos, rec.Fixed, rec.Var, rec.Seqs);
            model[pos] = rec;
        }
        EXPECT_EQ(model.size(), parts.Size());
        for (uint32_t pos = 0; pos < 3100; ++pos) ExpectSame(parts, model, pos);
        std::vector<uint32_t> walked;
        parts.ForEach([&](uint32_t pos) { walked.push_back(pos); });
        // Must stop the test on a mismatch, because walked is indexed by the model's count below.
        ASSERT_EQ(model.size(), walked.size());
        size_t i = 0;
        for (auto& [pos, rec] : model) {
            EXPECT_EQ(pos, walked[i++]);
            ExpectSame(parts, model, pos);
        }
    }
}

TEST(BtrFixedParts, FixedPartStaysInPlaceWhileOthersComeAndGo) {
    Btr::TBtrFixedParts parts(4, 1);
    parts.Put(7, "abcd", 0, {9});
    const char* kept = parts.Fixed(7);
    for (uint32_t pos = 100; pos < 5000; ++pos) parts.Put(pos, "wxyz", pos, {pos});
    for (uint32_t pos = 100; pos < 5000; pos += 2) parts.Erase(pos);
    parts.Put(7, "efgh", 3, {});  // missing orders read as zero
    EXPECT_EQ(kept, parts.Fixed(7));
    EXPECT_EQ("efgh", std::string(kept, 4));
    EXPECT_EQ(std::vector<uint64_t>{0}, parts.Seqs(7));
    EXPECT_EQ(3u, parts.VarLength(7));
    // Positions 100 to 4999 are 4900 puts; erasing the even ones leaves 2450, and position 7 adds
    // one.
    EXPECT_EQ(1u + 2450u, parts.Size());
    EXPECT_EQ(4999u, parts.VarLength(4999));
}

}  // namespace
