/*
 * Races two threads for one engine lock and checks that the thread already waiting gets it before
 * the releasing thread, which asks again at once. Twenty rounds run for each of two cases: a
 * holder of lower priority, and a holder of equal priority that kept the lock past the hand-over
 * time.
 */
#include "BtrEngineLock.h"
#include "WinThreads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A thread holds the lock while another comes to wait for it, then lets it go and asks for it again
// at once; true when the waiting thread had it first.
bool WaiterGoesFirst(int holderNiceAbove, std::chrono::milliseconds heldOn) {
    TBtrEngineLock lock;
    std::atomic<int> order{0};
    int waiterPlace = 0, holderPlace = 0;
    std::atomic<bool> held{false};
    std::thread holder([&] {
        const int own = Win::ThreadNice();
        // On Linux a thread id given here changes the nice value of that thread alone; the waiter
        // keeps its own.
        ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), own + holderNiceAbove), 0);
        lock.lock();
        // Set under the lock, so the main thread asks only once it is taken.
        held = true;
        while (lock.Waiting() == 0) std::this_thread::yield();
        std::this_thread::sleep_for(heldOn);
        lock.unlock();
        lock.lock();
        // Both places are counted under the lock, so the first to get it has 1.
        holderPlace = ++order;
        lock.unlock();
    });
    while (!held) std::this_thread::yield();
    lock.lock();
    waiterPlace = ++order;
    lock.unlock();
    holder.join();
    return waiterPlace < holderPlace;
}

TEST(EngineLockTest, GoesAtItsReleaseToAThreadOfHigherPriorityOrToOneThatWaitedLong) {
    if (Win::ThreadNice() >= 19) GTEST_SKIP() << "no nice value below this one's";
    struct TCase {
        const char* What;
        int HolderNiceAbove;
        std::chrono::milliseconds HeldOn;
    };
    for (const TCase& c : {TCase{"a waiter of higher priority", 1, std::chrono::milliseconds(0)},
                           TCase{"a waiter of the same priority after the hand-over time", 0,
                                 TBtrEngineLock::kHandOverAfter + std::chrono::milliseconds(5)}}) {
        SCOPED_TRACE(c.What);
        for (int round = 0; round < 20; ++round) ASSERT_TRUE(WaiterGoesFirst(c.HolderNiceAbove, c.HeldOn));
    }
}

}  // namespace
