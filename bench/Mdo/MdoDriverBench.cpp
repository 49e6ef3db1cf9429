// The MAPI driver over a generated store: walking every summary of one large folder, and loading
// every message with its plain body. Reports rows per second and how far the resident memory
// grows during the walk (sampled every 1000 rows), for folders of 10,000 and 100,000 messages.
// The store is made once per run in a private folder, with its own profile and settings.

#include "MapiBuilder.h"
#include "MapiProfiles.h"
#include "MdoDriverFactory.h"
#include "Orrabel.h"
#include "RtlFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

using namespace Mapi;

namespace {

// Resident memory in kB, from /proc/self/status.
int64_t ResidentKb() {
    // Opened afresh at each call, because the kernel writes the text of this file when it is read;
    // a kept stream would go on giving old figures.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The offset 6 is the length of "VmRSS:"; strtoll skips the blanks after it and stops at the
    // unit, so "VmRSS:   51200 kB" gives 51200.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
    return 0;
}

const char* const kSubjects[] = {"R\u00e9union de lundi", "Gr\u00fc\u00dfe aus M\u00fcnchen",
                                 "Quarterly report",      "\u0412\u0441\u0442\u0440\u0435\u0447\u0430",
                                 "Lunch on Friday?",      "Invoice"};

// Everything follows from i, so each run builds the same messages. Message 0 is unread and has a
// Cc, HTML and an attachment; message 1 is read and has none of these.
TMapiMessageDesc Generated(int i) {
    TMapiMessageDesc desc;
    desc.Subject = std::string(kSubjects[i % 6]) + " " + std::to_string(i);
    desc.SenderName = "Sender " + std::to_string(i % 97);
    desc.SenderAddress = "sender" + std::to_string(i % 97) + "@example.org";
    desc.Recipients.push_back({MAPI_TO, "Reader", "reader@example.org", "SMTP"});
    if (i % 5 == 0) desc.Recipients.push_back({MAPI_CC, "Other", "other@example.org", "SMTP"});
    desc.Body =
        "Body of message " + std::to_string(i) + " about " + kSubjects[i % 6] +
        ".\r\nIt has a few lines of text, na\u00efve words and 5 \u20ac,\r\nso that the store keeps something.\r\n";
    if (i % 2 == 0) desc.Html = "<html><body><p>HTML of <b>message " + std::to_string(i) + "</b></p></body></html>";
    desc.TransportHeaders =
        "Received: from mx.example.org by mail.example.org for <reader@example.org>;"
        " Mon, 1 Jan 2024 10:00:00 +0000\r\nFrom: " +
        desc.SenderAddress + "\r\n";
    desc.InternetMessageId = "<bench." + std::to_string(i) + "@example.org>";
    // Widened to 64 bits before multiplying: for i = 99,999 the product is 59,999,400,000,000, far
    // beyond 32 bits. Each message is delivered later than the one before it.
    desc.DeliveryTime = 133485408000000000ull + static_cast<uint64_t>(i) * 600000000ull;
    desc.Flags = i % 3 ? MSGFLAG_READ : 0;
    // Messages 0, 7, 14 and so on, which makes 1,429 attachments in the folder of 10,000.
    if (i % 7 == 0)
        desc.Attachments.push_back({"data.bin", "application/octet-stream", "", "", std::string(2000, 'x'), nullptr});
    return desc;
}

// A profile "Bench" whose store holds one folder per size; made on first use.
class TBenchStore {
public:
    // Never freed: the bridge's own state goes first at exit; the folder is removed then.
    static TBenchStore& Instance() {
        static TBenchStore* store = new TBenchStore();
        return *store;
    }

    // The driver is opened at the first call and stays owned here; callers borrow it. Going
    // through Instance() ensures that the profile it names exists by then.
    std::unique_ptr<TMdoDriver>& Driver() {
        if (!FDriver) FDriver = MdoDriverFactory().OpenDriver(1, "Bench", 1);
        return FDriver;
    }

    // The folder of `count` messages, opened by id.
    std::unique_ptr<TMdoFolder> Folder(int count) {
        // Keyed by message count, so both benchmarks share one folder per size and only the first
        // to ask for it waits while it is filled.
        auto made = FFolders.find(count);
        if (made == FFolders.end()) made = FFolders.emplace(count, Fill(count)).first;
        return Driver()->GetFolder(Driver()->StoreEntryId, made->second);
    }

private:
    TBenchStore() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp writes the final name over the six X's, so the
        // pattern must be a writable string.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmara-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make the bench folder");
        FDir = pattern + "/";
        // Settings, profiles and logs of the run stay in its own folder.
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            // Set before the first profile call below, so that what reads these variables from
            // then on finds the private folder.
            std::string folder = FDir + var;
            Rtl::ForceDirectories(folder, 0700);
            ::setenv(var, folder.c_str(), 1);
        }
        ::setenv("PEL_MAPI_PROFILES", (FDir + "Profiles.ini").c_str(), 1);
        TMapiProfiles::Create("Bench");
        TMapiProfileStore entry;
        entry.DisplayName = "Bench";
        entry.Path = FDir + "Bench.pst";
        entry.Default = true;
        FStore = TMapiBuilder::NewStore(entry.Path, "Bench");
        TMapiProfiles::AddStore("Bench", entry);
        TMapiProfiles::SetDefault("Bench");
        // A handler for atexit cannot capture, so it reaches the folder through Instance(), whose
        // construction is over by the time the program exits.
        std::atexit([] { RemoveFolder(Instance().FDir); });
    }

    static void RemoveFolder(const std::string& dir) {
        std::error_code error;
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving an exit handler would terminate the program.
        std::filesystem::remove_all(dir, error);
    }

    // Returns the entry id, by which the driver later opens the folder. A failed add throws, so a
    // folder with too few messages is never measured.
    std::string Fill(int count) {
        LPMAPIFOLDER folder = TMapiBuilder::Folder(FStore, "Size" + std::to_string(count));
        for (int i = 0; i < count; ++i)
            if (TMapiBuilder::AddMessage(folder, Generated(i)) != S_OK) throw std::runtime_error("cannot add");
        std::string id = TMapiBuilder::EntryIdOf(folder);
        folder->Release();
        return id;
    }

    std::string FDir;
    LPMDB FStore = nullptr;
    std::unique_ptr<TMdoDriver> FDriver;
    std::map<int, std::string> FFolders;
};

// Start must stay declared before Peak, which is initialised from it. Callers create the sampler
// before the summaries, so opening those counts as growth too.
struct TMemorySampler {
    int64_t Start = ResidentKb();
    int64_t Peak = Start;
    void Sample(int64_t row) {
        // Reading the status file for every row would weigh on the measured time. Rows count from
        // 1, so 10,000 rows give ten samples.
        if (row % 1000 == 0) Peak = std::max(Peak, ResidentKb());
    }
    // Takes one more reading for the rows after the last sample. Peak never falls below Start, so
    // the result is not negative: 51200 kB rising to 61440 kB gives 10 MB.
    double GrowthMb() const { return static_cast<double>(std::max(Peak, ResidentKb()) - Start) / 1024.0; }
};

void Report(benchmark::State& state, int64_t rows, const TMemorySampler& memory) {
    state.counters["rows"] = static_cast<double>(rows);
    // kIsRate makes the library divide the row count by the elapsed time.
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["rss_growth_MB"] = memory.GrowthMb();
    state.counters["rss_MB"] = static_cast<double>(ResidentKb()) / 1024.0;
}

void BM_WalkSummaries(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    // Fetched before the timed loop, so filling the store is not measured. The folder also
    // outlives the summaries, which are created from a bare pointer to it.
    std::unique_ptr<TMdoFolder> folder = TBenchStore::Instance().Folder(count);
    TMdoDriver& driver = *TBenchStore::Instance().Driver();
    for (auto _ : state) {
        TMemorySampler memory;
        int64_t rows = 0;
        auto summaries = driver.CreateSummaries(folder.get());
        while (auto summary = summaries->Next()) {
            // Each summary is freed before the next is read, so growth shows what stays in memory
            // and not the sum of the rows.
            benchmark::DoNotOptimize(summary->Subject.size());
            memory.Sample(++rows);
        }
        if (rows != count) state.SkipWithError("wrong number of rows");
        Report(state, rows, memory);
    }
}
// One pass only: memory kept from an earlier pass would already be in the next one's starting
// figure and hide the growth.
BENCHMARK(BM_WalkSummaries)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoadMessagesWithPlainBody(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    std::unique_ptr<TMdoFolder> folder = TBenchStore::Instance().Folder(count);
    TMdoDriver& driver = *TBenchStore::Instance().Driver();
    for (auto _ : state) {
        TMemorySampler memory;
        int64_t rows = 0;
        int64_t bytes = 0;
        auto summaries = driver.CreateSummaries(folder.get());
        while (auto summary = summaries->Next()) {
            std::unique_ptr<TMdoMessage> message = summaries->GetMessage(summary.get());
            // The bodies are borrowed from the message, which lives until the end of this turn. A
            // plain body without a memory stream adds nothing to the byte count.
            for (TMdoBody* body = message->Bodies->First(); body; body = message->Bodies->Next())
                if (body->MediaSubtype == "plain")
                    if (TMemoryStream* plain = body->GetMemoryStream()) bytes += plain->Size();
            benchmark::DoNotOptimize(message->BodyInfoCrc());
            memory.Sample(++rows);
        }
        if (rows != count) state.SkipWithError("wrong number of rows");
        Report(state, rows, memory);
        state.counters["body_bytes"] = static_cast<double>(bytes);
    }
}
BENCHMARK(BM_LoadMessagesWithPlainBody)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
