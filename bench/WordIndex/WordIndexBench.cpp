// The word index: cutting message text into words, draining a queue of messages into the posting
// records (postings per second), and the size of the stored bitmaps against their raw bytes.

#include "AppWordIndex.h"
#include "AppWordQueue.h"
#include "BtrDatabase.h"
#include "BtrSession.h"
#include "BtrTableClasses.h"
#include "BtrTableFolder.h"
#include "BtrTableWordIndex.h"
#include "DbTables.h"
#include "SeBitmap.h"
#include "SeIndexEngine.h"
#include "SeWordList.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kVocabulary = 20000;
constexpr int kWordsPerMessage = 250;

std::string WordOf(int rank) {
    std::string w;
    for (int x = rank + 1; x; x /= 23) w += static_cast<char>('a' + x % 23);
    return w;
}

// Message bodies whose words follow a Zipf law over the vocabulary, as mail text roughly does.
std::vector<std::string> Bodies(int count) {
    std::mt19937 random(12345);
    std::vector<double> weights(kVocabulary);
    for (int i = 0; i < kVocabulary; ++i) weights[i] = 1.0 / (i + 1);
    std::discrete_distribution<int> rank(weights.begin(), weights.end());
    std::vector<std::string> bodies;
    for (int m = 0; m < count; ++m) {
        std::string body;
        for (int w = 0; w < kWordsPerMessage; ++w) {
            std::string word = WordOf(rank(random));
            if (w % 11 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
            body += word;
            body += w % 13 == 12 ? ".\r\n" : " ";
        }
        bodies.push_back(std::move(body));
    }
    return bodies;
}

void BM_WordListAddText(benchmark::State& state) {
    std::vector<std::string> bodies = Bodies(64);
    int64_t words = 0;
    size_t i = 0;
    for (auto _ : state) {
        TSeWordList list(967, 32000);
        list.AddText(bodies[i++ % bodies.size()], "windows-1252", TSeWordList::MarkAdd);
        words += kWordsPerMessage;
        benchmark::DoNotOptimize(list.Count());
    }
    state.counters["words/s"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WordListAddText);

// A fresh catalog with the files and the root folder that word updates lock.
struct TCatalog {
    std::string Dir;
    std::unique_ptr<TBtrDatabase> Database;
    std::unique_ptr<TBtrSession> Session;
    TDbTables Tables;

    TCatalog() {
        RegisterBtrTableClasses();
        std::string pattern = (std::filesystem::temp_directory_path() / "wordindex-bench-XXXXXX").string();
        Dir = std::string(mkdtemp(pattern.data())) + "/";
        Database = std::make_unique<TBtrDatabase>(Dir);
        Session = std::make_unique<TBtrSession>(Database.get(), 1, 0, "Bench");
        for (int index = 0; index < DbTableCount; ++index) CreateBtrTableFile(Session.get(), index, false);
        Tables.Bind(Session.get());
        TDbDataFolder root;
        root.FolderId = 1;
        root.FolderType = 1;
        root.Name = u"Root";
        Tables.Table(DbTableFolder)->Insert(root, KeyFolderId);
    }
    ~TCatalog() {
        Session.reset();
        Database.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }
};

// Queues the messages' words, then times the drain. Postings are message-word pairs written.
void BM_ProcessQueue(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    std::vector<std::string> bodies = Bodies(messages);
    int64_t postings = 0;
    double stored = 0, raw = 0, full = 0, records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto catalog = std::make_unique<TCatalog>();
        TSeIndexEngine engine(*catalog->Session, catalog->Tables);
        int64_t queued = 0;
        catalog->Session->BeginTransaction();
        for (int m = 0; m < messages; ++m) {
            TSeWordList list(967, 32000);
            list.AddText(bodies[m], "", TSeWordList::MarkAdd);
            queued += list.Count();
            TAppWordQueue::Enqueue(catalog->Tables, m + 1, &list, 0);
        }
        catalog->Session->CommitTransaction();
        state.ResumeTiming();

        engine.RunNow(*catalog->Session, catalog->Tables);
        postings += queued;

        state.PauseTiming();
        stored = raw = full = records = 0;
        TDbTable* words = catalog->Tables.Table(DbTableWordIndex);
        TDbDataWordIndex record;
        for (words->ReadNoLock(record, KeyWordIndex, BtrGetFirst); !words->EndOrCheck();
             words->ReadNoLock(record, KeyWordIndex, BtrGetNext)) {
            ++records;
            int64_t first = std::abs(static_cast<int64_t>(record.Header.FirstBit));
            if (record.Header.BitCount > 0) raw += static_cast<double>(record.Header.LastBit / 8 - first / 8 + 1);
            stored += record.Header.StoredLength;
            full += messages / 8 + 1;
        }
        catalog.reset();
        state.ResumeTiming();
    }
    state.counters["postings/s"] = benchmark::Counter(static_cast<double>(postings), benchmark::Counter::kIsRate);
    state.counters["words"] = records;
    // Stored bitmap bytes against the bytes between each word's first and last member, and against
    // whole bit sets of every message.
    state.counters["stored/raw"] = raw > 0 ? stored / raw : 0;
    state.counters["stored/full"] = full > 0 ? stored / full : 0;
}
BENCHMARK(BM_ProcessQueue)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_BitmapSaveLoad(benchmark::State& state) {
    const uint32_t highest = 100000;
    TSeBitmap bitmap(highest);
    std::mt19937 random(7);
    // Every state.range(0)-th message on average.
    std::uniform_int_distribution<uint32_t> gap(1, static_cast<uint32_t>(2 * state.range(0) - 1));
    for (uint32_t i = gap(random); i <= highest; i += gap(random)) bitmap.Include(i);
    std::vector<uint8_t> buffer(static_cast<size_t>(bitmap.ByteSize()));
    TSeBitmap loaded(highest);
    TSeBitmapHeader header;
    for (auto _ : state) {
        bitmap.SaveTo(header, buffer);
        loaded.LoadFrom(header, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(header.StoredLength)));
        benchmark::DoNotOptimize(loaded.Count());
    }
    state.counters["stored/raw"] = static_cast<double>(header.StoredLength) / bitmap.ByteSize();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bitmap.ByteSize());
}
BENCHMARK(BM_BitmapSaveLoad)->Arg(1)->Arg(4)->Arg(64)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
