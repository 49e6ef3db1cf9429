// The compact key order against an ordered set: random inserts and erases with keys of varying
// length, duplicates and small blocks, so that blocks split, empty and merge; every bound and the
// walk in both directions must agree with the set.

#include "BtrIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Btr::TBtrEntry;
using Btr::TBtrFlatIndex;

// Random inserts and erases go to a TBtrFlatIndex and to a TBtrIndex, which serves as the
// reference. Results and sizes are compared at every step; at intervals Walk reads the whole index
// out in both directions, and ExpectAt holds the places its bounds return against the set's
// iterators. Places are used before the index changes again. A second test covers the index while
// it is empty, both before its first insert and after its last erase.
std::vector<TBtrEntry> Walk(const TBtrFlatIndex& index, bool forward) {
    std::vector<TBtrEntry> out;
    TBtrEntry e;
    if (forward) {
        for (auto p = index.Begin(); p != index.End(); p = index.Next(p)) {
            index.EntryAt(p, e);
            out.push_back(e);
        }
    } else {
        // End holds no entry, so p steps back before it is read. Inserting at the front turns the
        // backward walk into ascending order, ready to compare with the set.
        for (auto p = index.End(); p != index.Begin();) {
            p = index.Previous(p);
            index.EntryAt(p, e);
            out.insert(out.begin(), e);
        }
    }
    return out;
}

bool Same(const TBtrEntry& a, const TBtrEntry& b) { return a.Key == b.Key && a.Seq == b.Seq && a.Pos == b.Pos; }

// The entry at a place of the index, or none at the end, against the set's iterator.
void ExpectAt(const TBtrFlatIndex& index, TBtrFlatIndex::TPlace p, const Btr::TBtrIndex& model,
              Btr::TBtrIndex::const_iterator it) {
    // Stops when only one side is at its end, so neither the end iterator nor the end place is
    // read below.
    ASSERT_EQ(it == model.end(), p == index.End());
    if (it == model.end()) return;
    TBtrEntry e;
    index.EntryAt(p, e);
    EXPECT_TRUE(Same(*it, e)) << e.Key << " " << e.Seq << " " << e.Pos;
}

TEST(BtrFlatIndex, AgreesWithAnOrderedSetThroughInsertsAndErases) {
    struct TCase {
        size_t Capacity;
        int Keys;        // distinct key values
        bool Ascending;  // inserts mostly in key order, as a sync writes them
    };
    // Five keys with three Seq values make only 15 pairs, so in that case many entries differ in
    // Pos alone.
    for (TCase c : {TCase{2, 40, false}, TCase{4, 300, false}, TCase{8, 5, false}, TCase{4, 1000, true},
                    TCase{256, 2000, false}}) {
        SCOPED_TRACE(c.Capacity);
        std::mt19937 rng(unsigned(c.Capacity * 7 + c.Keys));
        TBtrFlatIndex index(c.Capacity);
        Btr::TBtrIndex model;
        uint32_t nextPos = 1;
        // The prefix varies the length: 7 gives "kk7" and 10 gives "10". The digits keep keys of
        // different values distinct.
        auto makeKey = [&](int v) { return std::string(size_t(v % 5), 'k') + std::to_string(v); };
        for (int step = 0; step < 6000; ++step) {
            // An empty model forces an insert, since the erase branch takes a remainder by its
            // size.
            const bool insert = model.empty() || rng() % 3 != 0;
            if (insert) {
                const int v = c.Ascending ? step : int(rng() % uint32_t(c.Keys));
                // Pos is new for each insert, so entries that share Key and Seq still differ.
                TBtrEntry e{makeKey(v % (c.Ascending ? 1 << 30 : c.Keys)), rng() % 3, nextPos++};
                EXPECT_EQ(model.insert(e).second, index.Insert(e));
                EXPECT_FALSE(index.Insert(e));
            } else {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                // Copied before the erase, which invalidates the iterator; the index needs the
                // same entry afterwards.
                TBtrEntry e = *it;
                model.erase(it);
                EXPECT_TRUE(index.Erase(e));
                EXPECT_FALSE(index.Erase(e));
            }
            ASSERT_EQ(model.size(), index.Size());
            if (step % 500 != 499) continue;
            auto walked = Walk(index, true);
            // std::equal reads as many walked entries as the model has, so the sizes must match
            // first.
            ASSERT_EQ(model.size(), walked.size());
            EXPECT_TRUE(std::equal(model.begin(), model.end(), walked.begin(), Same));
            auto back = Walk(index, false);
            EXPECT_TRUE(std::equal(model.begin(), model.end(), back.begin(), Same));
            for (int probe = 0; probe < 50; ++probe) {
                // Mostly probes between entries: Seq 3 is never inserted, nor is Pos 0.
                TBtrEntry p{makeKey(int(rng() % uint32_t(c.Keys + 2))), rng() % 4, uint32_t(rng() % nextPos)};
                // Every fifth probe is an entry that exists, where the lower bound must land on it
                // and the upper bound past it.
                if (probe % 5 == 0 && !model.empty()) p = *std::next(model.begin(), long(rng() % model.size()));
                ExpectAt(index, index.LowerBound(p), model, model.lower_bound(p));
                ExpectAt(index, index.UpperBound(p), model, model.upper_bound(p));
            }
        }
    }
}

TEST(BtrFlatIndex, EmptyIndexHasNoPlaces) {
    TBtrFlatIndex index(4);
    TBtrEntry probe{"a", 0, 1};
    EXPECT_TRUE(index.LowerBound(probe) == index.End());
    EXPECT_TRUE(index.UpperBound(probe) == index.End());
    EXPECT_TRUE(index.Begin() == index.End());
    EXPECT_FALSE(index.Erase(probe));
    EXPECT_TRUE(index.Insert(probe));
    // Erasing the only entry must bring Begin back to End, as before the first insert.
    EXPECT_TRUE(index.Erase(probe));
    EXPECT_EQ(0u, index.Size());
    EXPECT_TRUE(index.Begin() == index.End());
}

}  // namespace
