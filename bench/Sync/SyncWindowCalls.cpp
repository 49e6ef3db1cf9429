#include "SyncWindowCalls.h"

#include "CltCatalogSummaryReader.h"
#include "QoExceptions.h"
#include "TxnFolderRead.h"
#include "TxnSource.h"

#include <algorithm>
#include <chrono>

namespace {

using TClock = std::chrono::steady_clock;

double MsBetween(TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The folders below the source's root, and the first page of the Inbox's list: the reads that a
// window makes when the counts of its folders change and its list takes new rows.
void WindowCall(TQoSession& session) {
    TTxnSourceReadAll sources;
    sources.Run(&session, /*noDispatch=*/true);
    if (sources.Sources.empty()) return;
    TTxnFolderReadChildren children;
    children.FolderEid = sources.Sources.front()->RootFolderEid;
    try {
        children.Run(&session, /*noDispatch=*/true);
    } catch (const EQoErrorFolderNotFound&) {
        // Before the pass made the source's first folder.
        return;
    }
    for (const auto& folder : children.Folders) {
        if (folder->DisplayName != u"Inbox") continue;
        TCltCatalogSummaryReader reader;
        std::unique_ptr<TCltReadPosition> position;
        TCltShortcutPage page = reader.ReadShortcuts(&session, *folder, false, folder->SortDirection, 30, position);
        if (!page.Keys.empty()) reader.ReadSummaries(&session, page.Keys);
        return;
    }
}

}  // namespace

TBusyThreads::TBusyThreads(int count) {
    for (int i = 0; i < count; ++i)
        FThreads.emplace_back([this] {
            volatile uint64_t n = 0;
            while (!FStop.load(std::memory_order_relaxed)) n = n + 1;
        });
}

TBusyThreads::~TBusyThreads() {
    FStop = true;
    for (std::thread& thread : FThreads) thread.join();
}

TWindowCallTimes TimeWindowCalls(TQoSession& session, const std::function<bool()>& done, int intervalMs) {
    TWindowCallTimes times;
    TClock::time_point lastStart{};
    while (!done()) {
        const TClock::time_point start = TClock::now();
        if (times.Calls > 0) times.LongestGapMs = std::max(times.LongestGapMs, MsBetween(lastStart, start));
        lastStart = start;
        WindowCall(session);
        const double ms = MsBetween(start, TClock::now());
        ++times.Calls;
        if (ms > 50) ++times.Over50ms;
        times.LongestMs = std::max(times.LongestMs, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    return times;
}
