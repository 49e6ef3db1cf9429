#pragma once
// A hash table keyed by fixed-size binary keys (the server's caches, the client's folder tree).
// The caller supplies the equality and hash functions; each node keeps its own copy of the key.

#include "StBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// 0 when the two keys are equal.
using TJubHashEqualFunc = int (*)(const void* key1, const void* key2);
// The bucket of a key, from 0 to bucketCount - 1.
using TJubHashFunc = int (*)(const void* key, int bucketCount);

class TJubHashTable;

class TJubHashNode : public TStNode {
public:
    TJubHashNode(const void* key, int keySize, void* data);

    const void* GetKey() const { return FKey; }
    int KeySize() const { return FKeySize; }

private:
    friend class TJubHashTable;
    friend class TStContainer;
    static constexpr int InlineKeySize = 16;

    TJubHashNode* FNext = nullptr;
    uint8_t* FKey;
    int FKeySize;
    alignas(8) uint8_t FInlineKey[InlineKeySize];
    std::unique_ptr<uint8_t[]> FHeapKey;
};

class TJubHashTable : public TStContainer {
public:
    // EStContainerError 53 for a key size of 0 or less or a bucket count below 1.
    TJubHashTable(int keySize, int bucketCount);
    ~TJubHashTable() override;

    // Both take effect only while the table is empty.
    void SetEqual(TJubHashEqualFunc equal);
    void SetHash(TJubHashFunc hash);

    // EStContainerError 54 when an equal key is present; 51 when the functions are not set.
    void Add(const void* key, void* data);
    bool Find(const void* key, void*& data) const;
    // A missing key is no error.
    void Delete(const void* key);

    // Visits buckets in index order, each from its head; the first node for which the function
    // answers false, or null.
    using TIterateFunc = std::function<bool(TJubHashTable* table, TJubHashNode* node, void* other)>;
    TJubHashNode* Iterate(const TIterateFunc& function, void* other);

    void Clear() override;

    int KeySize() const { return FKeySize; }
    int BucketCount() const { return FBucketCount; }

private:
    size_t BucketOf(const void* key) const;
    TJubHashNode* FindNode(const void* key, size_t bucket) const;

    TJubHashEqualFunc FEqual = nullptr;
    TJubHashFunc FHash = nullptr;
    int FKeySize;
    int FBucketCount;
    std::vector<TJubHashNode*> FHeads;
};
