/*
 * Sets up two string dictionaries by giving the base class a matching pair of compare and hash
 * functions. The global one also wraps Add, Find and Clear in a mutex.
 */
#include "JubDictionary.h"

#include "RtlText.h"

namespace {

int CompareIgnoringCase(std::string_view key1, std::string_view key2) { return Rtl::CompareText(key1, key2); }

// Keys that compare equal ignoring case must share a bucket, so the hash sees one case only.
int HashIgnoringCase(std::string_view key, int hashSize) { return StDictHashStr(Rtl::LowerCase(key), hashSize); }

}  // namespace

TJubWideDictionary::TJubWideDictionary(int hashSize) : TStDictionary(hashSize) {
    SetEqual(&StDictCompareStr);
    SetHash(&StDictHashStr);
}

TJubGlobalDictionary::TJubGlobalDictionary(int hashSize) : TStDictionary(hashSize) {
    SetEqual(&CompareIgnoringCase);
    SetHash(&HashIgnoringCase);
}

void TJubGlobalDictionary::Add(std::string_view name) {
    std::lock_guard<std::mutex> lock(FLock);
    std::string lower = Rtl::LowerCase(name);
    // Test and insert share one lock, so two threads cannot both add the name. The base methods
    // are called because this class's own would lock the non-recursive mutex again.
    if (!TStDictionary::Exists(lower)) TStDictionary::Add(lower, nullptr);
}

bool TJubGlobalDictionary::Find(std::string_view name, void*& data) {
    std::lock_guard<std::mutex> lock(FLock);
    return TStDictionary::Find(name, data);
}

void TJubGlobalDictionary::Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    TStDictionary::Clear();
}
