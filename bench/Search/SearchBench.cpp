// Searches of a large catalog: the generated store of the synchronisation benchmark synchronised
// into a fresh catalog and its word index drained, then a two-word AND (with the summaries of the
// first page of hits read as the list reads them), a prefix, a phrase and a near query. Each is
// run several times; prints the median in milliseconds and the hits.
//
//     SearchBench [messages] [runs]      (100000 messages, 7 runs by default)

#include "BtrTableIndexXref.h"
#include "DbStartup.h"
#include "FixtureDriverSite.h"
#include "SyncStoreGenerator.h"
#include "SeIndexEngine.h"
#include "SrvServer.h"
#include "StorePass.h"
#include "TxnSearch.h"
#include "TxnSummary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <unordered_map>
#include <string>
#include <vector>

namespace {

constexpr int kPageSize = 50;

struct TOutcome {
    int Hits = 0;
    int Summaries = 0;
};

class TBench {
public:
    TBench(TSrvServer& server, const TSrvSessionId& session) : FServer(server), FSession(session) {}

    TOutcome Search(const std::string& phrase, bool withFirstPage) {
        TTxnSearch search;
        search.Phrase = phrase;
        FServer.ExecuteTxn(&FSession, search);
        if (!search.Success) {
            std::fprintf(stderr, "%s: %s\n", phrase.c_str(), search.ErrorText.c_str());
            std::exit(1);
        }
        TOutcome outcome;
        outcome.Hits = search.HitCount;
        if (withFirstPage && search.HitBitmap) outcome.Summaries = FirstPage(*search.HitBitmap);
        return outcome;
    }

private:
    // The summaries of the first page of hits, newest index numbers first as a search folder lists them.
    int FirstPage(const TSeBitmap& hits) {
        std::vector<uint32_t> indexes;
        for (int64_t i = hits.NextMember(0); i >= 0; i = hits.NextMember(uint32_t(i + 1)))
            indexes.push_back(uint32_t(i));
        std::reverse(indexes.begin(), indexes.end());
        if (indexes.size() > size_t(kPageSize)) indexes.resize(kPageSize);
        TTxnSummaryRead read;
        TDbTables tables = FServer.SessionOf(FSession).Tables();
        TDbTable* xrefs = tables.Table(DbTableIndexXref);
        for (uint32_t index : indexes) {
            TDbDataIndexXref xref;
            xref.IndexId = index;
            xrefs->ReadNoLock(xref, KeyIndexXrefId, BtrGetEqual);
            if (xrefs->AtEnd()) continue;
            TrQoEid eid;
            MakeEid(eidSummary, 0, FServer.CatalogGuid, eid, {0, int32_t(xref.MessageId), 0});
            read.Keys.push_back(eid);
        }
        FServer.ExecuteTxn(&FSession, read);
        return int(
            std::count_if(read.Summaries.begin(), read.Summaries.end(), [](const auto& s) { return s != nullptr; }));
    }

    TSrvServer& FServer;
    TSrvSessionId FSession;
};

// How many messages hold each body word, to pick query words of a chosen frequency.
class TWordCounts {
public:
    void Add(const TBenchMessage& m) {
        std::istringstream words(m.Body);
        std::unordered_map<std::string, bool> seen;
        for (std::string w; words >> w;) {
            while (!w.empty() && w.back() == '.') w.pop_back();
            if (!w.empty() && !seen[w]) {
                seen[w] = true;
                ++FCounts[w];
            }
        }
        ++FMessages;
    }
    // The word held by the share of messages nearest to the given one, skipping those taken.
    std::string Near(double share, const std::vector<std::string>& taken = {}) const {
        std::string best;
        double distance = 2;
        for (const auto& [word, count] : FCounts) {
            if (std::find(taken.begin(), taken.end(), word) != taken.end()) continue;
            const double d = std::abs(double(count) / FMessages - share);
            if (d < distance || (d == distance && word < best)) {
                distance = d;
                best = word;
            }
        }
        return best;
    }

private:
    std::map<std::string, int> FCounts;
    int FMessages = 0;
};

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    MdoFixture::TFixtureDriver driver("Bench");
    TWordCounts counts;
    // The thread word of one thread, which only that thread's subjects hold as a pair with "thread".
    std::string threadWord;
    // Thread words repeat every 5,000 threads; rank 4,000 is a rare word, so the phrase has few
    // candidates besides its own thread's messages.
    int thread = std::max(0, count / 6 - 1);
    while (thread >= 5000 && thread % 5000 != 4000) --thread;
    const int threadMessage = thread * 6;
    Generate(count, [&](const TBenchMessage& m) {
        AddToFixture(driver, m);
        counts.Add(m);
        if (m.Number == threadMessage) {
            std::istringstream subject(m.Subject);
            for (std::string w; subject >> w;)
                if (w == "Thread" && subject >> threadWord) break;
        }
    });
    driver.SourceName = "Generated Store";
    driver.Logon("Bench", false, false);
    TFixtureDriverSite site(driver);
    SetSrvDriverSite(&site);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("pel-searchbench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    {
        TSrvServer server(dir, DbStartupNormal, 0);
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        TSrvSessionId id = server.OpenSession(connect);
        const double syncMs = Milliseconds([&] {
            SyncTest::TStorePass pass(server, id, driver);
            pass.Run();
            TSeIndexEngine engine(*server.IndexSession->RecordSession, server.IndexSession->Tables());
            TDbTables tables = server.SessionOf(id).Tables();
            engine.RunNow(*tables.Session(), tables);
            engine.Stop();
        });
        std::printf("catalog of %d messages synchronised and indexed in %.1f s\n", count, syncMs / 1000);

        struct TQuery {
            const char* Label;
            std::string Phrase;
            bool FirstPage;
        };
        // Words by the share of messages that hold them: the AND pairs a word of a fifth with one
        // of a tenth, near pairs two of a twentieth, the prefix is that of a word of a hundredth.
        const std::string and1 = counts.Near(0.2), and2 = counts.Near(0.1, {and1});
        const std::string near1 = counts.Near(0.05, {and1, and2}), near2 = counts.Near(0.05, {and1, and2, near1});
        const std::string prefix = counts.Near(0.01).substr(0, 2) + "*";
        const std::vector<TQuery> queries{
            {"two-word AND + first page", and1 + " " + and2, true},
            {"prefix", prefix, false},
            {"phrase", "\"thread " + threadWord + "\"", false},
            {"near", near1 + " near " + near2, false},
        };
        TBench bench(server, id);
        for (const TQuery& query : queries) {
            std::vector<double> times;
            TOutcome outcome;
            for (int r = 0; r < runs; ++r)
                times.push_back(Milliseconds([&] { outcome = bench.Search(query.Phrase, query.FirstPage); }));
            std::sort(times.begin(), times.end());
            std::printf("%-27s %-24s median %8.1f ms  (min %.1f, max %.1f)  hits %d", query.Label, query.Phrase.c_str(),
                        times[times.size() / 2], times.front(), times.back(), outcome.Hits);
            if (query.FirstPage) std::printf("  summaries %d", outcome.Summaries);
            std::printf("\n");
        }
    }
    SetSrvDriverSite(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
