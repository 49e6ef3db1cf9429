#pragma once
// One search of the client: the search context that the search engine reports its progress to and
// reads Cancel from, shared between the search thread, the status dialog and the search views;
// and the thread body that brings the word index up to date, searches and files the hits into the
// target folder. The fields the thread and the GUI thread both touch while a search runs are
// atomics; the others are set before the thread starts and read after it ended.

#include "SeSearchProgress.h"

#include "QoUtils.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TQoSession;

enum TCltSearchStatus : uint8_t {
    sstInitializing = 0,
    sstUpdatingIndex = 1,
    sstSearching = 2,
    sstCancelling = 3,
    sstCompleted = 4,
    sstCancelled = 5,
    sstException = 6,
};

// "Initializing..." and the other texts of the dialog's status line.
std::string SearchStatusText(uint8_t status);

class TCltSearchContext : public TSeSearchContext {
public:
    // The argument of the last report; set: the next refresh is not throttled.
    std::atomic<bool> ForceRefresh{false};
    std::atomic<uint8_t> Status{sstInitializing};
    std::atomic<int32_t> HitCount{0};

    // The search: set before the thread starts.
    std::string Phrase;
    bool Fuzzy = false;
    bool SubjectOnly = false;
    std::vector<TrQoEid> RestrictList;
    // The restrict list names the folders to leave out.
    bool ExcludeRestriction = false;
    // The folder that receives the hits.
    TrQoEid TargetFolder;

    // Called on the search thread at every report; the dialog hands the refresh to the GUI thread.
    // Set before the thread starts and cleared after it ended.
    std::function<void()> OnProgress;

    // Stores the phase as the force flag and passes the report on; a search being cancelled then
    // checks Cancel.
    void ReportSearchProgress(uint8_t phase) override;
    // With Cancel set: status "cancelled" and a report. Gives Cancel.
    bool CheckSearchCancelled();

    // The compiler's message for a phrase that did not compile, taken once by the GUI thread.
    void SetErrorText(const std::string& text);
    std::string TakeErrorText();
    // An exception that ended the thread, for the GUI thread's central handler.
    void SetFailure(std::exception_ptr failure);
    std::exception_ptr TakeFailure();

    // Ready for the next search: progress, status, hits and messages cleared.
    void Reset();

private:
    std::mutex FLock;
    std::string FErrorText;
    std::exception_ptr FFailure;
};

// The program-wide context: made by the first search view that asks, kept while any holds it.
std::shared_ptr<TCltSearchContext> AcquireSearchContext();

// The body of the search thread on its own session. Installs the context for the search engine
// while it runs. Never raises: a failure ends with status "Search exception." and is kept in the
// context.
void SearchThreadExecute(TQoSession* session, TCltSearchContext& context);
