/*
 * Gives mutexes and events that are found by name, each object being a thin handle on a state that
 * all objects of that name in the process share. Lookup finds or creates that state and keeps only
 * a weak reference, so it lives as long as its handles. A mutex is taken in two stages, first the
 * owner and count among threads, then a file lock against other processes, and the last release
 * gives back both. An event has no file behind it, just a flag and a condition variable.
 */
#include "WinSync.h"

#include "WinFolders.h"

#include "RtlDateTime.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace Win {

// Owner and Count are guarded by Lock. Fd is opened by the first wait that needs it and then kept
// for later waits; closing it with the state also drops a file lock still held.
struct TWinNamedMutex::TState {
    std::string Name;
    // Lookup compares this with the current process id to tell a state inherited through fork from
    // one made here.
    pid_t Pid = ::getpid();
    std::mutex Lock;
    std::condition_variable Released;
    std::thread::id Owner;
    int Count = 0;
    int Fd = -1;
    ~TState() {
        if (Fd >= 0) ::close(Fd);
    }
};

struct TWinNamedEvent::TState {
    std::string Name;
    pid_t Pid = ::getpid();
    std::mutex Lock;
    std::condition_variable Changed;
    bool ManualReset = false;
    bool Signaled = false;
};

namespace {

// The statics exist once for each State type, so a mutex and an event of the same name do not
// collide. An expired slot stays in the map and is filled again; created tells the caller that the
// state still needs its initial values.
template <typename State>
std::shared_ptr<State> Lookup(const std::string& name, bool& created) {
    static std::mutex registryLock;
    static std::map<std::string, std::weak_ptr<State>> registry;
    std::lock_guard<std::mutex> guard(registryLock);
    auto& slot = registry[name];
    auto state = slot.lock();
    // A forked child starts with its own objects: ownership and file locks stay with the parent.
    if (state && state->Pid != ::getpid()) state.reset();
    created = !state;
    if (!state) {
        state = std::make_shared<State>();
        state->Name = name;
        slot = state;
    }
    return state;
}

// Replaces what could not stand in a file name, '/' above all, so "a/b" gives "a_b.lock" in the
// lock folder.
std::string LockFileName(const std::string& name) {
    std::string safe;
    for (char c : name) safe += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return LockFolder() + safe + ".lock";
}

using Clock = std::chrono::steady_clock;

}  // namespace

TWinNamedMutex::TWinNamedMutex(const std::string& name) {
    bool created = false;
    FState = Lookup<TState>(name, created);
}

// Gives back what was taken through this object; Release answers false on a thread that is not the
// owner, which ends the loop.
TWinNamedMutex::~TWinNamedMutex() {
    while (FHeld > 0 && Release()) {}
}

const std::string& TWinNamedMutex::Name() const { return FState->Name; }

TWaitResult TWinNamedMutex::Wait(uint32_t timeoutMs) {
    TState& s = *FState;
    auto self = std::this_thread::get_id();
    // One deadline covers both stages, so time spent waiting for another thread is taken off the
    // wait for the file lock.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);
    std::unique_lock<std::mutex> lock(s.Lock);
    // The owning thread only counts up and leaves the file lock alone; each such Wait needs its
    // own Release.
    if (s.Count > 0 && s.Owner == self) {
        ++s.Count;
        ++FHeld;
        return TWaitResult::Signaled;
    }
    auto free = [&] { return s.Count == 0; };
    if (timeoutMs == INFINITE) s.Released.wait(lock, free);
    else if (!s.Released.wait_until(lock, deadline, free)) return TWaitResult::Timeout;
    // This thread now owns the in-process part; take the file lock for other processes.
    s.Owner = self;
    // The count is set before unlocking, so other threads keep waiting on Released while this one
    // waits for the file without holding Lock.
    s.Count = 1;
    lock.unlock();
    if (s.Fd < 0) s.Fd = ::open(LockFileName(s.Name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    bool locked = false;
    if (s.Fd >= 0) {
        if (timeoutMs == INFINITE) {
            while (::flock(s.Fd, LOCK_EX) != 0 && errno == EINTR) {}
            locked = true;
        } else {
            for (;;) {
                // flock has no timeout, so it is polled; trying before looking at the clock gives
                // even a timeout of 0 one attempt.
                if (::flock(s.Fd, LOCK_EX | LOCK_NB) == 0) {
                    locked = true;
                    break;
                }
                if (Clock::now() >= deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    // Gives the in-process part back, or the threads of this process would wait for an owner that
    // never got the mutex.
    if (!locked) {
        lock.lock();
        s.Count = 0;
        s.Owner = {};
        s.Released.notify_one();
        return s.Fd < 0 ? TWaitResult::Failed : TWaitResult::Timeout;
    }
    ++FHeld;
    return TWaitResult::Signaled;
}

bool TWinNamedMutex::Release() {
    TState& s = *FState;
    std::lock_guard<std::mutex> lock(s.Lock);
    if (s.Count == 0 || s.Owner != std::this_thread::get_id()) return false;
    if (FHeld > 0) --FHeld;
    if (--s.Count == 0) {
        ::flock(s.Fd, LOCK_UN);
        s.Owner = {};
        s.Released.notify_one();
    }
    return true;
}

TWinNamedEvent::TWinNamedEvent(const std::string& name, bool manualReset, bool initialState) {
    bool created = false;
    FState = Lookup<TState>(name, created);
    // An object that opens an existing event must not disturb its mode or flag.
    if (created) {
        FState->ManualReset = manualReset;
        FState->Signaled = initialState;
    }
}

TWinNamedEvent::~TWinNamedEvent() = default;

const std::string& TWinNamedEvent::Name() const { return FState->Name; }

void TWinNamedEvent::Set() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Signaled = true;
    // A manual-reset event lets all waiters pass, an auto-reset one a single waiter, so waking
    // more would be useless.
    if (FState->ManualReset) FState->Changed.notify_all();
    else FState->Changed.notify_one();
}

void TWinNamedEvent::Reset() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Signaled = false;
}

TWaitResult TWinNamedEvent::Wait(uint32_t timeoutMs) {
    TState& s = *FState;
    std::unique_lock<std::mutex> lock(s.Lock);
    auto set = [&] { return s.Signaled; };
    if (timeoutMs == INFINITE) s.Changed.wait(lock, set);
    else if (!s.Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), set)) return TWaitResult::Timeout;
    // Cleared under the same lock that saw it set, so one Set lets one wait through.
    if (!s.ManualReset) s.Signaled = false;
    return TWaitResult::Signaled;
}

}  // namespace Win
