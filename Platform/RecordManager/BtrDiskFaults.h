#pragma once
// A full disk on demand, for tests: while it is set, every write of the engine's files (table
// files through an SQLite file system of our own, and the journal) fails as a full disk fails.
// Reads go on as always.

#include <functional>

namespace Btr {

void SimulateDiskFull(bool full);
bool DiskFullSimulated();
// Called on the engine's thread just before it syncs the journal without the engine's lock, so
// that a test can hold the sync there; empty: nothing is called.
void SetJournalSyncHook(std::function<void()> hook);
void RunJournalSyncHook();
// The name of the SQLite file system that table files are opened through.
const char* FaultVfsName();

}  // namespace Btr
