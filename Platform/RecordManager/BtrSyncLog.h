#pragma once
// The engine's steps that decide what reaches stable storage and in which order, for tests: each
// sync of a journal (with the last record it covers), each new journal renamed into place, each
// sync of a folder, and each file's commit, dependence mark, standalone mark and checkpoint. Off
// unless a test starts it; the engine's sync thread logs as well.

#include <cstdint>
#include <string>
#include <vector>

namespace Btr {

struct TSyncEvent {
    enum TKind {
        JournalSync,     // Name: the journal's folder; Lsn: the last record it covers
        JournalRenamed,  // a new run (Generation) is in place of the old one
        FolderSync,      // Name: the folder
        FileCommit,      // Name: the file; Generation and Lsn: its journal mark after the commit
        FileDependent,   // the file depends on the journal run; Lsn: the record that names it
        FileStandalone,  // the file stands alone
        FileCheckpoint,  // the file's contents are on stable storage in the file itself
    };
    TKind Kind;
    std::string Name;
    std::string Generation;
    uint64_t Lsn = 0;
};

void StartSyncLog();
// Stops logging and returns what was logged, in order.
std::vector<TSyncEvent> StopSyncLog();
bool SyncLogOn();
void LogSync(TSyncEvent::TKind kind, const std::string& name, const std::string& generation = std::string(),
             uint64_t lsn = 0);

}  // namespace Btr
