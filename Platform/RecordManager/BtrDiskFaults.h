#pragma once
// A full disk on demand, for tests: while it is set, every write of the engine's files (table
// files through an SQLite file system of our own, and the journal) fails as a full disk fails.
// Reads go on as always.

#include <functional>
#include <string>

namespace Btr {

void SimulateDiskFull(bool full);
bool DiskFullSimulated();
// While a name is set, writes into the one table file of that name fail as a full disk does (a
// file's write-ahead log is the file "<name>-wal"); empty: no file.
void SimulateDiskFullFor(const std::string& fileName);
// While set, every sync of the journal fails as an I/O error does.
void SimulateJournalSyncFailure(bool failing);
bool JournalSyncFailureSimulated();
// Called on the engine's thread just before it syncs the journal without the engine's lock, so
// that a test can hold the sync there; empty: nothing is called.
void SetJournalSyncHook(std::function<void()> hook);
void RunJournalSyncHook();
// Where the engine's thread stands in a checkpoint's wait for the disk, in order.
enum class TBtrCheckpointStep {
    SyncJournal,   // before the journal's sync
    StartRun,      // before the journal starts its next run
    RunStarted,    // the older run is kept beside the new one, which names every file
    SyncLogs,      // the files depend on the new run; before their logs' sync
    SyncFiles,     // the logs are in the files; commits go on; before the files' sync
    DropOlder,     // the files are on the disk; before the older run goes
    OlderDropped,  // before the run's end
};
// Called at each of those steps on the engine's thread, without the engine's lock, so that a test
// can hold the checkpoint or end the process there; empty: nothing is called.
void SetCheckpointStepHook(std::function<void(TBtrCheckpointStep)> hook);
void RunCheckpointStepHook(TBtrCheckpointStep step);
// One failure on demand, for tests: the nth open, read, write or sync, counted from this call, of
// the table file of that name (a file's write-ahead log is the file "<name>-wal") fails once, as an
// I/O error does; nth 0 or an empty name: none. Each call starts the counts again.
enum class TBtrDiskOp { Open, Read, Write, Sync };
void FailOnce(const std::string& fileName, TBtrDiskOp op, unsigned nth);
// Whether the failure FailOnce armed last has happened.
bool FailureHappened();
// Called before each write of a table file or of its log, with the file's name, on the thread
// that writes; empty: nothing is called.
void SetWriteHook(std::function<void(const std::string& fileName)> hook);
// The name of the SQLite file system that table files are opened through.
const char* FaultVfsName();

}  // namespace Btr
