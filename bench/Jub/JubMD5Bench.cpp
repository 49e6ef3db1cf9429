/*
 * Times MD5 over buffers of three sizes, the digest of a short text and the packing of a timestamp
 * into a key; the inputs are built before the timed loops.
 */
#include "JubMD5.h"
#include "JubTimestamp.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

void BM_MD5Buffer(benchmark::State& state) {
    std::string data(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(MD5Buffer(data.data(), data.size()));
    // Gives a throughput in bytes, so the sizes from 64 bytes to 1 MiB can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5Buffer)->Arg(64)->Arg(4096)->Arg(1 << 20);

// A folder or address key: a short text with a few accented letters.
void BM_StringDigest(benchmark::State& state) {
    // The escapes are the UTF-8 bytes of the two accented letters, whatever the source file's
    // encoding.
    const std::string text = "Fran\xC3\xA7ois M\xC3\xBCller <francois.mueller@example.com>";
    for (auto _ : state) benchmark::DoNotOptimize(StringDigest(text));
}
BENCHMARK(BM_StringDigest);

void BM_TimestampPackedKey(benchmark::State& state) {
    TJubTimestamp t;
    t.Year = 1999;
    t.Month = 3;
    t.Day = 5;
    t.Hour = 14;
    t.Minute = 2;
    t.Second = 9;
    t.Zone = -500;
    t.HasZone = true;
    std::array<uint8_t, kJubTimestampKeySize> key;
    for (auto _ : state) {
        t.GetPackedKey(key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_TimestampPackedKey);

}  // namespace
