// The word index: cutting message text into words, draining a queue of messages into the posting
// records (postings per second), and the size of the stored bitmaps against their raw bytes.
//
// Run with --queue DIR COUNT and then --drain DIR [BATCHMEMORY] it is a timed program instead: the
// first fills the word queue of a catalog in DIR as a synchronisation of COUNT messages would, the
// second drains it with the given Index\BatchMemory (bytes; the setting's default when left out)
// and reports its time and peak resident size, so that /usr/bin/time -v of the drain alone gives
// the drain's peak memory.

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
#include "SrvConfiguration.h"

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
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
class TBodyMaker {
public:
    TBodyMaker() : FRandom(12345) {
        std::vector<double> weights(kVocabulary);
        for (int i = 0; i < kVocabulary; ++i) weights[i] = 1.0 / (i + 1);
        FRank = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    std::string Next() {
        std::string body;
        for (int w = 0; w < kWordsPerMessage; ++w) {
            std::string word = WordOf(FRank(FRandom));
            if (w % 11 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
            body += word;
            body += w % 13 == 12 ? ".\r\n" : " ";
        }
        return body;
    }

private:
    std::mt19937 FRandom;
    std::discrete_distribution<int> FRank;
};

std::vector<std::string> Bodies(int count) {
    TBodyMaker maker;
    std::vector<std::string> bodies;
    for (int m = 0; m < count; ++m) bodies.push_back(maker.Next());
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

// A catalog with the files and the root folder that word updates lock: a fresh one in a folder of
// its own, removed afterwards, or the one in a given folder, made when it is not there yet.
struct TCatalog {
    std::string Dir;
    bool Temporary = false;
    std::unique_ptr<TBtrDatabase> Database;
    std::unique_ptr<TBtrSession> Session;
    TDbTables Tables;

    TCatalog() : TCatalog(MakeTemporaryDir()) { Temporary = true; }
    explicit TCatalog(const std::string& dir) : Dir(dir) {
        RegisterBtrTableClasses();
        const bool fresh = !std::filesystem::exists(Dir + "Twq.dat");
        std::filesystem::create_directories(Dir);
        Database = std::make_unique<TBtrDatabase>(Dir);
        Session = std::make_unique<TBtrSession>(Database.get(), 1, 0, "Bench");
        if (fresh)
            for (int index = 0; index < DbTableCount; ++index) CreateBtrTableFile(Session.get(), index, false);
        Tables.Bind(Session.get());
        if (!fresh) return;
        TDbDataFolder root;
        root.FolderId = 1;
        root.FolderType = ftRoot;
        root.Name = u"Root";
        Tables.Table(DbTableFolder)->Insert(root, KeyFolderId);
    }
    ~TCatalog() {
        Session.reset();
        Database.reset();
        std::error_code ignored;
        if (Temporary) std::filesystem::remove_all(Dir, ignored);
    }

private:
    static std::string MakeTemporaryDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wordindex-bench-XXXXXX").string();
        return std::string(mkdtemp(pattern.data())) + "/";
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

// --queue DIR COUNT: the word queue a full synchronisation of COUNT new messages leaves behind.
int QueueSync(const std::string& dir, int count) {
    TCatalog catalog(dir);
    TBodyMaker maker;
    int64_t words = 0;
    for (int m = 0; m < count;) {
        catalog.Session->BeginTransaction();
        for (int step = 0; step < 100 && m < count; ++step, ++m) {
            TSeWordList list(967, 32000);
            list.AddText(maker.Next(), "", TSeWordList::MarkAdd);
            words += list.Count();
            TAppWordQueue::Enqueue(catalog.Tables, m + 1, &list, 0);
        }
        catalog.Session->CommitTransaction();
    }
    std::printf("queued %d messages, %lld word changes\n", count, static_cast<long long>(words));
    return 0;
}

// --drain DIR [BATCHMEMORY]: drains the queue as the index engine's pass does.
int DrainSync(const std::string& dir, int64_t batchMemory) {
    TCatalog catalog(dir);
    TSrvConfiguration configuration(dir + "config");
    if (batchMemory >= 0) {
        configuration.IndexBatchMemory->SetAsInteger(static_cast<int32_t>(batchMemory));
        configuration.Save();
    }
    TDbServices services;
    services.Configuration = &configuration;
    catalog.Session->Services = &services;
    catalog.Tables.Bind(catalog.Session.get());
    TSeIndexEngine engine(*catalog.Session, catalog.Tables);
    int64_t steps = 0;
    engine.SetProgressCallback([&](int value, std::atomic<bool>&) { steps += value; });
    auto begun = std::chrono::steady_clock::now();
    engine.RunNow(*catalog.Session, catalog.Tables);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("drained in %.1f s, %lld steps, batch memory %d bytes, peak resident %ld KB\n", seconds,
                static_cast<long long>(steps), configuration.IndexBatchMemory->GetAsInteger(), usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    const std::string dir = argc > 2 ? std::filesystem::path(argv[2]).string() + "/" : "";
    if (mode == "--queue" && argc > 3) return QueueSync(dir, std::atoi(argv[3]));
    if (mode == "--drain") return DrainSync(dir, argc > 3 ? std::atoll(argv[3]) : -1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
