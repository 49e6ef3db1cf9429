#pragma once
// What a running search shares with the client's search thread: the engine writes Total and Done
// and calls ReportSearchProgress after each change; the client sets Cancel. The client installs its
// context before it starts a search and keeps it until the search has ended.
#include <atomic>
#include <cstdint>

class TSeSearchContext {
public:
    virtual ~TSeSearchContext() = default;
    std::atomic<int32_t> Total{0};
    std::atomic<int32_t> Done{0};
    std::atomic<bool> Cancel{false};
    std::atomic<uint8_t> Phase{0};
    // Called by the engine (on the search thread) after Total or Done changed; the client refreshes
    // its display from here, handing the work to its main thread.
    virtual void ReportSearchProgress(uint8_t phase) { Phase = phase; }
};

// The installed context; a quiet one of its own when none is.
TSeSearchContext& SeSearchContext();
void SetSeSearchContext(TSeSearchContext* context);
