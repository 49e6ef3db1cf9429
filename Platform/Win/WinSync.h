#pragma once
// Named mutexes and events. A mutex works across threads and processes (in-process lock plus a
// file lock, which the system frees when a process dies) and may be taken again by the thread
// that holds it. Events work across the threads of the process; a set event stays set until a
// wait consumes it (auto reset) or it is reset (manual reset), so no wake-up is lost.

#include <cstdint>
#include <memory>
#include <string>

namespace Win {

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

enum class TWaitResult { Signaled, Abandoned, Timeout, Failed };

class TWinNamedMutex {
public:
    // Creates or opens the mutex of that name; not owned.
    explicit TWinNamedMutex(const std::string& name);
    ~TWinNamedMutex();
    TWinNamedMutex(const TWinNamedMutex&) = delete;
    TWinNamedMutex& operator=(const TWinNamedMutex&) = delete;

    TWaitResult Wait(uint32_t timeoutMs = INFINITE);
    // False when the calling thread does not own the mutex.
    bool Release();
    const std::string& Name() const;

    struct TState;

private:
    std::shared_ptr<TState> FState;
    int FHeld = 0;  // times this object's owner took it, released on destruction
};

class TWinNamedEvent {
public:
    // Creates or opens the event of that name; the flags apply when it is created.
    TWinNamedEvent(const std::string& name, bool manualReset, bool initialState);
    ~TWinNamedEvent();
    TWinNamedEvent(const TWinNamedEvent&) = delete;
    TWinNamedEvent& operator=(const TWinNamedEvent&) = delete;

    void Set();
    void Reset();
    TWaitResult Wait(uint32_t timeoutMs = INFINITE);
    const std::string& Name() const;

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

// RAII owner of a named mutex for one block.
class TWinMutexLock {
public:
    explicit TWinMutexLock(TWinNamedMutex& mutex) : FMutex(mutex) { FMutex.Wait(); }
    ~TWinMutexLock() { FMutex.Release(); }
    TWinMutexLock(const TWinMutexLock&) = delete;
    TWinMutexLock& operator=(const TWinMutexLock&) = delete;

private:
    TWinNamedMutex& FMutex;
};

}  // namespace Win
