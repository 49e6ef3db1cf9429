/*
 * Exercises a dictionary of UTF-16 words that carry flags and a data pointer, with the texts of
 * all words packed into one memory stream. Nodes come from a free list that outlives a single
 * dictionary, so the fixture empties it before and after each test; otherwise the exact node
 * counts would depend on earlier tests. The small helpers add words and walk them in order, and
 * the tests then compare lookups, stream contents and list counts with worked-out values.
 */
#include "JubFastDictionary.h"

#include "RtlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Text(const TJubFastDictionaryNode* node) {
    // The length has to come from the node: in the stream a word is followed directly by the flag
    // word of the next one, not by a terminator.
    return std::u16string(node->GetText(), static_cast<size_t>(node->Length()));
}

TJubFastDictionaryNode* Add(TJubFastDictionary& d, std::u16string_view word, uint16_t flags, void* data = nullptr) {
    return d.Add(word.data(), static_cast<int>(word.size()), data, flags);
}

std::vector<std::u16string> Words(TJubFastDictionary& d) {
    std::vector<std::u16string> words;
    // The walk position is held by the dictionary itself, so two walks over the same dictionary
    // cannot be nested.
    for (TJubFastDictionaryNode* n = d.First(); n; n = d.Next()) words.push_back(Text(n));
    return words;
}

class JubFastDictionaryTest : public testing::Test {
protected:
    void SetUp() override { TJubFastDictionary::ClearFreeNodes(); }
    void TearDown() override { TJubFastDictionary::ClearFreeNodes(); }
};

TEST_F(JubFastDictionaryTest, KeepsWordsWithFlagsInOneTextStream) {
    TJubFastDictionary d(7, 4);
    int collection = 0;
    Add(d, u"lunch", 2, &collection);
    Add(d, u"caf\u00E9", 4);
    // A repeated word keeps its node and merges the flags: 2 and 1 give 3, while the count stays
    // at 2.
    TJubFastDictionaryNode* again = Add(d, u"lunch", 1, nullptr);
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(again->GetFlags(), 3);
    EXPECT_EQ(again->Data(), &collection);  // the new collection is not stored

    // Flag word, then the code units, for every word in insertion order.
    std::u16string expected = std::u16string(1, u'\x0003') + u"lunch" + std::u16string(1, u'\x0004') + u"caf\u00E9";
    const TMemoryStream& text = d.TextStream();
    // The position counts bytes: 1 + 5 + 1 + 4 = 11 code units make 22 bytes.
    ASSERT_EQ(text.Position(), static_cast<int64_t>(expected.size() * 2));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.Memory()), expected.size()), expected);

    TJubFastDictionaryNode* cafe = d.Find(u"caf\u00E9", 4);
    ASSERT_NE(cafe, nullptr);
    // The position points at the text, past the word's own flag: (1 + 5 + 1) units of 2 bytes give
    // 14.
    EXPECT_EQ(cafe->TextPosition(), 14);
    EXPECT_EQ(d.Find(u"caf", 3), nullptr);
    EXPECT_EQ(d.Find(u"lunchx", 6), nullptr);
    cafe->SetFlags(2);
    EXPECT_TRUE(d.HasFlagsOtherThan(2));
    again->SetFlags(2);
    EXPECT_FALSE(d.HasFlagsOtherThan(2));
    EXPECT_EQ(Words(d), (std::vector<std::u16string>{u"lunch", u"caf\u00E9"}));
}

TEST_F(JubFastDictionaryTest, FindAllFindsWhatFindFinds) {
    // Few buckets, so that chains are long; more words than one run of look-ups.
    TJubFastDictionary d(5, 16);
    std::vector<std::u16string> words;
    for (int i = 0; i < 100; ++i) words.push_back(u"w" + Rtl::Utf8ToUtf16(std::to_string(i % 3 == 0 ? 1000 + i : i)));
    for (int i = 0; i < 100; i += 2) Add(d, words[size_t(i)], 2);
    words.push_back(u"");
    std::vector<TJubFastDictionary::TWordRef> refs;
    // The references point into the strings of the vector, so the last word must be appended
    // before this loop; growing the vector later could move the short texts.
    for (const std::u16string& word : words) refs.push_back({word.data(), static_cast<int>(word.size())});
    refs.push_back({u"w1", -1});
    std::vector<TJubFastDictionaryNode*> found(refs.size(), nullptr);
    d.FindAll(refs, found);
    for (size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i], d.Find(refs[i].Text, refs[i].Length));
        // Only the even indexes below 100 were added. The empty word at 100 and the reference of
        // length -1 at 101 must be answered with null.
        EXPECT_EQ(found[i] != nullptr, i < 100 && i % 2 == 0);
    }
}

TEST_F(JubFastDictionaryTest, ClearRewindsTheStreamAndRecyclesNodes) {
    TJubFastDictionary d(5, 1);
    for (const char16_t* w : {u"alpha", u"beta", u"gamma"}) Add(d, w, 2);
    int64_t size = d.TextStream().Size();
    d.Clear();
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(FreeNodes().Count(), 3u);
    // Clearing gives back the nodes but keeps the stream's memory for the next words.
    EXPECT_EQ(d.TextStream().Size(), size);
    EXPECT_EQ(d.First(), nullptr);
    EXPECT_EQ(d.Find(u"beta", 4), nullptr);

    Add(d, u"zz", 1);
    EXPECT_EQ(FreeNodes().Count(), 2u);
    EXPECT_EQ(Words(d), (std::vector<std::u16string>{u"zz"}));
    // The new word overwrites the stream from its beginning.
    EXPECT_EQ(d.TextStream().Position(), 6);
    // Adding 1 skips the flag word; flag and two letters take 6 bytes.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(d.TextStream().Memory()) + 1, 2), u"zz");
}

TEST_F(JubFastDictionaryTest, SortsByCodeUnitsShorterWordsFirst) {
    TJubFastDictionary d(3, 16);
    for (const char16_t* w : {u"abc", u"a", u"B", u"ab", u"\u00E9", u"", u"\U0001F600", u"\uFF21"}) Add(d, w, 2);
    d.Sort();
    EXPECT_EQ(Words(d),
              (std::vector<std::u16string>{u"", u"B", u"a", u"ab", u"abc", u"\u00E9", u"\U0001F600", u"\uFF21"}));
    // Lookups still work after sorting.
    EXPECT_NE(d.Find(u"ab", 2), nullptr);
}

void DisposeCounted(void* data) { ++*static_cast<int*>(data); }

TEST_F(JubFastDictionaryTest, FreeListKeepsAtMost5001Nodes) {
    int disposed = 0;
    {
        TJubFastDictionary d(1000, 10);
        d.SetDisposeData(DisposeCounted);
        for (int i = 0; i < 5002; ++i) Add(d, u"w" + Rtl::Utf8ToUtf16(std::to_string(i)), 2, &disposed);
        EXPECT_EQ(d.Count(), 5002);
    }  // destroying the dictionary returns its nodes
    // Every node carried the same counter, so this proves one disposal per node, including the one
    // the full list turned away.
    EXPECT_EQ(disposed, 5002);
    EXPECT_EQ(FreeNodes().Count(), 5001u);

    auto node = FreeNodes().Get();
    ASSERT_NE(node, nullptr);
    // A recycled node must not carry the pointer whose data was already disposed of.
    EXPECT_EQ(node->Data(), nullptr);
    FreeNodes().Put(std::move(node), nullptr);
    FreeNodes().Put(std::make_unique<TJubFastDictionaryNode>(), nullptr);  // the 5002nd is freed
    EXPECT_EQ(FreeNodes().Count(), 5001u);
}

TEST_F(JubFastDictionaryTest, BadBucketCountAndWordsFromTheStreamItself) {
    EXPECT_THROW(TJubFastDictionary(0, 10), EStContainerError);
    TJubFastDictionary d(11, 0);
    TJubFastDictionaryNode* first = Add(d, u"retained", 2);
    // Taken before Clear, because it must point into the stream and the node is given back by
    // then.
    const char16_t* old = first->GetText();
    d.Clear();
    // The word still lies in the stream after Clear, exactly where the new word is written.
    TJubFastDictionaryNode* again = d.Add(old, 8, nullptr, 1);
    EXPECT_EQ(Text(again), u"retained");
    // The flag is 1, not 3, so the cleared word was not found and merged.
    EXPECT_EQ(again->GetFlags(), 1);
}

}  // namespace
