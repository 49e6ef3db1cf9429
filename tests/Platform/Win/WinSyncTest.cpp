/*
 * Checks named mutexes and events by reaching one name from several places: another object in a
 * second thread, a forked process, or repeated waits on one object. Mutex tests cover the owner's
 * count, timeouts and the death of an owner, event tests the automatic and manual reset. A name
 * can be visible beyond the process, so no two tests share one.
 */
#include "WinSync.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using Win::TWaitResult;

TEST(NamedMutexTest, OwnerMayTakeItAgainOthersWait) {
    Win::TWinNamedMutex mutex("WinSyncTest-Recursive");
    ASSERT_EQ(mutex.Wait(), TWaitResult::Signaled);
    ASSERT_EQ(mutex.Wait(0), TWaitResult::Signaled);
    std::atomic<int> other{-1};
    // The attempt needs a thread of its own, since the owner would succeed at once. On success it
    // releases again, so the probe leaves the mutex as it was.
    auto tryFromOtherThread = [&] {
        std::thread t([&] {
            Win::TWinNamedMutex same("WinSyncTest-Recursive");
            other = static_cast<int>(same.Wait(20));
            if (other == static_cast<int>(TWaitResult::Signaled)) same.Release();
        });
        t.join();
    };
    tryFromOtherThread();
    EXPECT_EQ(other, static_cast<int>(TWaitResult::Timeout));
    EXPECT_TRUE(mutex.Release());
    tryFromOtherThread();  // still held once
    EXPECT_EQ(other, static_cast<int>(TWaitResult::Timeout));
    EXPECT_TRUE(mutex.Release());
    // Two waits took two releases; a third finds the mutex no longer owned and returns false.
    EXPECT_FALSE(mutex.Release());
    tryFromOtherThread();
    EXPECT_EQ(other, static_cast<int>(TWaitResult::Signaled));
}

TEST(NamedMutexTest, ExcludesOtherProcessesUntilReleasedOrDead) {
    Win::TWinNamedMutex mutex("WinSyncTest-Process");
    ASSERT_EQ(mutex.Wait(), TWaitResult::Signaled);
    // Exit codes carry the result to the parent: 0 for signaled, 2 for timeout, 3 for anything
    // else, and 1 if a child meant to die holding the mutex did not get it.
    auto childWait = [](uint32_t timeout, bool dieHolding) {
        pid_t pid = ::fork();
        if (pid == 0) {
            Win::TWinNamedMutex inChild("WinSyncTest-Process");
            TWaitResult r = inChild.Wait(timeout);
            if (dieHolding) ::_exit(r == TWaitResult::Signaled ? 0 : 1);  // no release
            ::_exit(r == TWaitResult::Signaled ? 0 : r == TWaitResult::Timeout ? 2 : 3);
        }
        return pid;
    };
    auto exitCode = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(exitCode(childWait(50, false)), 2);
    mutex.Release();
    // A process that dies holding the mutex frees it.
    EXPECT_EQ(exitCode(childWait(2000, true)), 0);
    EXPECT_EQ(mutex.Wait(2000), TWaitResult::Signaled);
    mutex.Release();
}

TEST(NamedEventTest, SetBeforeWaitIsNotLost) {
    Win::TWinNamedEvent autoReset("WinSyncTest-Auto", false, false);
    // Nobody waits yet, so the event must store the signal until the thread opens the name and
    // waits.
    autoReset.Set();
    std::thread waiter([] {
        Win::TWinNamedEvent same("WinSyncTest-Auto", false, false);
        EXPECT_EQ(same.Wait(1000), TWaitResult::Signaled);
    });
    waiter.join();
    // The wait consumed it.
    EXPECT_EQ(autoReset.Wait(10), TWaitResult::Timeout);

    Win::TWinNamedEvent manual("WinSyncTest-Manual", true, true);
    // A manual event stays signaled through both waits, until Reset.
    EXPECT_EQ(manual.Wait(0), TWaitResult::Signaled);
    EXPECT_EQ(manual.Wait(0), TWaitResult::Signaled);
    manual.Reset();
    EXPECT_EQ(manual.Wait(10), TWaitResult::Timeout);
}

TEST(NamedEventTest, WakesAWaitingThread) {
    Win::TWinNamedEvent event("WinSyncTest-Wake", false, false);
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.Wait(5000) == TWaitResult::Signaled; });
    // Gives the thread time to block first. If it is late, the stored signal still ends its wait,
    // so the test does not depend on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

}  // namespace
