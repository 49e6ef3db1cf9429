#include "BtrEngineLock.h"

#include "WinThreads.h"

#include <algorithm>

void TBtrEngineLock::lock() {
    std::unique_lock<std::mutex> guard(FMutex);
    if (!FHeld && FHandedTo == 0) {
        FHeld = true;
        return;
    }
    // The nice value is read with FMutex let go, so that no caller waits for the system call.
    guard.unlock();
    const int nice = Win::ThreadNice();
    guard.lock();
    if (!FHeld && FHandedTo == 0) {
        FHeld = true;
        return;
    }
    const uint64_t ticket = ++FLastTicket;
    FWaiting.push_back({ticket, TClock::now(), nice});
    FFree.wait(guard, [&] { return !FHeld && (FHandedTo == 0 || FHandedTo == ticket); });
    FWaiting.erase(
        std::find_if(FWaiting.begin(), FWaiting.end(), [&](const TWaiter& w) { return w.Ticket == ticket; }));
    if (FHandedTo == ticket) FHandedTo = 0;
    FHeld = true;
}

void TBtrEngineLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(FMutex);
        FHeld = false;
        if (FWaiting.empty()) return;
        const TWaiter* to = nullptr;
        if (TClock::now() - FWaiting.front().Since >= kHandOverAfter) {
            to = &FWaiting.front();
        } else {
            const int mine = Win::ThreadNice();
            for (const TWaiter& w : FWaiting)
                if (w.Nice < mine && (!to || w.Nice < to->Nice)) to = &w;
        }
        // Without a hand-over the waiters wake to take the lock if it is still free.
        if (to) FHandedTo = to->Ticket;
    }
    FFree.notify_all();
}

size_t TBtrEngineLock::Waiting() {
    std::lock_guard<std::mutex> guard(FMutex);
    return FWaiting.size();
}
