/*
 * Checks that SetThreadBelowNormal moves the calling thread from normal to nice 1, leaves the main
 * thread alone and keeps a thread that is already lower.
 */
#include "WinThreads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

int NiceOf(long thread) {
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    EXPECT_EQ(errno, 0);
    return nice;
}

TEST(ThreadPriorityTest, BelowNormalLowersTheCallingThreadAloneAndNeverRaisesOne) {
    const long main = ::syscall(SYS_gettid);
    const int before = NiceOf(main);
    if (before > 0) GTEST_SKIP() << "the tests run below normal already";
    int lowered = -100, raisedBack = -100;
    std::thread worker([&] {
        Win::SetThreadBelowNormal();
        lowered = NiceOf(::syscall(SYS_gettid));
        // A higher nice value means lower priority: going from 7 to 1 would raise the thread.
        ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 7), 0);
        Win::SetThreadBelowNormal();
        raisedBack = NiceOf(::syscall(SYS_gettid));
    });
    worker.join();
    EXPECT_EQ(lowered, 1);
    EXPECT_EQ(raisedBack, 7);
    EXPECT_EQ(NiceOf(main), before);
}

}  // namespace
