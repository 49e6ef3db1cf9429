/*
 * Exercises a hash table that stores keys of a fixed byte size with an untyped data pointer, and
 * leaves comparing and hashing to functions set by the caller. Both functions must be set before
 * the first entry is added, and they cannot be replaced while entries exist. Most tests pass
 * 32-bit integers by address and read the bucket order back through an iteration, which shows
 * where each key landed. Disposed data is recorded in a list shared by the tests, so it is cleared
 * before use.
 */
#include "JubHashTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

int CompareInts(const void* a, const void* b) {
    // The key is an untyped address with no promise of alignment, so its bytes are copied out.
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Comparing instead of subtracting avoids overflow for keys far apart.
    return x == y ? 0 : (x < y ? -1 : 1);
}
int HashMod(const void* key, int buckets) {
    int32_t x;
    std::memcpy(&x, key, 4);
    return x % buckets;
}
int HashZero(const void*, int) { return 0; }
// With 5 buckets this answers 16, well past the last index of 4.
int HashOutside(const void*, int buckets) { return buckets * 3 + 1; }

std::vector<int32_t> Keys(TJubHashTable& table) {
    std::vector<int32_t> keys;
    table.Iterate(
        [&](TJubHashTable*, TJubHashNode* node, void*) {
            int32_t k;
            std::memcpy(&k, node->GetKey(), 4);
            keys.push_back(k);
            // Returning true keeps the iteration going; false would end it at this node.
            return true;
        },
        nullptr);
    return keys;
}

std::vector<intptr_t> Disposed;
void Dispose(void* data) { Disposed.push_back(reinterpret_cast<intptr_t>(data)); }

// Small numbers stand in for data pointers. They are compared but never dereferenced.
void* Entry(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(JubHashTableTest, AddFindDeleteWithDuplicatesRefused) {
    TJubHashTable table(4, 10);
    table.SetEqual(CompareInts);
    table.SetHash(HashMod);
    // With 10 buckets, 5, 15 and 25 share bucket 5 and form a chain, while 7 sits alone in bucket
    // 7.
    for (int32_t k : {5, 15, 7, 25}) table.Add(&k, Entry(k * 10));
    EXPECT_EQ(table.Count(), 4);

    int32_t five = 5;
    try {
        table.Add(&five, Entry(999));
        FAIL();
    } catch (const EStContainerError& e) {
        EXPECT_EQ(e.ErrorCode(), stscDupNode);
    }
    void* data = nullptr;
    ASSERT_TRUE(table.Find(&five, data));
    EXPECT_EQ(data, Entry(50));  // the first entry stays
    EXPECT_EQ(table.Count(), 4);

    // Buckets in index order, each from its head (the latest addition first).
    EXPECT_EQ(Keys(table), (std::vector<int32_t>{25, 15, 5, 7}));

    table.SetDisposeData(Dispose);
    Disposed.clear();
    int32_t fifteen = 15, missing = 35;
    table.Delete(&fifteen);
    // 35 also belongs to bucket 5, so its chain is searched in vain; deleting an absent key
    // neither raises nor disposes anything.
    table.Delete(&missing);
    EXPECT_EQ(Disposed, (std::vector<intptr_t>{150}));
    EXPECT_FALSE(table.Find(&fifteen, data));
    EXPECT_EQ(Keys(table), (std::vector<int32_t>{25, 5, 7}));
    int32_t again = 15;
    table.Add(&again, Entry(1));
    // The key 15 returns at the head of its chain, not at its former place in the middle.
    EXPECT_EQ(Keys(table), (std::vector<int32_t>{15, 25, 5, 7}));

    Disposed.clear();
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(Disposed.size(), 4u);
    EXPECT_TRUE(Keys(table).empty());
}

TEST(JubHashTableTest, FunctionsChangeOnlyWhileEmpty) {
    TJubHashTable table(4, 7);
    int32_t k = 3;
    void* data;
    try {
        table.Find(&k, data);
        FAIL();
    } catch (const EStContainerError& e) {
        EXPECT_EQ(e.ErrorCode(), stscNoCompare);
    }
    table.SetEqual(CompareInts);
    // The comparison is set by now, but adding still fails for want of a hash function.
    EXPECT_THROW(table.Add(&k, nullptr), EStContainerError);
    table.SetHash(HashMod);
    table.Add(&k, Entry(3));
    table.SetHash(HashZero);  // ignored: the table holds an entry
    int32_t k2 = 4;
    table.Add(&k2, Entry(4));
    // Had HashZero taken over, 4 would lie in bucket 0 and come out before 3.
    EXPECT_EQ(Keys(table), (std::vector<int32_t>{3, 4}));
}

TEST(JubHashTableTest, BadSizesAndBadHashes) {
    for (auto [keySize, buckets] : {std::pair{0, 10}, {4, 0}, {-1, 5}}) {
        try {
            TJubHashTable table(keySize, buckets);
            FAIL() << keySize << " " << buckets;
        } catch (const EStContainerError& e) {
            EXPECT_EQ(e.ErrorCode(), stscBadSize);
        }
    }
    // A hash answering outside the table stays inside the buckets.
    TJubHashTable table(4, 5);
    table.SetEqual(CompareInts);
    table.SetHash(HashOutside);
    int32_t k = 1;
    table.Add(&k, Entry(1));
    void* data;
    EXPECT_TRUE(table.Find(&k, data));
}

TEST(JubHashTableTest, LongKeysAreCopied) {
    TJubHashTable table(40, 3);
    table.SetEqual([](const void* a, const void* b) { return std::memcmp(a, b, 40); });
    // Hashes the last byte, which is zero here because the text is shorter than the array.
    // Changing the first byte therefore keeps the bucket, and the outcome of Find rests on the
    // comparison alone.
    table.SetHash([](const void* key, int buckets) { return static_cast<const uint8_t*>(key)[39] % buckets; });
    char key[40] = "a long key that does not fit inline";
    table.Add(key, Entry(7));
    key[0] = 'X';
    void* data = nullptr;
    // A table that kept only the caller's address would compare the changed key with itself and
    // find it.
    EXPECT_FALSE(table.Find(key, data));
    key[0] = 'a';
    EXPECT_TRUE(table.Find(key, data));
    EXPECT_EQ(data, Entry(7));
    // Iterate stops at the first node the function refuses, and may delete the node it is given.
    TJubHashNode* stop = table.Iterate([](TJubHashTable*, TJubHashNode*, void*) { return false; }, nullptr);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(std::memcmp(stop->GetKey(), key, 40), 0);
    table.Iterate(
        [](TJubHashTable* t, TJubHashNode* node, void*) {
            // The key passed here lies inside the node being deleted, so the deletion must finish
            // with it before the node goes.
            t->Delete(node->GetKey());
            return true;
        },
        nullptr);
    EXPECT_EQ(table.Count(), 0);
}

}  // namespace
