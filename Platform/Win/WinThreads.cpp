#include "WinThreads.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Win {

namespace {

// A nice value belongs to one thread on Linux: PRIO_PROCESS with the thread's own id.
id_t ThisThread() { return static_cast<id_t>(::syscall(SYS_gettid)); }

}  // namespace

void SetThreadBelowNormal() {
    if (ThreadNice() >= 1) return;
    ::setpriority(PRIO_PROCESS, ThisThread(), 1);
}

int ThreadNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, ThisThread());
    return errno == 0 ? nice : 0;
}

}  // namespace Win
