// Store notifications under load: mailstore, in another process, delivers a storm of messages into
// the Inbox of a catalogued store while the program's store-event thread applies them. Prints the
// time until the catalog holds every message and until the word index does (a search finds them
// all), counted from the start of the delivery and from its end; then the time single deliveries
// take to reach the catalog.
//
//     MapiEventsBench [messages]      (1000 by default)

#include "MapiEventsFixture.h"

#include "CltFolderTree.h"
#include "JubGlobal.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "RtlFiles.h"
#include "TxnSearch.h"
#include "TxnSource.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Every message holds the word rain, so a search for it should hit as many messages as were
// written. The minute is i % 60 to stay valid: message 75 is dated 09:15. Returns an empty path
// when the file cannot be opened.
std::string WriteStorm(const std::string& dir, int count) {
    const std::string path = dir + "storm.mbox";
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return {};
    for (int i = 0; i < count; ++i)
        std::fprintf(out,
                     "From anna@example.org Tue May 14 09:00:00 2024\nFrom: Anna <anna@example.org>\n"
                     "To: sam@example.org\nSubject: Storm %d of the week\nMessage-ID: <storm%d@example.org>\n"
                     "Date: Tue, 14 May 2024 09:%02d:00 +0000\n\nRain %d falls on the plain, again and again.\n\n",
                     i, i, i % 60, i);
    std::fclose(out);
    return path;
}

// The message count of the catalog's Inbox, read from the folder tree alone.
size_t InboxCount(TMapiEventsFixture& events) {
    // The source is read first because it supplies the root folder's identifier, from which the
    // tree is loaded. The nodes are then walked with GetNext up to the first one named Inbox;
    // without one the result is 0.
    TTxnSourceRead read;
    read.SourceEid = events.SourceEid;
    events.Router->Execute(events.SessionMain.get(), read, true);
    TCltFolderTreeNode root(nullptr);
    root.Load(events.SessionMain.get(), read.Source->RootFolderEid, true, nullptr);
    for (TJubTreeNode* node = root.GetNext(); node; node = node->GetNext()) {
        const TTxnDataFolder& folder = *static_cast<TCltFolderTreeNode*>(node)->Folder();
        if (folder.DisplayName == u"Inbox") return size_t(folder.MessageCount);
    }
    return 0;
}

int SearchHits(TMapiEventsFixture& events, const std::string& phrase) {
    TTxnSearch search;
    search.Phrase = phrase;
    events.Router->Execute(events.SessionMain.get(), search, true);
    // A failed search gives -1, which cannot be mistaken for a search without hits.
    return search.Success ? search.HitCount : -1;
}

// Hands the main thread's work on until the Inbox holds count messages; false after a minute.
bool WaitForInbox(TMapiEventsFixture& events, size_t count) {
    const auto end = TClock::now() + std::chrono::seconds(60);
    // WaitForMoreEvents blocks until something arrives. The 5 ms timer makes sure that something
    // does, so the deadline is still checked when no notification comes.
    QTimer tick;
    tick.start(5);
    // The largest possible value differs from any real count, so the first pass looks at the Inbox
    // even if nothing has been handled yet.
    size_t handled = ~size_t(0);
    while (TClock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const size_t now = events.Handled().size();
        // The folder tree is read again only after the number of handled notifications has
        // changed, which keeps the waiting from loading the catalog under measurement.
        if (now == handled) continue;
        handled = now;
        if (MapiEventsQueued() == 0 && InboxCount(events) >= count) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QCoreApplication app(argc, argv);
    // The process id in the name keeps runs at the same time apart.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("pel-mapievents-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir + "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    // The XDG variables are set before this, so settings looked up through them during
    // initialisation come from the temporary folder and not from the user's own.
    JubGlobalInitialize();
    QoGlobalInitialize();
    int status = 0;
    {
        // The block around the fixture destroys it before the finalisers below run.
        TMapiEventsFixture events(dir);
        events.Start(nullptr);
        const std::string storm = WriteStorm(dir, count);
        const auto start = TClock::now();
        const std::string failure = events.Mailstore({"deliver", events.StorePath, storm});
        const auto delivered = TClock::now();
        if (!failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            // Failures only set the status, so the finalisers and the removal of the folder still
            // take place.
            status = 1;
        } else if (!WaitForInbox(events, size_t(count) + 2)) {
            std::fprintf(stderr, "the catalog did not get every message within a minute\n");
            status = 1;
        } else {
            const auto catalogued = TClock::now();
            // The index time includes this search itself, as the clock is read after it returns.
            const int hits = SearchHits(events, "rain");
            const auto indexed = TClock::now();
            std::printf("messages delivered           %d (mailstore took %.2f s)\n", count, Seconds(start, delivered));
            std::printf("catalog holds them           %.2f s from the start, %.2f s after the delivery\n",
                        Seconds(start, catalogued), Seconds(delivered, catalogued));
            std::printf("index holds them             %.2f s from the start, %.2f s after the delivery (%d hits)\n",
                        Seconds(start, indexed), Seconds(delivered, indexed), hits);
            std::printf("notifications handled        %zu\n", events.Handled().size());
            // A wrong number of hits also skips the single deliveries, whose loop runs only while
            // status is 0.
            if (hits != count) status = 1;

            std::vector<double> latencies;
            for (int i = 0; i < 10 && status == 0; ++i) {
                const std::string mail = events.Eml("single" + std::to_string(i), "Single");
                const std::string failed = events.Mailstore({"deliver", events.StorePath, mail});
                // The latency starts when mailstore has ended, so its own running time is left
                // out.
                const auto done = TClock::now();
                // The target grows by one with each delivery and includes the 2 messages awaited
                // beyond the storm: with 1000 messages the storm waits for 1002, the first single
                // delivery for 1003 and the tenth for 1012.
                if (!failed.empty() || !WaitForInbox(events, size_t(count) + 3 + i)) {
                    status = 1;
                    break;
                }
                latencies.push_back(Seconds(done, TClock::now()) * 1000);
            }
            // Sorted so that the middle and last entries give median and worst; with ten values
            // the median shown is the sixth, the upper of the two middle ones.
            std::sort(latencies.begin(), latencies.end());
            if (!latencies.empty())
                std::printf(
                    "single delivery to catalog   median %.0f ms, worst %.0f ms (of %zu, after mailstore ended)\n",
                    latencies[latencies.size() / 2], latencies.back(), latencies.size());
        }
    }
    // The finalisers run in the reverse order of the initialisers.
    QoGlobalFinalize();
    JubGlobalFinalize();
    std::filesystem::remove_all(dir);
    return status;
}
