// Searches of a large catalog: the generated store of the synchronisation benchmark synchronised
// into a fresh catalog and its word index drained, then a two-word AND (with the summaries of the
// first page of hits read as the list reads them), a prefix, the commonest two-word phrase that at
// most a quarter of the bodies hold, a near query and a word in subjects only; then the hits of a
// word that half the messages hold filed into the search results folder and the folder emptied
// again. Each is run several times; prints the median in milliseconds and the hits.
//
//     SearchBench [messages] [runs]      (100000 messages, 7 runs by default)
//     SearchBench --store [messages] [runs]
//     SearchBench --maildir DIR [messages] [runs]
//
// With --store the generated mail is imported into a store file with mailstore and synchronised
// through the MAPI driver, as with --maildir, so that candidates are read from the store.
//
// With --maildir the catalog is made from one's own mail as the program makes it: DIR (a Maildir,
// or a folder of Maildirs) imported into a store file with mailstore, synchronised through the MAPI
// driver of a profile on it, the index drained; the query words are then taken from that mail (a
// sample of its messages read from the store) and printed with each query. With a count above the
// mail DIR holds, its messages are copied over and over, each copy with a Message-ID of its own,
// until there are that many, spread over DIR's folders as they stand there: 1,900 real messages
// make a catalog of 100,000 real-shaped ones.

#include "BtrTableIndexXref.h"
#include "CltSources.h"
#include "DbStartup.h"
#include "FixtureDriverSite.h"
#include "JubGlobal.h"
#include "MdoDriver.h"
#include "MemoryStream.h"
#include "QoRouter.h"
#include "SyncStoreFile.h"
#include "SyncStoreGenerator.h"
#include "SeIndexEngine.h"
#include "SrvServer.h"
#include "StorePass.h"
#include "AppFolderTypes.h"
#include "TxnFolderBatch.h"
#include "TxnSearch.h"
#include "TxnSummary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

    TOutcome Search(const std::string& phrase, bool withFirstPage, bool subjectOnly = false) {
        TTxnSearch search;
        search.Phrase = phrase;
        search.SubjectOnly = subjectOnly;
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

    std::unique_ptr<TSeBitmap> Hits(const std::string& phrase) {
        TTxnSearch search;
        search.Phrase = phrase;
        FServer.ExecuteTxn(&FSession, search);
        return std::move(search.HitBitmap);
    }

    // The hits filed into the search results folder as the search thread files them.
    int File(const TSeBitmap& hits) {
        TTxnSearchInstantiate file;
        file.HitBitmap = std::make_unique<TSeBitmap>(hits);
        file.FolderId = ftCurrentSearch;
        FServer.ExecuteTxn(&FSession, file);
        return file.Added;
    }

    // The search results folder emptied as a new search empties it.
    void Empty() {
        TTxnFolderDeleteShortcuts empty;
        MakeEid(eidFolder, 0, FServer.CatalogGuid, empty.FolderEid, {int32_t(ftCurrentSearch)});
        FServer.ExecuteTxn(&FSession, empty);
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

// The lower-cased words of a text (runs of letters and digits; bytes above 127 are letters), a
// blank line between sentences.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        if (std::isalnum(ch) || ch >= 0x80) {
            word += char(std::tolower(ch));
            continue;
        }
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
        if ((ch == '.' || ch == '?' || ch == '!' || ch == '\n') && !words.empty() && !words.back().empty())
            words.emplace_back();
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// How many messages hold each body (or subject) word, to pick query words of a chosen frequency.
class TWordCounts {
public:
    void Add(const std::string& text) {
        std::unordered_map<std::string, bool> seen;
        for (const std::string& w : Words(text)) {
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

// How many messages hold each pair of adjacent words of a sentence of their body, over every
// tenth message, to pick a common two-word phrase.
class TPhraseCounts {
public:
    void Add(const TBenchMessage& m) {
        if (FMessages++ % 10) return;
        ++FSampled;
        std::set<std::string> seen;
        const std::vector<std::string> words = Words(m.Body);
        for (size_t i = 1; i < words.size(); ++i)
            if (!words[i - 1].empty() && !words[i].empty()) seen.insert(words[i - 1] + " " + words[i]);
        for (const std::string& pair : seen) ++FCounts[pair];
    }
    // The commonest phrase that at most the given share of the messages hold.
    std::string Commonest(double share) const {
        std::string best;
        int most = 0;
        for (const auto& [pair, count] : FCounts)
            if (count > most && count <= share * FSampled) {
                most = count;
                best = pair;
            }
        return best;
    }

private:
    std::unordered_map<std::string, int> FCounts;
    int FMessages = 0, FSampled = 0;
};

// The text that phrase verification reads: the plain body, else the HTML body's text form.
std::string BodyText(TMdoMessage& message) {
    std::string html;
    if (!message.Bodies) return html;
    for (TMdoBody* body = message.Bodies->First(); body; body = message.Bodies->Next()) {
        const TMemoryStream* stream = body->GetMemoryStream();
        if (!stream || stream->Size() == 0) continue;
        if (Rtl::SameText(body->MediaSubtype, "plain")) return stream->ToString();
        if (Rtl::SameText(body->MediaSubtype, "HTML") && html.empty()) html = stream->ToString();
    }
    return html;
}

// Up to 5,000 messages of the synchronised store, spread evenly over the index numbers, read
// through the store driver and handed over with their subject and body text.
void ReadStoreMail(TStoreCatalog& store, TSrvMdoDriverSite& site, int count,
                   const std::function<void(const TBenchMessage&)>& take) {
    TDbTables tables = store.Server().SessionOf(store.Session().SessionId).Tables();
    TDbTable* xrefs = tables.Table(DbTableIndexXref);
    std::map<int, std::string> storeEntryIds;
    const int step = std::max(1, count / 5000);
    for (int index = 1; index <= count; index += step) {
        TDbDataIndexXref xref;
        xref.IndexId = uint32_t(index);
        xrefs->ReadNoLock(xref, KeyIndexXrefId, BtrGetEqual);
        int source = 0;
        std::string entryId;
        if (xrefs->AtEnd() || !site.ReadSummary(tables, int(xref.MessageId), source, entryId)) continue;
        if (!storeEntryIds.count(source)) storeEntryIds[source] = site.ReadSource(tables, source).StoreEntryId;
        std::unique_ptr<TMdoMessage> message = store.Driver().GetMessage(storeEntryIds[source], entryId);
        if (!message) continue;
        TBenchMessage m;
        m.Number = index;
        m.Subject = message->Subject;
        m.Body = BodyText(*message);
        take(m);
    }
}

// A copy of the file with its Message-ID (when it has one) made its own by the copy's number.
std::string NumberedCopy(const std::string& file, int copy) {
    const size_t headerEnd = std::min(file.find("\n\n"), file.find("\r\n\r\n"));
    std::string lowered = file.substr(0, std::min(headerEnd, file.size()));
    for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t field = lowered.find("\nmessage-id:");
    const size_t close = field == std::string::npos ? field : lowered.find('>', field);
    if (close == std::string::npos || copy == 0) return file;
    return file.substr(0, close) + ".copy" + std::to_string(copy) + file.substr(close);
}

// The Maildirs under `from` copied into `to`, as many messages as `count` in all: every file in
// turn, again and again, into the Maildir of its folder. Answers `to`, or `from` itself when it
// holds that many already.
std::string ScaledMaildir(const std::filesystem::path& from, const std::filesystem::path& to, int count) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::path, fs::path>> files;  // the file, and its Maildir's copy
    std::vector<fs::path> dirs{from};
    for (const auto& entry : fs::recursive_directory_iterator(from))
        if (entry.is_directory()) dirs.push_back(entry.path());
    for (const fs::path& dir : dirs) {
        if (!fs::is_directory(dir / "cur") && !fs::is_directory(dir / "new")) continue;
        const fs::path target = to / fs::relative(dir, from);
        std::vector<fs::path> mine;
        for (const char* sub : {"cur", "new"})
            if (fs::is_directory(dir / sub))
                for (const auto& entry : fs::directory_iterator(dir / sub))
                    if (entry.is_regular_file()) mine.push_back(entry.path());
        std::sort(mine.begin(), mine.end());
        for (const fs::path& file : mine) files.emplace_back(file, target);
    }
    if (files.empty()) throw std::runtime_error(from.string() + " holds no mail");
    if (size_t(count) <= files.size()) return from.string();
    for (const auto& file : files)
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(file.second / sub);
    for (int n = 0; n < count; ++n) {
        const auto& [file, target] = files[size_t(n) % files.size()];
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = file.filename().string();
        const size_t flags = name.find(":2,");
        char number[32];
        std::snprintf(number, sizeof number, "%010d.S%d", 1700000000 + n, n);
        std::ofstream(target / "cur" / (number + (flags == std::string::npos ? ":2,S" : name.substr(flags))),
                      std::ios::binary)
            << NumberedCopy(text, n / int(files.size()));
    }
    return to.string();
}

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void PrintTimes(const std::string& label, std::vector<double>& times, int count) {
    std::sort(times.begin(), times.end());
    std::printf("%-56s median %8.1f ms  (min %.1f, max %.1f)  %d\n", label.c_str(), times[times.size() / 2],
                times.front(), times.back(), count);
}

// The processor time of the calling thread, which other work on a shared machine changes less
// than the wall clock.
double ThreadMilliseconds(const std::function<void()>& run) {
    const auto now = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    const double start = now();
    run();
    return now() - start;
}

// The hits of a word filed into the search results folder, then the folder emptied again, each timed.
void FileAndEmpty(TBench& bench, const std::string& word, int runs) {
    const std::unique_ptr<TSeBitmap> hits = bench.Hits(word);
    if (!hits) return;
    std::vector<double> filing, emptying, filingCpu, emptyingCpu;
    int filed = 0;
    for (int r = 0; r < runs; ++r) {
        filingCpu.push_back(
            ThreadMilliseconds([&] { filing.push_back(Milliseconds([&] { filed = bench.File(*hits); })); }));
        emptyingCpu.push_back(ThreadMilliseconds([&] { emptying.push_back(Milliseconds([&] { bench.Empty(); })); }));
    }
    PrintTimes("filing the hits of " + word, filing, filed);
    PrintTimes("  the same, processor time of the thread", filingCpu, filed);
    PrintTimes("emptying the search results folder", emptying, filed);
    PrintTimes("  the same, processor time of the thread", emptyingCpu, filed);
}

// The bytes of every file under the folder.
uintmax_t FolderBytes(const std::string& folder) {
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::string maildir;
    bool generatedStore = false;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--maildir") == 0 && i + 1 < argc) maildir = argv[++i];
        else if (std::strcmp(argv[i], "--store") == 0) generatedStore = true;
        else numbers.push_back(std::atoi(argv[i]));
    }
    if (!maildir.empty() && numbers.size() < 2) numbers.insert(numbers.begin(), 0);
    int count = numbers.size() > 0 ? numbers[0] : 100000;
    const int runs = numbers.size() > 1 ? std::max(1, numbers[1]) : 7;
    JubGlobalInitialize();
    TWordCounts counts, subjectCounts;
    TPhraseCounts phrases;
    // What the queries are picked from: the generated messages, or those read from the store.
    const auto learn = [&](const TBenchMessage& m) {
        counts.Add(m.Body);
        subjectCounts.Add(m.Subject);
        phrases.Add(m);
    };
    const std::string dir = MakeRunFolder("searchbench");
    MdoFixture::TFixtureDriver driver("Bench");
    std::unique_ptr<TSrvMdoDriverSite> site;
    std::unique_ptr<TSrvServer> fixtureServer;
    std::unique_ptr<TStoreCatalog> store;
    TSrvSessionId id;
    if (maildir.empty() && !generatedStore) {
        Generate(count, [&](const TBenchMessage& m) {
            AddToFixture(driver, m);
            learn(m);
        });
        driver.SourceName = "Generated Store";
        driver.Logon("Bench", false, false);
        site = std::make_unique<TFixtureDriverSite>(driver);
        SetSrvDriverSite(site.get());
        fixtureServer = std::make_unique<TSrvServer>(dir + "/catalog", DbStartupNormal, 0);
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        id = fixtureServer->OpenSession(connect);
        TSrvServer& server = *fixtureServer;
        const double syncMs = Milliseconds([&] {
            SyncTest::TStorePass pass(server, id, driver);
            pass.Run();
            TSeIndexEngine engine(*server.IndexSession->RecordSession, server.IndexSession->Tables());
            TDbTables tables = server.SessionOf(id).Tables();
            engine.RunNow(*tables.Session(), tables);
            engine.Stop();
        });
        std::printf("catalog of %d messages synchronised and indexed in %.1f s\n", count, syncMs / 1000);
    } else {
        const std::string mailstore = (std::filesystem::path(argv[0]).parent_path() / "mailstore").string();
        if (generatedStore) BuildStoreFile(mailstore, dir, count);
        else {
            const std::string scaled = ScaledMaildir(maildir, dir + "/scaled", count);
            ImportMaildir(mailstore, dir, scaled, count);
            std::filesystem::remove_all(dir + "/scaled");
        }
        // The catalog opens the store's driver as the program does, for the texts of candidates.
        site = std::make_unique<TSrvMdoDriverSite>(&TCltSources::OpenDriver);
        SetSrvDriverSite(site.get());
        store = std::make_unique<TStoreCatalog>(dir + "/catalog");
        const double syncMs = Milliseconds([&] {
            store->Sync();
            store->Drain();
        });
        id = store->Session().SessionId;
        std::printf("catalog of %d messages of %s synchronised from the store and indexed in %.1f s\n", count,
                    generatedStore ? "generated mail" : maildir.c_str(), syncMs / 1000);
        ReadStoreMail(*store, *site, count, learn);
    }
    std::printf("catalog files %.1f MB\n", double(FolderBytes(dir + "/catalog")) / 1e6);
    // The largest files, with their logs, to show where a change of format went.
    {
        std::map<std::string, uintmax_t> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/catalog"))
            if (entry.is_regular_file())
                files[entry.path().filename().string().substr(0, entry.path().filename().string().find('-'))] +=
                    entry.file_size();
        std::vector<std::pair<uintmax_t, std::string>> largest;
        for (const auto& [name, bytes] : files) largest.emplace_back(bytes, name);
        std::sort(largest.rbegin(), largest.rend());
        std::printf(" ");
        for (size_t i = 0; i < largest.size() && i < 6; ++i)
            std::printf(" %s %.1f MB", largest[i].second.c_str(), double(largest[i].first) / 1e6);
        std::printf("\n");
    }
    {
        TSrvServer& server = store ? store->Server() : *fixtureServer;
        struct TQuery {
            const char* Label;
            std::string Phrase;
            bool FirstPage;
            bool SubjectOnly = false;
        };
        // Words by the share of messages that hold them: the AND pairs a word of a fifth with one
        // of a tenth, the prefix is that of a word of a hundredth; near takes the two words of the
        // commonest pair of a tenth, the subject search a word of a hundredth of the subjects.
        const std::string and1 = counts.Near(0.2), and2 = counts.Near(0.1, {and1});
        const std::string pair = phrases.Commonest(0.1);
        const std::string near1 = pair.substr(0, pair.find(' ')), near2 = pair.substr(pair.find(' ') + 1);
        const std::string prefix = counts.Near(0.01).substr(0, 2) + "*";
        const std::vector<TQuery> queries{
            {"two-word AND + first page", and1 + " " + and2, true},
            {"prefix", prefix, false},
            // The commonest phrase of at most a quarter of the messages, as "mailing list" in real mail.
            {"common phrase", "\"" + phrases.Commonest(0.25) + "\"", false},
            {"near", near1 + " near " + near2, false},
            {"subject only", subjectCounts.Near(0.01), false, true},
            // A word of a tenth of the bodies, in far fewer subjects: many candidates, few hits.
            {"subject only, a body word", and2, false, true},
        };
        TBench bench(server, id);
        for (const TQuery& query : queries) {
            std::vector<double> times, cpu;
            TOutcome outcome;
            for (int r = 0; r < runs; ++r)
                cpu.push_back(ThreadMilliseconds([&] {
                    times.push_back(Milliseconds(
                        [&] { outcome = bench.Search(query.Phrase, query.FirstPage, query.SubjectOnly); }));
                }));
            std::sort(times.begin(), times.end());
            std::sort(cpu.begin(), cpu.end());
            std::printf("%-27s %-28s median %8.1f ms  (min %.1f, max %.1f, processor %.1f)  hits %d", query.Label,
                        query.Phrase.c_str(), times[times.size() / 2], times.front(), times.back(), cpu[cpu.size() / 2],
                        outcome.Hits);
            if (query.FirstPage) std::printf("  summaries %d", outcome.Summaries);
            // The candidates a phrase verifies: the messages that hold all its words.
            if (query.Phrase.front() == '"')
                std::printf("  candidates %d",
                            bench.Search(query.Phrase.substr(1, query.Phrase.size() - 2), false).Hits);
            std::printf("\n");
            // A query without hits times the search of nothing: the mail needs other query words.
            if (outcome.Hits == 0) std::printf("    (no hits: this figure says nothing of the query's cost)\n");
        }
        FileAndEmpty(bench, counts.Near(0.5), runs);
    }
    store.reset();
    fixtureServer.reset();
    SetSrvDriverSite(nullptr);
    JubGlobalFinalize();
    std::filesystem::remove_all(dir);
    return 0;
}
