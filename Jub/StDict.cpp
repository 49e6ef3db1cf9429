/*
 * Stores the keys in singly linked bucket chains. Lookups, Add, Exists and Delete all go through
 * FindNode, which hashes the name, walks one chain and moves a hit to its head, so even a lookup
 * changes the chain order.
 */
#include "StDict.h"

int StDictCompareStr(std::string_view key1, std::string_view key2) { return key1.compare(key2); }

int StDictHashStr(std::string_view key, int hashSize) {
    uint32_t h = 2166136261u;
    // FNV-1a; the unsigned char keeps bytes above 127 independent of the sign of char.
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    return static_cast<int>(h % static_cast<uint32_t>(hashSize));
}

TStDictionary::TStDictionary(int hashSize) {
    if (hashSize < 1) throw EStContainerError(stscBadSize);
    FHeads.assign(static_cast<size_t>(hashSize), nullptr);
}

TStDictionary::~TStDictionary() { Clear(); }

void TStDictionary::SetEqual(TStDictEqualFunc equal) {
    // With nodes present, another hash would look for them in the wrong buckets.
    if (FCount == 0 && equal) FEqual = equal;
}

void TStDictionary::SetHash(TStDictHashFunc hash) {
    if (FCount == 0 && hash) FHash = hash;
}

size_t TStDictionary::BucketOf(std::string_view name) const {
    auto bucket = static_cast<unsigned>(FHash(name, HashSize()));
    // Brings a negative or too large result of an assigned hash function back into range.
    if (bucket >= FHeads.size()) bucket %= static_cast<unsigned>(FHeads.size());
    return bucket;
}

TStDictNode* TStDictionary::FindNode(std::string_view name) {
    size_t bucket = BucketOf(name);
    TStDictNode* prev = nullptr;
    for (TStDictNode* n = FHeads[bucket]; n; prev = n, n = n->FNext) {
        if (FEqual(name, n->FName) != 0) continue;
        // A node already at the head needs no relinking.
        if (prev) {
            prev->FNext = n->FNext;
            n->FNext = FHeads[bucket];
            FHeads[bucket] = n;
        }
        return n;
    }
    return nullptr;
}

void TStDictionary::Add(std::string_view name, void* data) {
    if (FindNode(name)) throw EStContainerError(stscDupNode);
    size_t bucket = BucketOf(name);
    auto* node = new TStDictNode(name, data);
    node->FNext = FHeads[bucket];
    FHeads[bucket] = node;
    ++FCount;
}

bool TStDictionary::Find(std::string_view name, void*& data) {
    TStDictNode* node = FindNode(name);
    if (!node) return false;
    // The caller's variable is written only on a hit.
    data = node->Data();
    return true;
}

bool TStDictionary::Exists(std::string_view name) { return FindNode(name) != nullptr; }

void TStDictionary::Delete(std::string_view name) {
    if (!FindNode(name)) return;
    // A found node is at the head of its bucket.
    size_t bucket = BucketOf(name);
    TStDictNode* node = FHeads[bucket];
    // The node is out of the chain and the count before its data is disposed.
    FHeads[bucket] = node->FNext;
    --FCount;
    DisposeNodeData(node);
    delete node;
}

void TStDictionary::Clear() { FreeBucketChains(FHeads); }
