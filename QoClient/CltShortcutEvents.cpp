/*
 * Runs due shortcut actions on the main thread whenever a named event is signalled. A worker
 * thread waits for the event and posts each round to the main thread's event loop, then sleeps
 * until the round is done or the thread is stopped. The worker and its posted rounds share one
 * state object under its lock, while the session, the observer and the thread object belong to the
 * main thread.
 */
#include "CltShortcutEvents.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "JubGlobal.h"
#include "RtlException.h"
#include "QoRouter.h"
#include "TxnShortcut.h"
#include "WinSync.h"
#include "WinThreads.h"

namespace {

// Shared by the thread and the rounds it hands to the main thread, which may run after Stop.
struct TShortcutEventState {
    std::mutex Lock;
    std::condition_variable Changed;
    // Guarded by Lock:
    bool Terminated = false;
    bool RoundDone = false;
};

struct TShortcutEventThread {
    // A new state for each start: a round left in the queue by a stopped thread still sees its own
    // Terminated after a restart and is dropped.
    std::shared_ptr<TShortcutEventState> State = std::make_shared<TShortcutEventState>();
    Win::TWinNamedEvent Event{ShortcutActionEventName, /*manualReset=*/false, /*initialState=*/false};
    std::thread Thread;
};

// Main thread only:
std::unique_ptr<TShortcutEventThread> gThread;
TQoSession* gSession = nullptr;
TShortcutRoundObserver gObserver = nullptr;

void RunRound(const std::shared_ptr<TShortcutEventState>& state) {
    {
        std::lock_guard guard(state->Lock);
        // Cleared before posting; a true left by the previous round would end the wait below at
        // once.
        state->RoundDone = false;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state] {
            bool terminated;
            {
                std::lock_guard guard(state->Lock);
                terminated = state->Terminated;
            }
            if (!terminated) {
                try {
                    RunDueShortcutActions();
                } catch (const Rtl::EAbort&) {
                    // The silent abort: nothing to report.
                } catch (const std::exception& e) {
                    ExceptionHandler->HandleException(nullptr, e);
                }
                if (gObserver) gObserver();
            }
            std::lock_guard guard(state->Lock);
            state->RoundDone = true;
            state->Changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state->Lock);
    // Terminated ends the wait too, because StopShortcutEventThread blocks the main thread in join
    // and the posted round cannot run meanwhile.
    state->Changed.wait(lock, [&] { return state->RoundDone || state->Terminated; });
}

void Execute(const std::shared_ptr<TShortcutEventState>& state, Win::TWinNamedEvent& event) {
    Win::SetThreadBelowNormal();
    RunRound(state);
    for (;;) {
        event.Wait();
        {
            std::lock_guard guard(state->Lock);
            if (state->Terminated) return;
        }
        RunRound(state);
    }
}

}  // namespace

void StartShortcutEventThread(TQoSession* session) {
    StopShortcutEventThread();
    gSession = session;
    gThread = std::make_unique<TShortcutEventThread>();
    gThread->Thread = std::thread(Execute, gThread->State, std::ref(gThread->Event));
}

void StopShortcutEventThread() {
    if (!gThread) return;
    {
        std::lock_guard guard(gThread->State->Lock);
        gThread->State->Terminated = true;
        gThread->State->Changed.notify_all();
    }
    // Wakes a thread idle in Event.Wait; Terminated is already set, so it leaves instead of
    // running another round.
    gThread->Event.Set();
    gThread->Thread.join();
    gThread.reset();
    gSession = nullptr;
}

void RunDueShortcutActions() {
    if (!gSession) return;
    TTxnShortcutAction txn;
    txn.Run(gSession, /*noDispatch=*/false);
}

void SetShortcutRoundObserver(TShortcutRoundObserver observer) { gObserver = observer; }
