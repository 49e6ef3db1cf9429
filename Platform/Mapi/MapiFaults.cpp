/*
 * Keeps one process-wide list of armed faults and one call log, both behind GLock, and answers a
 * reported call with the result to inject. Enter walks the faults in the order they were armed, so
 * the earliest match that is ready wins. Every change to the faults or the logging switch ends in
 * UpdateActive under the lock, because Enter looks at GActive alone to decide whether to lock.
 */
#include "MapiFaults.h"

#include <atomic>
#include <mutex>

namespace Mapi {

namespace {

struct TFault {
    std::string Method;
    const void* Object;
    HRESULT Result;
    bool Once;
    // Matching calls still to let through, counted down in place by Enter.
    ULONG Skip;
};

std::mutex GLock;
std::vector<TFault> GFaults;
std::vector<TMapiCall> GLog;
bool GLogging = false;
// Lets calls pass without the lock while nothing is armed.
std::atomic<bool> GActive{false};

void UpdateActive() { GActive = GLogging || !GFaults.empty(); }

void AddFault(std::string_view method, HRESULT result, const void* object, bool once, ULONG skip) {
    std::lock_guard lock(GLock);
    GFaults.push_back(TFault{std::string(method), object, result, once, skip});
    UpdateActive();
}

}  // namespace

void TMapiFaults::FailNext(std::string_view method, HRESULT result, const void* object) {
    AddFault(method, result, object, true, 0);
}

void TMapiFaults::FailEvery(std::string_view method, HRESULT result, const void* object) {
    AddFault(method, result, object, false, 0);
}

void TMapiFaults::FailAfter(std::string_view method, ULONG skip, HRESULT result, const void* object) {
    AddFault(method, result, object, false, skip);
}

void TMapiFaults::ClearFaults() {
    std::lock_guard lock(GLock);
    GFaults.clear();
    UpdateActive();
}

void TMapiFaults::StartLog() {
    std::lock_guard lock(GLock);
    GLogging = true;
    UpdateActive();
}

void TMapiFaults::StopLog() {
    std::lock_guard lock(GLock);
    GLogging = false;
    UpdateActive();
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<TMapiCall> TMapiFaults::CallLog() {
    std::lock_guard lock(GLock);
    return GLog;
}

std::vector<TMapiCall> TMapiFaults::CallsOf(std::string_view method) {
    std::lock_guard lock(GLock);
    std::vector<TMapiCall> result;
    for (const TMapiCall& call : GLog)
        if (call.Method == method) result.push_back(call);
    return result;
}

void TMapiFaults::ClearLog() {
    std::lock_guard lock(GLock);
    GLog.clear();
}

void TMapiFaults::Reset() {
    std::lock_guard lock(GLock);
    GFaults.clear();
    GLog.clear();
    GLogging = false;
    UpdateActive();
}

HRESULT TMapiFaults::Enter(const void* object, const char* method, ULONG flags, std::string_view detail) {
    if (!GActive.load(std::memory_order_relaxed)) return S_OK;
    std::lock_guard lock(GLock);
    HRESULT result = S_OK;
    for (size_t i = 0; i < GFaults.size(); ++i) {
        TFault& fault = GFaults[i];
        if (fault.Method != method || (fault.Object && fault.Object != object)) continue;
        // A fault that is still counting does not end the search, so a later fault can fail the
        // same call. With a skip of 2, two matching calls take it to 1 and 0, and the third is
        // failed.
        if (fault.Skip > 0) {
            --fault.Skip;
            continue;
        }
        result = fault.Result;
        // Erasing invalidates `fault`, so the result is taken first and the loop ends here.
        if (fault.Once) GFaults.erase(GFaults.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    if (GLogging) GLog.push_back(TMapiCall{method, object, flags, std::string(detail), result});
    UpdateActive();
    return result;
}

}  // namespace Mapi
