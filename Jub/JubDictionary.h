#pragma once
// String dictionaries: the wide dictionary is case-sensitive and unlocked; the global dictionary
// ignores case, holds its names lower-cased and may be shared between threads.

#include "StDict.h"

#include <mutex>

class TJubWideDictionary : public TStDictionary {
public:
    explicit TJubWideDictionary(int hashSize);
};

class TJubGlobalDictionary : public TStDictionary {
public:
    explicit TJubGlobalDictionary(int hashSize);

    // Adds the lower-cased name without data; a name already present stays as it is.
    void Add(std::string_view name);
    bool Find(std::string_view name, void*& data);
    bool Find(std::string_view name) {
        void* data;
        return Find(name, data);
    }
    void Clear() override;

private:
    std::mutex FLock;
};
