// Inserting and then finding 1,000,000 keys: the word dictionary against std::unordered_map with
// UTF-16 words, and the hash table against std::unordered_map with 4-byte integer keys.

#include "JubFastDictionary.h"
#include "JubHashTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int KeyCount = 1'000'000;

// Distinct lower-case words of 4 to 11 letters, in a scattered order.
const std::vector<std::u16string>& Words() {
    // Built on the first call and kept, so the benchmarks that fetch the list before their loop do
    // not time its making.
    static const std::vector<std::u16string> words = [] {
        std::vector<std::u16string> list;
        list.reserve(KeyCount);
        for (uint32_t i = 0; i < KeyCount; ++i) {
            // The product stays below 2.7e15 and so fits 64 bits. The multiplication scatters
            // neighbouring values of i over the whole range of the modulus.
            uint64_t v = (static_cast<uint64_t>(i) * 2654435761u) % 4294967311u;
            std::u16string w;
            // Writes v in base 26, lowest digit first, and pads with e up to 4 + i % 8 letters.
            // For i = 0 there are no digits and the word is eeee; for i = 1, v is 2654435761 and
            // the word ddeskpi, already longer than the 5 required.
            for (uint64_t x = v; x; x /= 26) w += static_cast<char16_t>(u'a' + x % 26);
            while (w.size() < 4 + i % 8) w += u'e';
            list.push_back(std::move(w));
        }
        return list;
    }();
    return words;
}

const std::vector<int32_t>& IntegerKeys() {
    static const std::vector<int32_t> keys = [] {
        std::vector<int32_t> list;
        list.reserve(KeyCount);
        // The modulus keeps each key between 0 and 2147483646, so the cast loses nothing and
        // IntegerKeyHash never meets a negative number. The first keys are 0, 506952114 and
        // 1013904228.
        for (uint32_t i = 0; i < KeyCount; ++i)
            list.push_back(static_cast<int32_t>((static_cast<uint64_t>(i) * 2654435761u) % 2147483647u));
        return list;
    }();
    return keys;
}

void BM_FastDictionary(benchmark::State& state) {
    const auto& words = Words();
    const int buckets = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new dictionary for each pass, so its construction and destruction are timed too.
        TJubFastDictionary d(buckets, 8 * KeyCount);
        for (const auto& w : words) d.Add(w.data(), static_cast<int>(w.size()), nullptr, 2);
        int found = 0;
        for (const auto& w : words) found += d.Find(w.data(), static_cast<int>(w.size())) != nullptr;
        // Makes the count count as used, so the compiler cannot drop the lookups.
        benchmark::DoNotOptimize(found);
    }
    // Times 2 because each key is added once and looked up once.
    state.SetItemsProcessed(state.iterations() * KeyCount * 2);
}
// The first run has about 0.95 words per bucket, the second 100, which shows the cost of crowded
// buckets.
BENCHMARK(BM_FastDictionary)->Arg(1'048'573)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapWords(benchmark::State& state) {
    const auto& words = Words();
    for (auto _ : state) {
        std::unordered_map<std::u16string, void*> map;
        // Nothing is reserved beforehand, so the map's growing and rehashing are part of the time,
        // as is copying each word.
        for (const auto& w : words) map.emplace(w, nullptr);
        int found = 0;
        for (const auto& w : words) found += map.find(w) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * KeyCount * 2);
}
BENCHMARK(BM_UnorderedMapWords)->Unit(benchmark::kMillisecond);

// Compares rather than subtracts, since a difference of two int32_t values can overflow. memcpy
// reads the key without assuming that the pointer is aligned.
int CompareIntegerKeys(const void* a, const void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y ? 0 : (x < y ? -1 : 1);
}

int IntegerKeyHash(const void* key, int buckets) {
    int32_t x;
    std::memcpy(&x, key, 4);
    // Relies on keys that are not negative, as a negative one would give a negative remainder.
    // With 1,048,573 buckets, key 506952114 gives 491355.
    return x % buckets;
}

void BM_HashTable(benchmark::State& state) {
    const auto& keys = IntegerKeys();
    const int buckets = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TJubHashTable table(4, buckets);
        // Both callbacks are set before the first Add, so all keys are hashed and compared by the
        // same rule.
        table.SetEqual(CompareIntegerKeys);
        table.SetHash(IntegerKeyHash);
        for (int32_t k : keys) table.Add(&k, nullptr);
        int found = 0;
        void* data;
        for (int32_t k : keys) found += table.Find(&k, data);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * KeyCount * 2);
}
BENCHMARK(BM_HashTable)->Arg(1'048'573)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapIntegers(benchmark::State& state) {
    const auto& keys = IntegerKeys();
    for (auto _ : state) {
        std::unordered_map<int32_t, void*> map;
        for (int32_t k : keys) map.emplace(k, nullptr);
        int found = 0;
        for (int32_t k : keys) found += map.find(k) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * KeyCount * 2);
}
BENCHMARK(BM_UnorderedMapIntegers)->Unit(benchmark::kMillisecond);

}  // namespace
