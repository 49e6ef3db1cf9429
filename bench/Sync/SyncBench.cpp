// The program's headline figure: a generated store of realistic messages (plain and HTML bodies,
// threads with a few senders each, attachments on some) synchronised into a fresh catalog, then
// the word index drained. Prints messages per second for the sync alone and with the index
// drained, the catalog's size on disk and the peak resident memory.
//
//     SyncBench [messages] [--fixture]      (100000 by default)
//
// By default the messages are written as a Maildir per folder, imported into a store file with
// mailstore and synchronised as the program does it: the MAPI driver of a profile on that store and
// the client's synchronisation pass. With --fixture the same messages live in the fixture driver's
// memory model and the catalog tests' store pass hands them over, which shows the catalog server's
// own share.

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
#include "SyncStoreGenerator.h"
#include "TxnSource.h"
#include "WinRegistry.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Mailbox(const TPerson& p) { return p.Name + " <" + p.Address + ">"; }

std::string MessageId(int number) { return "<bench." + std::to_string(number) + "@example.org>"; }

// The message as an RFC 822 file of a Maildir.
std::string AsMailFile(const TBenchMessage& b) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64];
    std::snprintf(date, sizeof date, "%d %s %d %02d:%02d:00 +0000", b.Day, months[b.Month - 1], b.Year, b.Hour, b.Minute);
    std::string f = "From: " + Mailbox(b.From) + "\nTo: ";
    for (size_t i = 0; i < b.To.size(); ++i) f += (i ? ", " : "") + Mailbox(b.To[i]);
    f += "\n";
    if (!b.Cc.empty()) {
        f += "Cc: ";
        for (size_t i = 0; i < b.Cc.size(); ++i) f += (i ? ", " : "") + Mailbox(b.Cc[i]);
        f += "\n";
    }
    f += "Subject: " + b.Subject + "\nDate: " + date + "\nMessage-ID: " + MessageId(b.Number) + "\n";
    if (b.Number % 6) f += "In-Reply-To: " + MessageId(b.Number - 1) + "\n";
    f += "MIME-Version: 1.0\n";
    const std::string mixed = "m" + std::to_string(b.Number), alternative = "a" + std::to_string(b.Number);
    if (b.AttachmentSize) f += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\n\n--" + mixed + "\n";
    if (b.Html) {
        f += "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\n\n--" + alternative +
             "\nContent-Type: text/plain; charset=utf-8\n\n" + b.Body + "\n\n--" + alternative +
             "\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>" + b.Body + "</p></body></html>\n--" +
             alternative + "--\n";
    } else {
        f += "Content-Type: text/plain; charset=utf-8\n\n" + b.Body + "\n";
    }
    if (b.AttachmentSize) {
        f += "\n--" + mixed + "\nContent-Type: application/octet-stream; name=\"" + b.AttachmentName +
             "\"\nContent-Disposition: attachment; filename=\"" + b.AttachmentName +
             "\"\nContent-Transfer-Encoding: base64\n\n";
        // The attachment is 'x' bytes: three of them are "eHh4" in base64, 19 groups a line.
        const int groups = (b.AttachmentSize + 2) / 3;
        for (int g = 0; g < groups; ++g) f += (g % 19 == 18 || g == groups - 1) ? "eHh4\n" : "eHh4";
        f += "--" + mixed + "--\n";
    }
    return f;
}

void Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mailstore " + arguments[1] + " failed");
}

// The messages written as Maildirs and imported into a store file of a default profile "Bench".
// Returns the seconds of the import.
double BuildStore(const std::string& mailstore, const std::string& dir, int count) {
    std::map<std::string, std::string> maildirs;
    int file = 0;
    Generate(count, [&](const TBenchMessage& b) {
        std::string& md = maildirs[b.Folder];
        if (md.empty()) {
            md = dir + "/maildir-" + std::to_string(maildirs.size());
            for (const char* sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(md + sub);
        }
        char name[96];
        std::snprintf(name, sizeof name, "/cur/%010d.M%dP1.bench:2,%s", 1700000000 + file, file, b.Unread ? "" : "S");
        ++file;
        std::ofstream(md + name, std::ios::binary) << AsMailFile(b);
    });
    const std::string store = dir + "/Bench.pst";
    Run({mailstore, "create", store, "--name", "Generated Store"});
    for (const char* folder : {"Inbox/Projects", "Inbox/Lists", "Archive", "Archive/2023"})
        Run({mailstore, "folder", "create", store, folder});
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [folder, md] : maildirs) {
        std::vector<std::string> import{mailstore, "import", store, folder, md};
        if (folder == "Inbox") import.push_back("--rtf");
        Run(import);
        std::filesystem::remove_all(md);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Run({mailstore, "profile", "create", "Bench"});
    Run({mailstore, "profile", "store", "Bench", store, "--name", "Generated Store", "--default"});
    Run({mailstore, "profile", "default", "Bench"});
    return seconds;
}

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
    Win::TWinRegistry machine, user;
    TQoConfiguration program{machine, user};
    Rtl::TGUID guid;
    {
        TSrvConfiguration cfg(catalog);
        cfg.Register(nullptr, nullptr);
        guid = cfg.CatalogGuid->GetAsGUID();
    }
    program.RegisterCatalog(guid, 1, "Bench", catalog, "Bench");
    TQoRouter router(program);
    TQoRouter::SetGlobal(&router);
    std::unique_ptr<TQoSession> session = router.Connect(guid, "ClientMain", 0, false, 0);
    std::unique_ptr<TMdoDriver> driver = MdoDriverFactory().OpenDriver(1, "Bench", 0);
    TCltSources::AddSource(*driver, guid, 0, "Generated Store");
    TTxnSourceReadAll sources;
    sources.Run(session.get());

    TTimes t;
    TCltSyncContext context;
    context.Driver = driver.get();
    context.SourceEid = sources.Sources.at(0)->SourceEid;
    context.Session = session.get();
    context.Mode = 0;
    context.StartTime = Rtl::Now();
    const auto start = std::chrono::steady_clock::now();
    SyncMessageStore(context);
    const auto synced = std::chrono::steady_clock::now();
    t.PeakAfterSync = PeakMegabytes();
    t.Written = context.Added;
    Drain(*router.Server, session->SessionId);
    const auto drained = std::chrono::steady_clock::now();
    t.Sync = std::chrono::duration<double>(synced - start).count();
    t.Total = std::chrono::duration<double>(drained - start).count();
    t.WithDriver = ResidentMegabytes();
    driver.reset();
    t.WithoutDriver = ResidentMegabytes();
    router.Disconnect(session);
    TQoRouter::SetGlobal(nullptr);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 100000;
    bool fixture = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fixture") == 0) fixture = true;
        else count = std::atoi(argv[i]);
    }
    JubGlobalInitialize();
    const std::string dir = (std::filesystem::temp_directory_path() / ("pel-syncbench-" + std::to_string(::getpid()))).string();
    const std::string catalog = dir + "/catalog";
    std::filesystem::create_directories(catalog);
    ::setenv("PEL_MAPI_PROFILES", (dir + "/Profiles.ini").c_str(), 1);
    ::setenv("PEL_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    TTimes t;
    double modelPeak = 0;
    if (fixture) {
        t = SyncFixture(catalog, count, modelPeak);
    } else {
        const std::string mailstore = (std::filesystem::path(argv[0]).parent_path() / "mailstore").string();
        const double import = BuildStore(mailstore, dir, count);
        std::printf("store built by mailstore    %.0f messages/s (%.1f s), store file %.1f MB\n", count / import, import,
                    std::filesystem::file_size(dir + "/Bench.pst") / 1e6);
        t = SyncStore(catalog);
    }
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
    JubGlobalFinalize();
    std::filesystem::remove_all(dir);
    return 0;
}
