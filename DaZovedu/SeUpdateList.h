#pragma once
// The word changes of one indexing batch: for every word the message index numbers to add (+n) or
// remove (-n), in the order the queue gave them.

#include "JubFastDictionary.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TSeUpdateList {
public:
    using TPostings = std::vector<int32_t>;
    static constexpr size_t PostingsCapacity = 25;

    TSeUpdateList(int Buckets, int TextSize);

    void Clear();
    int64_t Count() const { return FWords.Count(); }
    // About the bytes the words and their changes take, allocation overheads included: what bounds
    // a batch.
    uint64_t MemoryUsed() const { return FMemoryUsed; }

    // The changes of one word text for the message; "Software error." for an IndexId below 1.
    void AddWords(std::u16string_view WordText, int32_t IndexId);
    // Gathers a word of the text AddWords reads (SplitWordText's callback).
    void Gather(const char16_t* Word, int Length, int Mark);
    // Mark is one of TSeWordList's: MarkNone is ignored; "Software error." for a length outside 1..40
    // or another Mark.
    void AddWord(const char16_t* Word, int Length, int Mark, int32_t IndexId);

    // The words in code-unit order.
    std::vector<TJubFastDictionaryNode*> SortedWords();
    // The words in the order they came, or in code-unit order after SortedWords.
    std::vector<TJubFastDictionaryNode*> Words();
    // The word's changes, which the list no longer owns afterwards.
    static std::unique_ptr<TPostings> TakePostings(TJubFastDictionaryNode& Word);

private:
    // Appends the change to the word's collection.
    void Append(TJubFastDictionaryNode& Node, int Mark, int32_t IndexId);
    // The changes of the words gathered by AddWords, applied a run at a time.
    void AddPending(int32_t IndexId);

    TJubFastDictionary FWords;
    std::vector<TJubFastDictionary::TWordRef> FPendingWords;
    std::vector<int> FPendingMarks;
    std::vector<TJubFastDictionaryNode*> FPendingNodes;
    uint64_t FMemoryUsed = 0;
};
