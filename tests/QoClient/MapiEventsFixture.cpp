/*
 * Builds a mail store with the mailstore tool, catalogues it, and lets a test change the store
 * from another process and wait until the catalog follows. The fixture's constructor goes as far
 * as a first full pass; Start then turns on the store notifications. Store and catalog are each
 * reduced to the same form, a map from folder path to sorted message ids with flags, so that plain
 * equality decides whether they agree. The waiting methods run the calling thread's event loop,
 * while FLock guards the handled events and the test's watcher.
 */
#include "MapiEventsFixture.h"

#include "CltCatalogSummaryReader.h"
#include "CltFolderTree.h"
#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"
#include "MapiNotify.h"
#include "MdoDriverFactory.h"
#include "OrrabelError.h"
#include "OrrabelState.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "RtlFiles.h"
#include "RtlText.h"
#include "SrvConfiguration.h"
#include "TxnSource.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// Carries the name and identity read from the driver into the catalog registration in the
// fixture's constructor.
class TDriverInfo : public TSrvCatalogDriverInfo {
public:
    std::string Name, Identity;
    std::string CatalogName() override { return Name; }
    std::string MessageStoreIdentity() override { return Identity; }
};

// Two digits for each byte; reading through unsigned char keeps bytes from 128 up from turning
// negative.
std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += Rtl::IntToHex(c, 2);
    return out;
}

void Require(const std::string& failure) {
    if (!failure.empty()) throw std::runtime_error("mailstore: " + failure);
}

}  // namespace

// Runs the tool to its end and returns an empty string on exit code 0, else the first argument and
// the first line of its error output. Needs at least one argument, and a dir that ends with a
// separator because file names are appended directly.
std::string RunMailstore(const std::string& dir, std::vector<std::string> arguments) {
    const std::string tool =
        Rtl::IncludeTrailingPathDelimiter(std::getenv("PEL_BIN_DIR") ? std::getenv("PEL_BIN_DIR")
                                                                     : Rtl::ExtractFilePath(Rtl::ProgramFileName())) +
        "mailstore";
    // The tool's path becomes element 0, so the caller's first argument is arguments[1] in the
    // failure text. The insert must come before argv is filled, since argv points into these
    // strings.
    arguments.insert(arguments.begin(), tool);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Its report goes to a file, read back when it fails.
    const std::string errors = dir + "mailstore-errors.txt";
    // Close-on-exec applies to this descriptor only; the copy that dup2 makes as the child's
    // descriptor 2 stays open in the tool.
    const int errorFile = ::open(errors.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errorFile >= 0) posix_spawn_file_actions_adddup2(&actions, errorFile, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // waitpid runs only after a successful spawn, and an end by signal counts as a failure too.
    const bool ok = spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string report;
    if (errorFile >= 0) {
        if (!ok) {
            char buffer[512] = {};
            // The child's copy shares this descriptor's file offset, which its writing has moved
            // on, so the read names offset 0. One byte is kept back for the terminating zero.
            const ssize_t n = ::pread(errorFile, buffer, sizeof buffer - 1, 0);
            report.assign(buffer, n > 0 ? size_t(n) : 0);
        }
        ::close(errorFile);
        ::unlink(errors.c_str());
    }
    if (ok) return {};
    return arguments[1] + ": " + (report.empty() ? std::string("failed") : report.substr(0, report.find('\n')));
}

// The name serves as both file name and Message-ID, so messages meant to be distinct need
// different names; a repeated name overwrites the earlier file.
std::string WriteEml(const std::string& dir, const std::string& name, const std::string& subject) {
    const std::string path = dir + name + ".eml";
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) throw std::runtime_error("cannot write " + path);
    std::fprintf(out,
                 "From: Anna <anna@example.org>\nTo: sam@example.org\nSubject: %s\n"
                 "Message-ID: <%s@example.org>\nDate: Tue, 14 May 2024 09:00:00 +0000\n\nAbout %s.\n",
                 subject.c_str(), name.c_str(), subject.c_str());
    std::fclose(out);
    return path;
}

namespace {

// Adds the mail folders below the given folder to contents, depth first. A folder of another kind
// is skipped together with its subtree.
void WalkStore(TMdoDriver& driver, TMdoFolder& folder, const std::string& path, TMapiEventsContents& contents) {
    for (auto child = driver.Folders->FirstChild(&folder); child; child = driver.Folders->NextSibling(child.get())) {
        if (!IsMailFolderKind(child->Kind)) continue;
        // The store's top folder is met again as its child with the same entry id.
        const bool standIn = child->EntryId == folder.EntryId;
        const std::string childPath = standIn ? path : path + "/" + child->Name;
        if (!standIn) {
            // The lookup creates the entry even for an empty folder, so a folder without messages
            // still has to exist in the catalog.
            std::vector<std::string>& ids = contents[childPath];
            const bool recycled = childPath.rfind("/Deleted Items", 0) == 0;
            auto summaries = driver.CreateSummaries(child.get());
            while (auto summary = summaries->Next()) {
                if (!IsSyncableMessageClass(driver, summary->MessageClass)) continue;
                std::string id;
                driver.GetLongTermEntryId(summary->EntryId, id);
                // The suffixes must keep the order used in WalkCatalog: an unread message under
                // Deleted Items ends in "UR", a read one in "R".
                ids.push_back(Hex(id) + (summary->Unread ? "U" : "") + (recycled ? "R" : ""));
            }
            std::sort(ids.begin(), ids.end());
        }
        WalkStore(driver, *child, childPath, contents);
    }
}

// The catalog's counterpart of WalkStore. The cast relies on the nodes being TCltFolderTreeNode,
// as in the tree that CatalogContentsOf loads.
void WalkCatalog(TQoSession* session, TJubTreeNode& node, const std::string& path, TMapiEventsContents& contents) {
    for (TJubTreeNode* child = node.FirstChild(); child; child = child->NextSibling()) {
        const TTxnDataFolder& folder = *static_cast<TCltFolderTreeNode*>(child)->Folder();
        const std::string childPath = path + "/" + Rtl::Utf16ToUtf8(folder.DisplayName);
        std::vector<std::string>& ids = contents[childPath];
        TCltCatalogSummaryReader reader;
        std::unique_ptr<TCltReadPosition> position;
        // The position carries the reading on from page to page. A page without keys ends the loop
        // as well, even if it does not report the end.
        for (bool atEnd = false; !atEnd;) {
            TCltShortcutPage page = reader.ReadShortcuts(session, folder, false, 0, 500, position);
            for (const auto& summary : reader.ReadSummaries(session, page.Keys))
                if (summary)
                    ids.push_back(Hex(summary->GetEntryId()) + (summary->Unread ? "U" : "") +
                                  (summary->Recycled ? "R" : ""));
            atEnd = page.AtEnd || page.Keys.empty();
        }
        std::sort(ids.begin(), ids.end());
        WalkCatalog(session, *child, childPath, contents);
    }
}

}  // namespace

// Refreshes the folders first, as another process may have changed them since the last walk. Each
// store starts at path "", so several stores would share one set of paths.
TMapiEventsContents StoreContentsOf(TMdoDriver& driver) {
    TMapiEventsContents contents;
    driver.Folders->Refresh();
    for (auto store = driver.Folders->FirstChild(driver.Folders->Root.get()); store;
         store = driver.Folders->NextSibling(store.get()))
        WalkStore(driver, *store, "", contents);
    return contents;
}

// Reads the source record to find its root folder, then walks the tree below it. The root itself
// gets no entry, which makes the paths match the store's.
TMapiEventsContents CatalogContentsOf(TQoSession* session, const TrQoEid& sourceEid) {
    TTxnSourceRead read;
    read.SourceEid = sourceEid;
    TQoRouter::Global()->Execute(session, read, true);
    TCltFolderTreeNode root(nullptr);
    root.Load(session, read.Source->RootFolderEid, true, nullptr);
    TMapiEventsContents contents;
    WalkCatalog(session, root, "", contents);
    return contents;
}

std::string ContentsDiffer(const TMapiEventsContents& store, const TMapiEventsContents& catalog) {
    if (store == catalog) return {};
    std::string differs;
    for (const auto& [path, ids] : store) {
        if (catalog.count(path) && catalog.at(path) == ids) continue;
        differs += "\n  store " + path + ": " + std::to_string(ids.size()) + " messages, catalog " +
                   (catalog.count(path) ? std::to_string(catalog.at(path).size()) : "no folder");
        if (!catalog.count(path)) continue;
        const std::vector<std::string>& other = catalog.at(path);
        // Ids are compared with their flags: "0AU" in the store against "0A" in the catalog gives
        // one line for each side. A mere duplicate shows only in the folder's two counts.
        for (const std::string& id : ids)
            if (std::find(other.begin(), other.end(), id) == other.end()) differs += "\n    store only " + id;
        for (const std::string& id : other)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) differs += "\n    catalog only " + id;
    }
    for (const auto& [path, ids] : catalog)
        if (!store.count(path)) differs += "\n  catalog only " + path;
    return differs;
}

TMapiEventsFixture::TMapiEventsFixture(const std::string& dir) : Dir(dir) {
    ::setenv("PEL_MAPI_PROFILES", (Dir + "Profiles.ini").c_str(), 1);
    StorePath = Dir + "Events.pst";
    Require(Mailstore({"create", StorePath, "--name", "Personal Folders"}));
    Require(Mailstore({"folder", "create", StorePath, "Projects"}));
    Require(Mailstore({"import", StorePath, "Inbox", Eml("first", "First"), Eml("second", "Second")}));
    Require(Mailstore({"profile", "create", "Events", "--default"}));
    Require(Mailstore({"profile", "store", "Events", StorePath, "--name", "Personal Folders", "--default"}));

    std::unique_ptr<TMdoDriver> driver = MdoDriverFactory().OpenDriver(1, "Events", 1);
    TDriverInfo info;
    GetDriverStoreIdentity(*driver, info.Name, info.Identity);
    TSrvConfiguration file(Dir + "catalog/");
    // Registering comes before the catalog GUID is read, and both sessions connect with that GUID.
    file.Register(&info, Configuration);
    const Rtl::TGUID catalog = file.CatalogGuid->GetAsGUID();
    Router = std::make_unique<TQoRouter>(*Configuration);
    TQoRouter::SetGlobal(Router.get());
    SessionMain = Router->Connect(catalog, "ClientMain", 0, true, 0);
    SessionEvent = Router->Connect(catalog, "ClientEvent", 0, true, 0);
    TCltSources::AddSource(*driver, catalog, 0, info.Name);
    Sources = std::make_unique<TCltSources>(SessionMain.get());
    // Copied, because AttachDriver receives the driver itself and may take it over; from then on
    // Driver is a pointer borrowed from Sources.
    const std::string storeId = driver->StoreEntryId;
    if (!Sources->AttachDriver(SessionMain.get(), storeId, driver)) throw std::runtime_error("no source for the store");
    Driver = Sources->Items(0)->Driver.get();
    SourceEid = Sources->Items(0)->Source->SourceEid;

    TCltSyncContext pass;
    pass.Driver = Driver;
    pass.SourceEid = SourceEid;
    pass.Session = SessionMain.get();
    pass.StartTime = Rtl::Now();
    // This pass brings the existing messages into the catalog before notifications start, so a
    // later difference stems from what the test does.
    SyncMessageStore(pass);
    if (pass.Errors != 0) throw std::runtime_error("the first pass failed");
}

// Notifications and the event server stop before the objects they use go away. Driver is cleared
// before its owner Sources, the sessions disconnect while the router exists, and the global
// pointer is dropped before the router is destroyed.
TMapiEventsFixture::~TMapiEventsFixture() {
    UnregisterMapiEvents();
    StopEventServer();
    SetMapiEventWatcher({});
    Driver = nullptr;
    Sources.reset();
    if (Router) {
        Router->Disconnect(SessionEvent);
        Router->Disconnect(SessionMain);
    }
    TQoRouter::SetGlobal(nullptr);
    Router.reset();
    Mapi::TMapiNotifications::WaitForDelivery();
    Orrabel::ResetLibraryState();
    Orrabel::ClearBridgeError();
}

void TMapiEventsFixture::Start(TCltStatusPanel* statusPanel) {
    // Installed before the server starts, so the first event is seen too.
    SetMapiEventWatcher([this](const TMapiEvent& event, bool done) {
        TMapiEventWatcher watcher;
        {
            std::lock_guard lock(FLock);
            if (done) FHandled.push_back(event);
            watcher = FWatcher;
        }
        // Called on a copy after the lock is released, so a watcher may itself call Handled or
        // SetWatcher. A finished event is already recorded by then.
        if (watcher) watcher(event, done);
        // The empty queued call wakes the application's thread if Step is blocked waiting for
        // events.
        if (done)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    StartEventServer(statusPanel);
    RegisterMapiEvents(Sources.get(), SessionEvent.get());
    if (!MapiEventsRegistered()) throw std::runtime_error("the store notifications are not registered");
    EnableMapiEvents();
}

std::string TMapiEventsFixture::Mailstore(std::vector<std::string> arguments) const {
    return RunMailstore(Dir, std::move(arguments));
}

std::string TMapiEventsFixture::Eml(const std::string& name, const std::string& subject) const {
    return WriteEml(Dir, name, subject);
}

TMapiEventsContents TMapiEventsFixture::StoreContents() { return StoreContentsOf(*Driver); }

TMapiEventsContents TMapiEventsFixture::CatalogContents() { return CatalogContentsOf(SessionMain.get(), SourceEid); }

// Blocks until something arrives, so a caller with a deadline needs a running timer. Returns the
// number of events handled so far.
uint64_t TMapiEventsFixture::Step() {
    // Wakes on the thread's own calls, on the watcher's wake-up and on the tick of the caller.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::lock_guard lock(FLock);
    return FHandled.size();
}

std::string TMapiEventsFixture::WaitForCatalog(std::chrono::milliseconds deadline) {
    const auto end = TClock::now() + deadline;
    QTimer tick;
    tick.start(10);
    // No real count equals this value, so the first comparison takes place even when no event has
    // been handled.
    uint64_t compared = ~uint64_t(0);
    while (TClock::now() < end) {
        const uint64_t handled = Step();
        // Comparing walks both sides in full, so it is done once per handled count and only with
        // an empty queue. After a mismatch at 0 events, ticks are skipped until the count changes,
        // say to 3.
        if (handled == compared || MapiEventsQueued() != 0) continue;
        compared = handled;
        if (StoreContents() == CatalogContents()) return {};
    }
    // A last comparison regardless of count and queue, which also catches a match reached without
    // a newly handled event.
    const std::string differs = ContentsDiffer(StoreContents(), CatalogContents());
    if (differs.empty()) return {};
    return "after " + std::to_string(deadline.count()) + " ms the catalog differs:" + differs;
}

// The count covers all events handled since the fixture was made, not since this call. Reaching it
// wins over the deadline, which is checked only after a step falls short.
bool TMapiEventsFixture::WaitForHandled(size_t count, std::chrono::milliseconds deadline) {
    const auto end = TClock::now() + deadline;
    QTimer tick;
    tick.start(10);
    while (Step() < count)
        if (TClock::now() >= end) return false;
    return true;
}

std::vector<TMapiEvent> TMapiEventsFixture::Handled() {
    std::lock_guard lock(FLock);
    return FHandled;
}

// An event being reported at this moment may still reach the previous watcher, because the hook
// calls its own copy.
void TMapiEventsFixture::SetWatcher(TMapiEventWatcher watcher) {
    std::lock_guard lock(FLock);
    FWatcher = std::move(watcher);
}
