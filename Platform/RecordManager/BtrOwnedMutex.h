#pragma once
// A recursive mutex that knows which thread holds it, so that code which needs it held can say so
// with assert(mutex.HeldByThisThread()). It locks like std::recursive_mutex (std::lock_guard,
// std::unique_lock and std::condition_variable_any take it as well).

#include <atomic>
#include <mutex>
#include <thread>

namespace Btr {

class TBtrOwnedMutex {
public:
    void lock() {
        FMutex.lock();
        Acquired();
    }
    bool try_lock() {
        if (!FMutex.try_lock()) return false;
        Acquired();
        return true;
    }
    void unlock() {
        if (--FDepth == 0) FOwner.store(std::thread::id(), std::memory_order_relaxed);
        FMutex.unlock();
    }
    // Only the holder ever stores its own id, and it clears it before it lets go, so a thread
    // reads its own id here exactly while it holds the mutex.
    bool HeldByThisThread() const { return FOwner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    void Acquired() {
        if (FDepth++ == 0) FOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::recursive_mutex FMutex;
    std::atomic<std::thread::id> FOwner{};
    unsigned FDepth = 0;  // guarded by FMutex
};

}  // namespace Btr
