/*
 * Tests two dictionaries from names to untyped pointers. One tells capitals from small letters and
 * refuses duplicates; the other ignores case, accepts a repeated name quietly and is shared
 * between threads.
 */
#include "JubDictionary.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Turns numbers into pointers that are only compared, not followed.
void* Value(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(JubDictionaryTest, WideDictionaryIsCaseSensitive) {
    TJubWideDictionary words(59);
    words.Add("Lunch", Value(1));
    words.Add("lunch", Value(2));
    void* data = nullptr;
    ASSERT_TRUE(words.Find("lunch", data));
    EXPECT_EQ(data, Value(2));
    ASSERT_TRUE(words.Find("Lunch", data));
    EXPECT_EQ(data, Value(1));
    EXPECT_FALSE(words.Find("LUNCH", data));
    // Caught by hand because the error code is checked as well as the type.
    try {
        words.Add("Lunch", Value(3));
        FAIL();
    } catch (const EStContainerError& e) {
        EXPECT_EQ(e.ErrorCode(), stscDupNode);
    }
    EXPECT_EQ(words.Count(), 2);
    words.Delete("Lunch");
    // Deleting an absent name is no error.
    words.Delete("absent");
    EXPECT_FALSE(words.Exists("Lunch"));
    EXPECT_TRUE(words.Exists("lunch"));
    EXPECT_THROW(TJubWideDictionary(0), EStContainerError);
}

TEST(JubDictionaryTest, ManyKeysInFewBucketsStayFindable) {
    // 300 keys in 3 buckets average 100 to a bucket, so the lookups must walk long chains.
    TJubWideDictionary words(3);
    for (int i = 0; i < 300; ++i) words.Add("w" + std::to_string(i), Value(i));
    void* data = nullptr;
    // Finding moves a node to the head of its bucket; every key must still be found after that.
    for (int round = 0; round < 2; ++round)
        for (int i = 299; i >= 0; --i) {
            ASSERT_TRUE(words.Find("w" + std::to_string(i), data));
            EXPECT_EQ(data, Value(i));
        }
    for (int i = 0; i < 300; i += 2) words.Delete("w" + std::to_string(i));
    EXPECT_EQ(words.Count(), 150);
    EXPECT_FALSE(words.Exists("w10"));
    EXPECT_TRUE(words.Exists("w11"));
}

TEST(JubDictionaryTest, GlobalDictionaryIgnoresCaseAndKeepsNamesLowerCased) {
    TJubGlobalDictionary prefixes(17);
    prefixes.Add("Re");
    prefixes.Add("AW");
    prefixes.Add("fwd");
    prefixes.Add("RE");  // already there: no error, no second entry
    prefixes.Add("\xC3\x84W");
    EXPECT_EQ(prefixes.Count(), 4);
    for (const char* name : {"re", "RE", "aw", "Fwd", "\xC3\xA4w", "\xC3\x84W"})
        EXPECT_TRUE(prefixes.Find(name)) << name;
    EXPECT_FALSE(prefixes.Find("fw"));
    void* data = Value(1);
    // data starts non-null to show that Find overwrites it with the null kept for a name added
    // without a value.
    EXPECT_TRUE(prefixes.Find("re", data));
    EXPECT_EQ(data, nullptr);
    prefixes.Clear();
    EXPECT_FALSE(prefixes.Find("re"));
}

TEST(JubDictionaryTest, GlobalDictionaryIsSharedBetweenThreads) {
    TJubGlobalDictionary names(31);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&names, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread adds each of the 250 names twice, and the threads compete for the
                // same names, so a count above 250 would mean a lost check for duplicates.
                names.Add("Name" + std::to_string(i % 250));
                // The result is ignored because another thread may not have added the name yet.
                names.Find("name" + std::to_string((i + t) % 250));
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(names.Count(), 250);
}

}  // namespace
