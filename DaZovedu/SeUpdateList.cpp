#include "SeUpdateList.h"

#include "SeWordList.h"

#include "RtlException.h"

namespace {

// What one word costs beside its code units and changes: its node, the node's place in the
// dictionary, its collection and the allocation headers of both.
constexpr uint64_t kWordOverhead =
    sizeof(TJubFastDictionaryNode) + sizeof(void*) + sizeof(TSeUpdateList::TPostings) + 2 * 16;

void FreePostings(void* data) { delete static_cast<TSeUpdateList::TPostings*>(data); }

void GatherWordOf(TSeUpdateList* list, const char16_t* word, int length, int mark, int32_t) {
    list->Gather(word, length, mark);
}

}  // namespace

TSeUpdateList::TSeUpdateList(int Buckets, int TextSize) : FWords(Buckets, TextSize) {
    FWords.SetDisposeData(FreePostings);
}

void TSeUpdateList::Clear() {
    FWords.Clear();
    FMemoryUsed = 0;
}

void TSeUpdateList::AddWords(std::u16string_view WordText, int32_t IndexId) {
    if (IndexId < 1) Rtl::RaiseAssertion("Software error.");
    FPendingWords.clear();
    FPendingMarks.clear();
    TSeWordList::SplitWordText(WordText, IndexId, GatherWordOf, this);
    AddPending(IndexId);
}

void TSeUpdateList::Gather(const char16_t* Word, int Length, int Mark) {
    if (Mark == TSeWordList::MarkNone) return;
    FPendingWords.push_back({Word, Length});
    FPendingMarks.push_back(Mark);
}

void TSeUpdateList::AddPending(int32_t IndexId) {
    // The words present are looked up together, then their collections fetched together: most
    // words of a message are in the list already, and each look-up and append would otherwise
    // wait for memory on its own.
    FPendingNodes.resize(FPendingWords.size());
    FWords.FindAll(FPendingWords, FPendingNodes);
    for (TJubFastDictionaryNode* node : FPendingNodes)
        if (node) __builtin_prefetch(node->Data());
    for (TJubFastDictionaryNode* node : FPendingNodes)
        if (node) {
            const TPostings& postings = *static_cast<const TPostings*>(node->Data());
            __builtin_prefetch(postings.data() + postings.size(), 1);
        }
    for (size_t i = 0; i < FPendingWords.size(); ++i) {
        // A word first met here, or again (a text that names a word twice), goes the single way.
        if (TJubFastDictionaryNode* node = FPendingNodes[i]) Append(*node, FPendingMarks[i], IndexId);
        else AddWord(FPendingWords[i].Text, FPendingWords[i].Length, FPendingMarks[i], IndexId);
    }
}

void TSeUpdateList::AddWord(const char16_t* Word, int Length, int Mark, int32_t IndexId) {
    if (Length < 1 || Length > TSeWordList::MaxWordLength ||
        (Mark != TSeWordList::MarkNone && Mark != TSeWordList::MarkRemove && Mark != TSeWordList::MarkAdd))
        Rtl::RaiseAssertion("Software error.");
    if (Mark == TSeWordList::MarkNone) return;
    TJubFastDictionaryNode* node = FWords.Find(Word, Length);
    if (!node) {
        auto postings = std::make_unique<TPostings>();
        postings->reserve(PostingsCapacity);
        FMemoryUsed += kWordOverhead + 2 * (static_cast<uint64_t>(Length) + 1) + PostingsCapacity * sizeof(int32_t);
        node = FWords.Add(Word, Length, postings.release(), 0);
    }
    Append(*node, Mark, IndexId);
}

void TSeUpdateList::Append(TJubFastDictionaryNode& Node, int Mark, int32_t IndexId) {
    TPostings& postings = *static_cast<TPostings*>(Node.Data());
    const size_t capacity = postings.capacity();
    postings.push_back(Mark == TSeWordList::MarkRemove ? -IndexId : IndexId);
    FMemoryUsed += (postings.capacity() - capacity) * sizeof(int32_t);
}

std::vector<TJubFastDictionaryNode*> TSeUpdateList::SortedWords() {
    FWords.Sort();
    return Words();
}

std::vector<TJubFastDictionaryNode*> TSeUpdateList::Words() {
    std::vector<TJubFastDictionaryNode*> words;
    words.reserve(static_cast<size_t>(FWords.Count()));
    for (TJubFastDictionaryNode* node = FWords.First(); node; node = FWords.Next()) words.push_back(node);
    return words;
}

std::unique_ptr<TSeUpdateList::TPostings> TSeUpdateList::TakePostings(TJubFastDictionaryNode& Word) {
    std::unique_ptr<TPostings> postings(static_cast<TPostings*>(Word.Data()));
    Word.SetData(nullptr);
    return postings;
}
