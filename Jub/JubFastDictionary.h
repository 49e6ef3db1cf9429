#pragma once
// The word dictionary of the word index: words are UTF-16, kept back to back in one text stream
// (for every word in insertion order a 16-bit flag word followed by its code units, without a
// terminator), and dictionary nodes are recycled through one process-wide free list.

#include "JubObjectList.h"
#include "MemoryStream.h"
#include "StBase.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class TJubFastDictionary;

class TJubFastDictionaryNode : public TStNode {
public:
    TJubFastDictionaryNode() : TStNode(nullptr) {}

    // The word's code units inside the text stream; valid until the stream grows again.
    char16_t* GetText() const { return reinterpret_cast<char16_t*>(FStream->Memory() + FPosition); }
    int Length() const { return FLength; }
    // Byte offset of the text in the stream; the flag word lies in the two bytes before it.
    int64_t TextPosition() const { return FPosition; }
    uint16_t GetFlags() const;
    void SetFlags(uint16_t flags);

private:
    friend class TJubFastDictionary;
    TJubFastDictionaryNode* FNext = nullptr;
    TMemoryStream* FStream = nullptr;
    int64_t FPosition = 0;
    int FLength = 0;
};

// Recycled dictionary nodes, shared by the dictionaries of every thread.
class TFreeNodeList : public TJubObjectList<TJubFastDictionaryNode> {
public:
    static constexpr size_t MaxKept = 5000;

    // Disposes the node's data with the callback, then keeps the node unless more than MaxKept
    // are kept already, in which case it is freed.
    void Put(std::unique_ptr<TJubFastDictionaryNode> node, TDisposeDataProc disposeData);
    // Put for each of the nodes, under one lock; the vector is left empty.
    void PutAll(std::vector<std::unique_ptr<TJubFastDictionaryNode>>& nodes, TDisposeDataProc disposeData);
    // The node kept last, or null.
    std::unique_ptr<TJubFastDictionaryNode> Get();
    void Clear();
    size_t Count();

private:
    std::mutex FLock;
};

// The process-wide free list.
TFreeNodeList& FreeNodes();

class TJubFastDictionary : public TStContainer {
public:
    // EStContainerError 53 for a bucket count of 0 or less. The text stream starts with room for
    // initialChars code units.
    TJubFastDictionary(int bucketCount, int initialChars);
    ~TJubFastDictionary() override;

    // Adds the word of `length` code units with its collection and flags; a word already present
    // only gets the flags OR-ed into its flag word. Returns the word's node.
    TJubFastDictionaryNode* Add(const char16_t* text, int length, void* collection, uint16_t flags);
    TJubFastDictionaryNode* Find(const char16_t* text, int length) const;
    // Find for each of many words; their memory accesses overlap, which a large dictionary, whose
    // words lie far apart in memory, waits on far more than on the comparisons.
    struct TWordRef {
        const char16_t* Text;
        int Length;
    };
    void FindAll(std::span<const TWordRef> words, std::span<TJubFastDictionaryNode*> found) const;

    // The words in insertion order, or in sorted order after Sort; null past the last.
    TJubFastDictionaryNode* First();
    TJubFastDictionaryNode* Next();

    // Orders the words by their code units as unsigned values; a word precedes its extensions.
    void Sort();
    bool HasFlagsOtherThan(uint16_t flags) const;

    // Returns every node to the free list (disposing its data), and rewinds the text stream,
    // which keeps its size and is overwritten by the next words.
    void Clear() override;
    // Frees the nodes kept in the free list.
    static void ClearFreeNodes();

    int BucketCount() const { return static_cast<int>(FHeads.size()); }
    TMemoryStream& TextStream() { return FTextStream; }
    const TMemoryStream& TextStream() const { return FTextStream; }

private:
    size_t BucketOf(const char16_t* text, int length) const;
    TJubFastDictionaryNode* FindIn(size_t bucket, const char16_t* text, int length) const;

    std::vector<TJubFastDictionaryNode*> FHeads;
    TMemoryStream FTextStream;
    std::vector<std::unique_ptr<TJubFastDictionaryNode>> FNodes;
    size_t FCursor = 0;
};
