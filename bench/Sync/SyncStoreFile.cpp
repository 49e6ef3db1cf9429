/*
 * Builds and fills store files for the bench by running the mailstore program as child processes,
 * then opens a client on a catalog over such a store. MakeRunFolder has to come first, because
 * each child inherits the environment it sets. BuildStoreFile and ImportMaildir create Bench.pst,
 * fill it from Maildirs and set the profile; UseStoreFile sets the profile for a file already in
 * place. TStoreCatalog works on the store of that profile, so it needs one of those three calls
 * before it.
 */
#include "SyncStoreFile.h"

#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"
#include "MdoDriverFactory.h"
#include "QoRouter.h"
#include "SeIndexEngine.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"
#include "SyncStoreGenerator.h"
#include "TxnSource.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

// Status 2 of an import names the files it left out and took the rest.
enum class TSkipped { Fail, Allowed };

// Starts the program and waits for it, so the commands of a build run strictly one after another.
// The first argument is a path, since posix_spawn does no PATH search, and the second names the
// command in the error text, so a call needs both. Status 0 passes, 2 passes with
// TSkipped::Allowed, and any other end throws.
void Run(const std::vector<std::string>& arguments, TSkipped skipped = TSkipped::Fail) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && (WEXITSTATUS(status) != 2 || skipped == TSkipped::Fail)))
        throw std::runtime_error("mailstore " + arguments[1] + " failed");
}

void MakeProfile(const std::string& mailstore, const std::string& store) {
    Run({mailstore, "profile", "create", "Bench"});
    Run({mailstore, "profile", "store", "Bench", store, "--name", "Generated Store", "--default"});
    Run({mailstore, "profile", "default", "Bench"});
}

bool IsMaildir(const std::filesystem::path& path) {
    return std::filesystem::is_directory(path / "cur") || std::filesystem::is_directory(path / "new");
}

// The store folder of a Maildir at a path below the imported folder: the top one is the Inbox,
// a Maildir++ name such as ".Lists.tools" stands for Lists/tools, and "Inbox" and "Sent" are the
// store's own Inbox and Sent Items.
std::string StoreFolder(const std::filesystem::path& relative) {
    std::vector<std::string> parts;
    for (const auto& component : relative) {
        std::string name = component.string();
        if (name.empty() || name == ".") continue;
        if (name[0] != '.') {
            parts.push_back(name);
            continue;
        }
        // For ".Lists.tools" start is 1 and the dot is found at 6, giving "Lists"; then start is 7
        // and the end of the name at 12 stands in for a dot, giving "tools". Empty pieces are
        // dropped.
        for (size_t start = 1; start <= name.size();) {
            const size_t dot = std::min(name.find('.', start), name.size());
            if (dot > start) parts.push_back(name.substr(start, dot - start));
            start = dot + 1;
        }
    }
    if (parts.empty()) return "Inbox";
    // Case is ignored, and for the first part alone: "INBOX/Work" becomes "Inbox/Work", while
    // "Work/inbox" stays as it is.
    std::string top = parts[0];
    std::transform(top.begin(), top.end(), top.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    if (top == "inbox") parts[0] = "Inbox";
    else if (top == "sent" || top == "sent items") parts[0] = "Sent Items";
    std::string folder;
    for (const std::string& part : parts) folder += (folder.empty() ? "" : "/") + part;
    return folder;
}

// Every Maildir at or below the path, in name order.
void FindMaildirs(const std::filesystem::path& path, std::vector<std::filesystem::path>& found) {
    // The parent is listed before its children, and the search goes on below a Maildir because
    // Maildir++ folders lie inside the top one.
    if (IsMaildir(path)) found.push_back(path);
    std::vector<std::filesystem::path> children;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name != "cur" && name != "new" && name != "tmp") children.push_back(entry.path());
    }
    // directory_iterator gives no fixed order; sorting keeps the imports in the same order from
    // run to run.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) FindMaildirs(child, found);
}

int MailFiles(const std::filesystem::path& maildir) {
    int files = 0;
    for (const char* sub : {"cur", "new"})
        if (std::filesystem::is_directory(maildir / sub))
            for (const auto& entry : std::filesystem::directory_iterator(maildir / sub))
                files += entry.is_regular_file();
    return files;
}

// File 7 of a read message becomes cur/1700000007.M7P1.bench:2,S, where S is the Maildir flag for
// seen. The number must be unique within the folder, or the later file replaces the earlier one.
void WriteMailFile(const std::string& maildir, int file, const TBenchMessage& b) {
    char name[96];
    std::snprintf(name, sizeof name, "/cur/%010d.M%dP1.bench:2,%s", 1700000000 + file, file, b.Unread ? "" : "S");
    std::ofstream(maildir + name, std::ios::binary) << b.File;
}

}  // namespace

std::string MakeRunFolder(const std::string& name) {
    // mkdtemp writes its letters over the six X in place, so afterwards the pattern is the real
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / ("pel-" + name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the run: " + pattern);
    std::filesystem::create_directories(pattern + "/catalog");
    ::setenv("PEL_MAPI_PROFILES", (pattern + "/Profiles.ini").c_str(), 1);
    ::setenv("PEL_REGISTRY_DIR", (pattern + "/registry").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);
    return pattern;
}

double BuildStoreFile(const std::string& mailstore, const std::string& dir, int count) {
    std::map<std::string, std::string> maildirs;
    int file = 0;
    Generate(count, [&](const TBenchMessage& b) {
        std::string& md = maildirs[b.Folder];
        if (md.empty()) {
            // operator[] has already inserted the entry, so size() counts it and the first folder
            // gets maildir-1.
            md = dir + "/maildir-" + std::to_string(maildirs.size());
            for (const char* sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(md + sub);
        }
        WriteMailFile(md, file++, b);
    });
    const std::string store = dir + "/Bench.pst";
    Run({mailstore, "create", store, "--name", "Generated Store"});
    for (const char* folder : {"Inbox/Projects", "Inbox/Lists", "Archive", "Archive/2023"})
        Run({mailstore, "folder", "create", store, folder});
    // The clock starts once the mail is written and the store and its folders exist, so generating
    // is not in the result.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [folder, md] : maildirs) {
        std::vector<std::string> import{mailstore, "import", store, folder, md};
        if (folder == "Inbox") import.push_back("--rtf");
        Run(import);
        std::filesystem::remove_all(md);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MakeProfile(mailstore, store);
    return seconds;
}

void UseStoreFile(const std::string& mailstore, const std::string& dir) { MakeProfile(mailstore, dir + "/Bench.pst"); }

double ImportMaildir(const std::string& mailstore, const std::string& dir, const std::string& maildir, int& messages) {
    std::vector<std::filesystem::path> maildirs;
    FindMaildirs(maildir, maildirs);
    if (maildirs.empty()) throw std::runtime_error(maildir + " holds no Maildir (a folder with cur or new)");
    const std::string store = dir + "/Bench.pst";
    Run({mailstore, "create", store, "--name", "Generated Store"});
    // These five are taken as present in a new store, so no create command runs for them.
    std::set<std::string> folders{"Inbox", "Outbox", "Sent Items", "Deleted Items", "Drafts"};
    std::vector<std::pair<std::string, std::string>> imports;
    messages = 0;
    for (const auto& path : maildirs) {
        const std::string folder = StoreFolder(std::filesystem::relative(path, maildir));
        // A parent is made before its child: "Lists/tools" creates "Lists" and then, with slash at
        // npos, the whole name. insert tells whether a folder is new, so a parent shared by two
        // Maildirs is created once.
        for (size_t slash = folder.find('/');; slash = folder.find('/', slash + 1)) {
            const std::string prefix = folder.substr(0, slash);
            if (folders.insert(prefix).second) Run({mailstore, "folder", "create", store, prefix});
            if (slash == std::string::npos) break;
        }
        imports.emplace_back(folder, path.string());
        // Counts the files found, which can be more than the store receives, as the imports below
        // may leave some out.
        messages += MailFiles(path);
    }
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [folder, path] : imports) Run({mailstore, "import", store, folder, path}, TSkipped::Allowed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MakeProfile(mailstore, store);
    return seconds;
}

TStoreCatalog::TStoreCatalog(const std::string& catalog, TStoreCatalogKind kind) {
    Rtl::TGUID guid;
    {
        // The configuration object ends with this block, before the router is made for the same
        // catalog.
        TSrvConfiguration cfg(catalog);
        if (kind == TStoreCatalogKind::Fresh) cfg.Register(nullptr, nullptr);
        guid = cfg.CatalogGuid->GetAsGUID();
    }
    FGuid = guid;
    FProgram.RegisterCatalog(guid, 1, "Bench", catalog, "Bench");
    FRouter = std::make_unique<TQoRouter>(FProgram);
    TQoRouter::SetGlobal(FRouter.get());
    FSession = FRouter->Connect(guid, "ClientMain", 0, false, 0);
    FDriver = MdoDriverFactory().OpenDriver(1, "Bench", 0);
    if (kind == TStoreCatalogKind::Fresh) TCltSources::AddSource(*FDriver, guid, 0, "Generated Store");
    TTxnSourceReadAll sources;
    sources.Run(FSession.get());
    // at(0) throws when the catalog has no source, as with an Existing one that was not given a
    // store.
    FSourceEid = sources.Sources.at(0)->SourceEid;
}

// The driver goes first, then the session while its router still exists; the global pointer is
// cleared before the router it refers to is destroyed with the members.
TStoreCatalog::~TStoreCatalog() {
    FDriver.reset();
    FRouter->Disconnect(FSession);
    TQoRouter::SetGlobal(nullptr);
}

// The pass works through plain pointers to the driver and the session and leaves its counts in the
// context, so it must not run after FreeDriver.
TPassCounts TStoreCatalog::Sync() {
    TCltSyncContext context;
    context.Driver = FDriver.get();
    context.SourceEid = FSourceEid;
    context.Session = FSession.get();
    context.Mode = TSyncPassMode::Full;
    context.StartTime = Rtl::Now();
    SyncMessageStore(context);
    return {context.Added, context.Changed, context.Unchanged, context.Removed};
}

void TStoreCatalog::Drain() {
    TDbTables tables = Server().SessionOf(FSession->SessionId).Tables();
    Server().IndexEngine->RunNow(*tables.Session(), tables);
}

void TStoreCatalog::FreeDriver() { FDriver.reset(); }

std::unique_ptr<TQoSession> TStoreCatalog::Connect(const std::string& name) {
    return FRouter->Connect(FGuid, name, 0, false, 0);
}

void TStoreCatalog::Disconnect(std::unique_ptr<TQoSession>& session) { FRouter->Disconnect(session); }

TSrvServer& TStoreCatalog::Server() { return *FRouter->Server; }

void DeliverToStoreFile(const std::string& mailstore, const std::string& dir, int first, int count) {
    const std::string md = dir + "/maildir-new";
    for (const char* sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(md + sub);
    // The folder the generator chose is ignored here: everything goes to the Inbox. File names
    // continue from `first`, because they use the message number.
    GenerateFrom(first, count, [&](const TBenchMessage& b) { WriteMailFile(md, b.Number, b); });
    Run({mailstore, "deliver", dir + "/Bench.pst", md, "--folder", "Inbox"});
    std::filesystem::remove_all(md);
}
