#include "BtrEngineLock.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The calling thread's nice value; a thread's own on Linux.
int NiceOfThisThread() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return errno == 0 ? nice : 0;
}

}  // namespace

void TBtrEngineLock::lock() {
    std::unique_lock<std::mutex> guard(FMutex);
    if (!FHeld && FHandedTo == 0) {
        FHeld = true;
        return;
    }
    // The nice value is read with FMutex let go, so that no caller waits for the system call.
    guard.unlock();
    const int nice = NiceOfThisThread();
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
            const int mine = NiceOfThisThread();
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
