/*
 * Runs one search against a session and tells its watcher how it goes through a shared context.
 * SearchThreadExecute brings the word index up to date, searches, files the hits in the target
 * folder and ends as completed, cancelled or failed. The watcher asks for an early end through
 * Cancel, while error texts and exceptions cross back under the context's lock.
 */
#include "CltSearchThread.h"

#include "TxnSearch.h"
#include "TxnWordIndex.h"

#include "RtlException.h"

#include <utility>

namespace {

// Installs the context for the engine for the life of the scope.
class TInstalledContext {
public:
    // The engine gets a bare pointer, so the context must outlive this scope; the destructor
    // withdraws it on every way out, exceptions included.
    explicit TInstalledContext(TSeSearchContext& context) { SetSeSearchContext(&context); }
    ~TInstalledContext() { SetSeSearchContext(nullptr); }
    TInstalledContext(const TInstalledContext&) = delete;
    TInstalledContext& operator=(const TInstalledContext&) = delete;
};

void Report(TCltSearchContext& context, uint8_t status, bool force = false) {
    // Set before the report, so that OnProgress already sees the new status.
    context.Status = status;
    context.ReportSearchProgress(force ? 1 : 0);
}

}  // namespace

std::string SearchStatusText(uint8_t status) {
    switch (status) {
        case sstInitializing: return "Initializing...";
        case sstUpdatingIndex: return "Updating word index, please wait...";
        case sstSearching: return "Searching...";
        case sstCancelling: return "Cancelling search...";
        case sstCompleted: return "Search completed...";
        case sstCancelled: return "Search cancelled...";
        case sstException: return "Search exception.";
        default: return "Search";
    }
}

void TCltSearchContext::ReportSearchProgress(uint8_t phase) {
    TSeSearchContext::ReportSearchProgress(phase);
    // Holds for the latest report only: a following one with phase 0 clears it.
    ForceRefresh = phase != 0;
    if (OnProgress) OnProgress();
    // Read after OnProgress, so a cancelling status set during that callback is acted on within
    // this same report.
    const uint8_t status = Status;
    if (status == sstCancelling) CheckSearchCancelled();
}

bool TCltSearchContext::CheckSearchCancelled() {
    if (!Cancel) return false;
    Status = sstCancelled;
    if (OnProgress) OnProgress();
    return true;
}

void TCltSearchContext::SetErrorText(const std::string& text) {
    std::lock_guard guard(FLock);
    FErrorText = text;
}

std::string TCltSearchContext::TakeErrorText() {
    std::lock_guard guard(FLock);
    // Taking leaves the text empty, so an error is fetched once.
    return std::exchange(FErrorText, std::string());
}

void TCltSearchContext::SetFailure(std::exception_ptr failure) {
    std::lock_guard guard(FLock);
    FFailure = std::move(failure);
}

std::exception_ptr TCltSearchContext::TakeFailure() {
    std::lock_guard guard(FLock);
    // The pointer keeps the exception alive beyond its catch block; a second take gives null.
    return std::exchange(FFailure, nullptr);
}

void TCltSearchContext::Reset() {
    Total = 0;
    Done = 0;
    Cancel = false;
    ForceRefresh = false;
    Status = sstInitializing;
    HitCount = 0;
    // The results are thrown away; taking them clears them under the lock. The search's inputs,
    // such as the phrase and restrict list, are left alone.
    TakeErrorText();
    TakeFailure();
}

std::shared_ptr<TCltSearchContext> AcquireSearchContext() {
    static std::mutex lock;
    // The weak pointer does not keep the context alive: callers share one as long as somebody
    // holds it, and the first call after the last release makes a new one.
    static std::weak_ptr<TCltSearchContext> shared;
    std::lock_guard guard(lock);
    std::shared_ptr<TCltSearchContext> context = shared.lock();
    if (!context) {
        context = std::make_shared<TCltSearchContext>();
        shared = context;
    }
    return context;
}

void SearchThreadExecute(TQoSession* session, TCltSearchContext& context) {
    TInstalledContext installed(context);
    int32_t hits = 0;
    try {
        Report(context, sstInitializing, true);
        Report(context, sstSearching);
        Report(context, sstUpdatingIndex);
        TTxnWordIndexUpdateNow update;
        // The thread never delivers events: the views are the GUI thread's.
        update.Run(session, true);
        Report(context, sstSearching);
        if (!context.Cancel) {
            TTxnSearch search;
            search.Phrase = context.Phrase;
            search.Fuzzy = context.Fuzzy;
            search.SubjectOnly = context.SubjectOnly;
            search.Invert = context.ExcludeRestriction;
            for (const TrQoEid& folder : context.RestrictList)
                search.RestrictFolders.Add(std::make_unique<TrQoEid>(folder));
            search.Run(session, true);
            search.RestrictFolders.FreeItems();
            if (!search.Success) {
                // A search that reports no success is not an exception: the run still ends as
                // completed, with this text and zero hits.
                context.SetErrorText(context.Phrase + " : " + search.ErrorText + "\r\n");
            } else if (search.HitCount > 0 && !context.Cancel) {
                // Cancel is tested again just before this, as it may have been set while the
                // search ran.
                TTxnSearchInstantiate file;
                file.FolderId = static_cast<uint32_t>(context.TargetFolder.Key1);
                file.HitBitmap = std::move(search.HitBitmap);
                file.Run(session, true);
                hits = search.HitCount;
            }
        }
    } catch (const Rtl::EAbort&) {
        // The silent abort ends the search quietly.
    } catch (...) {
        // Stored before the status is reported, so a watcher that sees sstException finds the
        // failure waiting.
        context.SetFailure(std::current_exception());
        context.HitCount = 0;
        Report(context, sstException);
        return;
    }
    // A silent abort arrives here too. hits is assigned only after the filing has succeeded, so it
    // is still 0 then.
    if (context.Cancel) {
        context.HitCount = 0;
        Report(context, sstCancelled);
    } else {
        context.HitCount = hits;
        Report(context, sstCompleted);
    }
}
