// The program's headline figure: a generated store of realistic messages (plain and HTML bodies,
// threads with a few senders each, attachments on some) synchronised into a fresh catalog, then
// the word index drained. Prints messages per second for the sync alone and with the index
// drained, the catalog's size on disk and the peak resident memory; then the time a new session
// takes to open the synchronised catalog (every table) up to its first read of the folder tree.
// Through the store file, two more full passes follow: one over the unchanged store, and one after
// 1,000 new messages were delivered to its Inbox.
//
//     SyncBench [messages] [--fixture]      (100000 by default)
//     SyncBench --maildir DIR
//     SyncBench [messages] --keep DIR       (the synchronised store and catalog copied to DIR)
//     SyncBench [messages] --passes DIR     (the two passes alone, on a copy of what --keep left;
//                                            the same number of messages)
//     SyncBench --window DIR [--busy N]     (a first sync of the store that --keep left into a
//                                            fresh catalog, timing the window's calls meanwhile)
//
// By default the messages are written as a Maildir per folder, imported into a store file with
// mailstore and synchronised as the program does it: the MAPI driver of a profile on that store and
// the client's synchronisation pass. With --fixture the same messages live in the fixture driver's
// memory model and the catalog tests' store pass hands them over, which shows the catalog server's
// own share. With --maildir the store is imported from one's own mail instead: a Maildir, or a
// folder of Maildirs that each become a folder of the store; scale-maildir beside this file makes
// one of any size from a little real mail.
//
// With --window the first sync runs as the program runs it, on a thread of its own one step below
// normal that holds the word index mutex, and the word index engine's own thread drains the index
// after it, while this thread makes a window's calls every 10 ms on a session of its own and times
// them; N busy threads (one per core unless given) keep every core busy meanwhile.

#include "AppWordQueue.h"
#include "BtrTableWordQueue.h"
#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"
#include "DbStartup.h"
#include "JubGlobal.h"
#include "MdoDriverFactory.h"
#include "MdoFixtureDriver.h"
#include "QoConfiguration.h"
#include "QoRouter.h"
#include "SeIndexEngine.h"
#include "SrvServer.h"
#include "StorePass.h"
#include "SyncStoreFile.h"
#include "SyncStoreGenerator.h"
#include "SyncWindowCalls.h"
#include "TxnFolderRead.h"
#include "TxnSource.h"
#include "WinRegistry.h"
#include "WinSync.h"
#include "WinThreads.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

uint64_t DirectoryBytes(const std::string& dir) {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// The resident size now, from /proc, after freed memory went back to the system.
double ResidentMegabytes() {
    ::malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1048576.0);
}

double PeakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct TTimes {
    int Written = 0;
    double Sync = 0, Total = 0, Server = 0, PeakAfterSync = 0;
    // Resident sizes: with the store driver logged on, and after it is freed.
    double WithDriver = 0, WithoutDriver = 0;
};

void Drain(TSrvServer& server, const TSrvSessionId& id) {
    TDbTables tables = server.SessionOf(id).Tables();
    server.IndexEngine->RunNow(*tables.Session(), tables);
}

// The fixture driver's memory model through the catalog tests' store pass.
TTimes SyncFixture(const std::string& catalog, int count, double& modelPeak) {
    MdoFixture::TFixtureDriver driver("Bench");
    Generate(count, [&](const TBenchMessage& b) { AddToFixture(driver, b); });
    driver.SourceName = "Generated Store";
    driver.Logon("Bench", false, false);
    modelPeak = PeakMegabytes();
    TTimes t;
    TSrvServer server(catalog, DbStartupNormal, 0);
    TTxnSystemConnect connect;
    connect.Name = "ClientMain";
    TSrvSessionId id = server.OpenSession(connect);
    SyncTest::TStorePass pass(server, id, driver);
    const auto start = std::chrono::steady_clock::now();
    t.Written = pass.Run().Written;
    const auto synced = std::chrono::steady_clock::now();
    t.PeakAfterSync = PeakMegabytes();
    t.Server = pass.ServerSeconds;
    Drain(server, id);
    const auto drained = std::chrono::steady_clock::now();
    t.Sync = std::chrono::duration<double>(synced - start).count();
    t.Total = std::chrono::duration<double>(drained - start).count();
    return t;
}

// The program's way: the MAPI driver of the default profile and the client's full pass.
TTimes SyncStore(const std::string& catalog) {
    TStoreCatalog store(catalog);
    TTimes t;
    const auto start = std::chrono::steady_clock::now();
    t.Written = store.Sync().Added;
    const auto synced = std::chrono::steady_clock::now();
    t.PeakAfterSync = PeakMegabytes();
    store.Drain();
    const auto drained = std::chrono::steady_clock::now();
    t.Sync = std::chrono::duration<double>(synced - start).count();
    t.Total = std::chrono::duration<double>(drained - start).count();
    t.WithDriver = ResidentMegabytes();
    store.FreeDriver();
    t.WithoutDriver = ResidentMegabytes();
    return t;
}

// A new connection to the closed catalog: the catalog server opens every table, then the client
// reads the sources and the children of the first source's root folder.
double OpenSeconds(const std::string& catalog) {
    Win::TWinRegistry machine, user;
    TQoConfiguration program{machine, user};
    Rtl::TGUID guid;
    {
        TSrvConfiguration cfg(catalog);
        guid = cfg.CatalogGuid->GetAsGUID();
    }
    program.RegisterCatalog(guid, 1, "Bench", catalog, "Bench");
    TQoRouter router(program);
    TQoRouter::SetGlobal(&router);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<TQoSession> session = router.Connect(guid, "ClientMain", 0, false, 0);
    TTxnSourceReadAll sources;
    sources.Run(session.get());
    TTxnFolderReadChildren children;
    children.FolderEid = sources.Sources.at(0)->RootFolderEid;
    children.Run(session.get());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (children.Folders.empty()) std::printf("the opened catalog shows no folders\n");
    router.Disconnect(session);
    TQoRouter::SetGlobal(nullptr);
    return seconds;
}

// Seconds of processor time this thread has used: the pass, with the catalog's work and the
// store's, and not the word index engine's own thread.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TPass {
    double Seconds = 0, WithDrain = 0, Processor = 0;
    TPassCounts Counts;
};

// One more full pass into the synchronised catalog, as every start of the program runs one, then
// the word index drained.
TPass PassAgain(const std::string& catalog) {
    TStoreCatalog store(catalog, TStoreCatalogKind::Existing);
    TPass pass;
    const double processor = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    pass.Counts = store.Sync();
    const auto synced = std::chrono::steady_clock::now();
    pass.Processor = ProcessorSeconds() - processor;
    store.Drain();
    const auto drained = std::chrono::steady_clock::now();
    pass.Seconds = std::chrono::duration<double>(synced - start).count();
    pass.WithDrain = std::chrono::duration<double>(drained - start).count();
    return pass;
}

// The store file and the catalog of one run folder copied into another.
void CopyRun(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    fs::copy_file(from + "/Bench.pst", to + "/Bench.pst", fs::copy_options::overwrite_existing);
    fs::remove_all(to + "/catalog");
    fs::copy(from + "/catalog", to + "/catalog", fs::copy_options::recursive);
    // The copies' writes are not left to slow the pass that follows.
    ::sync();
}

// The first sync of the store file in dir into a fresh catalog, as the program's sync thread runs
// it, with the window's calls timed on this thread until the word index is drained.
void SyncWithWindow(const std::string& dir, int busy) {
    const std::string catalog = dir + "/catalog";
    TStoreCatalog store(catalog);
    // The drain follows the sync at once instead of the quiet times of a user's catalog.
    store.Server().Configuration->IndexCleanupTimer->SetAsInteger(1);
    store.Server().Configuration->IndexDelayTimer->SetAsInteger(1);
    std::unique_ptr<TQoSession> window = store.Connect("ClientWindow");
    TBusyThreads load(busy);
    std::atomic<bool> synced{false};
    TPassCounts counts;
    const auto start = std::chrono::steady_clock::now();
    std::thread sync([&] {
        Win::SetThreadBelowNormal();
        {
            Win::TWinNamedMutex mutex(TSeIndexEngine::MutexName);
            mutex.Wait(Win::INFINITE);
            counts = store.Sync();
            mutex.Release();
        }
        synced = true;
    });
    const TWindowCallTimes during = TimeWindowCalls(*window, [&] { return synced.load(); });
    const auto syncEnd = std::chrono::steady_clock::now();
    // Then while the word index engine's thread drains what the sync queued.
    const TWindowCallTimes after = TimeWindowCalls(*window, [&] {
        TDbTables tables = store.Server().SessionOf(window->SessionId).Tables();
        TDbDataWordQueue entry;
        const bool empty =
            !TAppWordQueue::ReadEntry(tables, entry, MissingAllowed, BtrLockNone, BtrGetFirst, KeyWordQueue);
        return empty && !store.Server().IndexEngine->Running();
    });
    sync.join();
    const auto end = std::chrono::steady_clock::now();
    store.Disconnect(window);
    std::printf("first sync with the window   %d messages, %d busy threads: sync %.1f s, index drained %.1f s later\n",
                counts.Added, busy, std::chrono::duration<double>(syncEnd - start).count(),
                std::chrono::duration<double>(end - syncEnd).count());
    for (const auto& [what, times] : {std::pair{"  during the sync", &during}, std::pair{"  during the drain", &after}})
        std::printf("%-29swindow calls %d, longest %.1f ms, %d over 50 ms, longest gap between starts %.1f ms\n", what,
                    times->Calls, times->LongestMs, times->Over50ms, times->LongestGapMs);
}

void PrintSync(const TTimes& t, const std::string& catalog, int count, bool fixture, double modelPeak) {
    std::printf("messages written            %d of %d\n", t.Written, count);
    std::printf("sync                        %.0f messages/s (%.1f s)\n", count / t.Sync, t.Sync);
    if (fixture)
        std::printf("  of it in the catalog server %.0f messages/s (%.1f s; the rest is the store model)\n",
                    count / t.Server, t.Server);
    std::printf("sync and index drained      %.0f messages/s (%.1f s)\n", count / t.Total, t.Total);
    std::printf("catalog on disk             %.1f MB\n", DirectoryBytes(catalog) / 1e6);
    std::printf("peak resident memory        %.1f MB (after the sync %.1f MB", PeakMegabytes(), t.PeakAfterSync);
    if (fixture) std::printf("; the generated store model alone %.1f MB", modelPeak);
    std::printf(")\n");
    if (!fixture)
        std::printf("resident after the drain     %.1f MB, %.1f MB once the store driver is freed\n", t.WithDriver,
                    t.WithoutDriver);
}

void PrintPass(const char* what, const TPass& pass) {
    std::printf(
        "%-28s%.2f s (processor %.2f s), %.2f s with the index drained (added %d, changed %d, unchanged %d, "
        "removed %d)\n",
        what, pass.Seconds, pass.Processor, pass.WithDrain, pass.Counts.Added, pass.Counts.Changed,
        pass.Counts.Unchanged, pass.Counts.Removed);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 100000;
    bool fixture = false;
    std::string maildir, keep, passes, window;
    int busy = static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fixture") == 0) fixture = true;
        else if (std::strcmp(argv[i], "--maildir") == 0 && i + 1 < argc) maildir = argv[++i];
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) keep = argv[++i];
        else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) passes = argv[++i];
        else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) window = argv[++i];
        else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc) busy = std::atoi(argv[++i]);
        else count = std::atoi(argv[i]);
    }
    if (fixture && (!maildir.empty() || !keep.empty() || !passes.empty())) {
        std::fprintf(stderr, "--maildir, --keep and --passes go through the store file, not the fixture driver\n");
        return 2;
    }
    JubGlobalInitialize();
    const std::string dir = MakeRunFolder("syncbench");
    const std::string catalog = dir + "/catalog";
    const std::string mailstore = (std::filesystem::path(argv[0]).parent_path() / "mailstore").string();
    if (!window.empty()) {
        std::filesystem::copy_file(window + "/Bench.pst", dir + "/Bench.pst");
        UseStoreFile(mailstore, dir);
        SyncWithWindow(dir, busy);
        JubGlobalFinalize();
        std::filesystem::remove_all(dir);
        return 0;
    }
    if (passes.empty()) {
        TTimes t;
        double modelPeak = 0;
        if (fixture) {
            t = SyncFixture(catalog, count, modelPeak);
        } else {
            const double import =
                maildir.empty() ? BuildStoreFile(mailstore, dir, count) : ImportMaildir(mailstore, dir, maildir, count);
            if (!maildir.empty()) std::printf("mail files in %s: %d\n", maildir.c_str(), count);
            std::printf("store built by mailstore    %.0f messages/s (%.1f s), store file %.1f MB\n", count / import,
                        import, std::filesystem::file_size(dir + "/Bench.pst") / 1e6);
            t = SyncStore(catalog);
        }
        PrintSync(t, catalog, count, fixture, modelPeak);
        std::printf("open the catalog to its folder tree %.0f ms\n", OpenSeconds(catalog) * 1000);
    } else {
        CopyRun(passes, dir);
        UseStoreFile(mailstore, dir);
    }
    if (!keep.empty()) CopyRun(dir, keep);
    if (!fixture) {
        PrintPass("second pass, unchanged", PassAgain(catalog));
        constexpr int kNewMail = 1000;
        DeliverToStoreFile(mailstore, dir, count, kNewMail);
        PrintPass("1,000 new messages, a pass", PassAgain(catalog));
    }
    JubGlobalFinalize();
    std::filesystem::remove_all(dir);
    return 0;
}
