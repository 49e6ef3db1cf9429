#include "WinThreads.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Win {

void SetThreadBelowNormal() {
    // A nice value belongs to one thread on Linux: PRIO_PROCESS with the thread's own id.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && nice >= 1) return;
    ::setpriority(PRIO_PROCESS, thread, 1);
}

}  // namespace Win
