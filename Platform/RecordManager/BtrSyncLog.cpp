/*
 * Collects sync events in one process-wide list between a start, which empties it, and a stop,
 * which hands it over.
 */
#include "BtrSyncLog.h"

#include <atomic>
#include <mutex>

namespace Btr {

namespace {

std::atomic<bool> gOn{false};
std::mutex gLock;
std::vector<TSyncEvent> gEvents;

}  // namespace

void StartSyncLog() {
    std::lock_guard<std::mutex> guard(gLock);
    gEvents.clear();
    gOn = true;
}

std::vector<TSyncEvent> StopSyncLog() {
    std::lock_guard<std::mutex> guard(gLock);
    gOn = false;
    return std::move(gEvents);
}

bool SyncLogOn() { return gOn; }

void LogSync(TSyncEvent::TKind kind, const std::string& name, const std::string& generation, uint64_t lsn) {
    if (!gOn) return;
    std::lock_guard<std::mutex> guard(gLock);
    // Checked again under the lock, since a stop may have come after the unlocked test.
    if (gOn) gEvents.push_back(TSyncEvent{kind, name, generation, lsn});
}

}  // namespace Btr
