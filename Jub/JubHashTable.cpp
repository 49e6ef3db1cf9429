/*
 * Finds entries by hashing a binary key to a bucket and walking that bucket's singly linked chain
 * of nodes. Adding, finding and deleting all go through BucketOf, which throws until both
 * functions are set. The table owns its nodes from Add until Delete or Clear.
 */
#include "JubHashTable.h"

#include <cstring>

// A key of up to 16 bytes lies in the node itself, which saves an allocation, and a longer one on
// the heap; FKey points to whichever holds it.
TJubHashNode::TJubHashNode(const void* key, int keySize, void* data) : TStNode(data), FKeySize(keySize) {
    if (keySize <= InlineKeySize) {
        FKey = FInlineKey;
    } else {
        FHeapKey = std::make_unique<uint8_t[]>(static_cast<size_t>(keySize));
        FKey = FHeapKey.get();
    }
    std::memcpy(FKey, key, static_cast<size_t>(keySize));
}

TJubHashTable::TJubHashTable(int keySize, int bucketCount) : FKeySize(keySize), FBucketCount(bucketCount) {
    if (keySize <= 0 || bucketCount < 1) throw EStContainerError(stscBadSize);
    FHeads.assign(static_cast<size_t>(bucketCount), nullptr);
}

TJubHashTable::~TJubHashTable() { Clear(); }

void TJubHashTable::SetEqual(TJubHashEqualFunc equal) {
    if (FCount == 0) FEqual = equal;
}

// A new hash would send lookups to other buckets than the ones the stored nodes hang in.
void TJubHashTable::SetHash(TJubHashFunc hash) {
    if (FCount == 0) FHash = hash;
}

size_t TJubHashTable::BucketOf(const void* key) const {
    if (!FEqual || !FHash) throw EStContainerError(stscNoCompare);
    // A hash function that answers outside the table must not reach outside the bucket array.
    auto bucket = static_cast<unsigned>(FHash(key, FBucketCount));
    // The unsigned cast turns a negative answer into a large one, so one test covers both sides:
    // -1 with 10 buckets becomes 4294967295 and lands in bucket 5.
    if (bucket >= static_cast<unsigned>(FBucketCount)) bucket %= static_cast<unsigned>(FBucketCount);
    return bucket;
}

TJubHashNode* TJubHashTable::FindNode(const void* key, size_t bucket) const {
    for (TJubHashNode* n = FHeads[bucket]; n; n = n->FNext)
        if (FEqual(key, n->FKey) == 0) return n;
    return nullptr;
}

void TJubHashTable::Add(const void* key, void* data) {
    size_t bucket = BucketOf(key);
    if (FindNode(key, bucket)) throw EStContainerError(stscDupNode);
    auto* node = new TJubHashNode(key, FKeySize, data);
    node->FNext = FHeads[bucket];
    FHeads[bucket] = node;
    ++FCount;
}

bool TJubHashTable::Find(const void* key, void*& data) const {
    TJubHashNode* node = FindNode(key, BucketOf(key));
    if (!node) return false;
    data = node->Data();
    return true;
}

void TJubHashTable::Delete(const void* key) {
    size_t bucket = BucketOf(key);
    // Link is the address of the pointer that leads to the node, so the head and a later node are
    // unlinked the same way.
    TJubHashNode** link = &FHeads[bucket];
    while (*link && FEqual(key, (*link)->FKey) != 0) link = &(*link)->FNext;
    TJubHashNode* node = *link;
    if (!node) return;
    *link = node->FNext;
    --FCount;
    DisposeNodeData(node);
    delete node;
}

TJubHashNode* TJubHashTable::Iterate(const TIterateFunc& function, void* other) {
    for (size_t b = 0; b < FHeads.size(); ++b) {
        // The successor is taken first so that the function may delete the node it is given.
        for (TJubHashNode *n = FHeads[b], *next; n; n = next) {
            next = n->FNext;
            if (!function(this, n, other)) return n;
        }
    }
    return nullptr;
}

void TJubHashTable::Clear() { FreeBucketChains(FHeads); }
