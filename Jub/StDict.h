#pragma once
// A dictionary of string keys with one data pointer each, hashed into a fixed number of buckets.
// A found node moves to the head of its bucket, so that repeated lookups of a key stay short.

#include "StBase.h"

#include <string>
#include <string_view>
#include <vector>

// 0 when equal.
using TStDictEqualFunc = int (*)(std::string_view key1, std::string_view key2);
// The bucket of a key, from 0 to hashSize - 1.
using TStDictHashFunc = int (*)(std::string_view key, int hashSize);

class TStDictNode : public TStNode {
public:
    TStDictNode(std::string_view name, void* data) : TStNode(data), FName(name) {}
    const std::string& Name() const { return FName; }

private:
    friend class TStDictionary;
    friend class TStContainer;
    std::string FName;
    TStDictNode* FNext = nullptr;
};

// Case-sensitive comparison and hash: the dictionary's defaults.
int StDictCompareStr(std::string_view key1, std::string_view key2);
int StDictHashStr(std::string_view key, int hashSize);

class TStDictionary : public TStContainer {
public:
    // EStContainerError 53 for a hash size below 1.
    explicit TStDictionary(int hashSize);
    ~TStDictionary() override;

    // EStContainerError 54 when the name is present.
    void Add(std::string_view name, void* data);
    bool Find(std::string_view name, void*& data);
    bool Exists(std::string_view name);
    // A missing name is no error.
    void Delete(std::string_view name);
    void Clear() override;

    // Take effect only while the dictionary is empty.
    void SetEqual(TStDictEqualFunc equal);
    void SetHash(TStDictHashFunc hash);

    int HashSize() const { return static_cast<int>(FHeads.size()); }

private:
    size_t BucketOf(std::string_view name) const;
    TStDictNode* FindNode(std::string_view name);

    TStDictEqualFunc FEqual = &StDictCompareStr;
    TStDictHashFunc FHash = &StDictHashStr;
    std::vector<TStDictNode*> FHeads;
};
