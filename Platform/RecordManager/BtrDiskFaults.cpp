/*
 * Puts an SQLite file system named "pelbtr" above the read-ahead one and lets tests make chosen
 * operations fail. SQLite calls Open, Read, Write, Sync and FileControl here; each looks at the
 * fault state first and then passes the call to the real file behind ours. The functions outside
 * the unnamed namespace set that state from another thread if need be, so it sits in atomics or
 * under a mutex. The flags and hooks for the journal are merely kept here: the code that writes
 * the journal has to ask for them. FaultVfsName registers the file system on its first call.
 */
#include "BtrDiskFaults.h"

#include "BtrFileShim.h"
#include "BtrReadAhead.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace Btr {

namespace {

std::atomic<bool> gDiskFull{false};
std::atomic<bool> gJournalSyncFails{false};
// A file whose writes fail; gFullFileSet spares the lock while none is named.
std::atomic<bool> gFullFileSet{false};
std::mutex gFullFileLock;
std::string gFullFile;
// The one failure FailOnce arms; gFailSet spares the lock while none is.
std::atomic<bool> gFailSet{false};
std::mutex gFailLock;
std::string gFailFile;
TBtrDiskOp gFailOp = TBtrDiskOp::Open;
unsigned gFailNth = 0;
unsigned gFailSeen = 0;
bool gFailHappened = false;
std::mutex gHookLock;
std::function<void()> gJournalSyncHook;
std::function<void(TBtrCheckpointStep)> gCheckpointStepHook;
// gWriteHookSet spares the lock while no hook is set.
std::atomic<bool> gWriteHookSet{false};
std::function<void(const std::string&)> gWriteHook;

// A file of the wrapping file system: our methods, then the real file that does the work.
struct TFaultFile {
    // Must stay the first member: SQLite hands back the sqlite3_file pointer it was given, and the
    // methods cast it to this struct.
    TBtrShimFile Shim;
    const char* Name;  // SQLite keeps it valid until the file closes; null for temporary files
};

// "/data/a.btr-wal" gives "a.btr-wal", and a path without a slash comes back whole, so tests name
// files without their directory.
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool Full(sqlite3_file* f) {
    if (gDiskFull) return true;
    if (!gFullFileSet) return false;
    const char* name = reinterpret_cast<TFaultFile*>(f)->Name;
    if (!name) return false;
    std::lock_guard<std::mutex> guard(gFullFileLock);
    return gFullFile == BaseName(name);
}

void RunWriteHook(const std::string& name) {
    // The hook is copied under the lock and called after it is let go, so it may block or set
    // another hook without a deadlock.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(gHookLock);
        hook = gWriteHook;
    }
    if (hook) hook(name);
}

// Counts an operation of the armed file and kind; true for the one that fails.
bool FailsNow(const char* name, TBtrDiskOp op) {
    if (!gFailSet || !name) return false;
    std::lock_guard<std::mutex> guard(gFailLock);
    if (op != gFailOp || gFailFile != BaseName(name)) return false;
    // With nth 3 the first two matches raise the count to 1 and 2, the third fails, and the fourth
    // makes it 4, so the failure does not repeat. With nth 0 the first match already gives 1, so
    // nothing fails.
    if (++gFailSeen != gFailNth) return false;
    gFailHappened = true;
    return true;
}

bool FailsNow(sqlite3_file* f, TBtrDiskOp op) { return FailsNow(reinterpret_cast<TFaultFile*>(f)->Name, op); }

int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    if (FailsNow(f, TBtrDiskOp::Read)) return SQLITE_IOERR_READ;
    return RealOf(f)->pMethods->xRead(RealOf(f), p, n, at);
}
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    // The hook runs before the faults are looked at, so one that sets a fault makes this very
    // write fail.
    if (const char* name = reinterpret_cast<TFaultFile*>(f)->Name; gWriteHookSet && name) RunWriteHook(BaseName(name));
    // A write refused for a full disk does not count towards the nth write of FailOnce.
    if (Full(f)) return SQLITE_FULL;
    if (FailsNow(f, TBtrDiskOp::Write)) return SQLITE_IOERR_WRITE;
    return RealOf(f)->pMethods->xWrite(RealOf(f), p, n, at);
}
int Sync(sqlite3_file* f, int flags) {
    if (FailsNow(f, TBtrDiskOp::Sync)) return SQLITE_IOERR_FSYNC;
    return RealOf(f)->pMethods->xSync(RealOf(f), flags);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    // Growing a file ahead of its writes needs space as well.
    if (op == SQLITE_FCNTL_SIZE_HINT && Full(f)) return SQLITE_FULL;
    return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg);
}
sqlite3_io_methods gMethods;
sqlite3_vfs gVfs;

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    sqlite3_vfs* real = RealVfs(vfs);
    auto* file = reinterpret_cast<TFaultFile*>(f);
    // The real file lies right behind ours in the block SQLite allocates, so the size given to
    // PassingVfs has to cover this struct.
    file->Shim.Real = reinterpret_cast<sqlite3_file*>(file + 1);
    // SQLite closes a file after a failed open only if its methods are set; null here means that a
    // simulated open failure is not followed by a close.
    file->Shim.Base.pMethods = nullptr;
    file->Name = name;
    if (FailsNow(name, TBtrDiskOp::Open)) return SQLITE_CANTOPEN;
    int rc = real->xOpen(real, name, file->Shim.Real, flags, outFlags);
    // Follows the real file even when rc is an error: if it set its methods it expects a close,
    // which reaches it through ours.
    if (file->Shim.Real->pMethods) file->Shim.Base.pMethods = &gMethods;
    return rc;
}

}  // namespace

void SimulateDiskFull(bool full) { gDiskFull = full; }

bool DiskFullSimulated() { return gDiskFull; }

void SimulateDiskFullFor(const std::string& fileName) {
    std::lock_guard<std::mutex> guard(gFullFileLock);
    gFullFile = fileName;
    gFullFileSet = !fileName.empty();
}

void FailOnce(const std::string& fileName, TBtrDiskOp op, unsigned nth) {
    std::lock_guard<std::mutex> guard(gFailLock);
    gFailFile = fileName;
    gFailOp = op;
    gFailNth = nth;
    gFailSeen = 0;
    gFailHappened = false;
    gFailSet = !fileName.empty();
}

bool FailureHappened() {
    std::lock_guard<std::mutex> guard(gFailLock);
    return gFailHappened;
}

void SimulateJournalSyncFailure(bool failing) { gJournalSyncFails = failing; }

bool JournalSyncFailureSimulated() { return gJournalSyncFails; }

void SetJournalSyncHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gJournalSyncHook = std::move(hook);
}

void RunJournalSyncHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(gHookLock);
        hook = gJournalSyncHook;
    }
    if (hook) hook();
}

void SetCheckpointStepHook(std::function<void(TBtrCheckpointStep)> hook) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gCheckpointStepHook = std::move(hook);
}

void RunCheckpointStepHook(TBtrCheckpointStep step) {
    std::function<void(TBtrCheckpointStep)> hook;
    {
        std::lock_guard<std::mutex> guard(gHookLock);
        hook = gCheckpointStepHook;
    }
    if (hook) hook(step);
}

void SetWriteHook(std::function<void(const std::string& fileName)> hook) {
    std::lock_guard<std::mutex> guard(gHookLock);
    // Read before the move on the next line, which leaves the hook in an unspecified state.
    gWriteHookSet = bool(hook);
    gWriteHook = std::move(hook);
}

const char* FaultVfsName() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Starts from methods that pass calls on and replaces just the four that can fail.
        gMethods = PassingMethods();
        gMethods.xRead = Read;
        gMethods.xWrite = Write;
        gMethods.xSync = Sync;
        gMethods.xFileControl = FileControl;
        // The faults stand above the reads ahead, so that they meet the reads SQLite asks for.
        gVfs = PassingVfs(ReadAheadVfs(), "pelbtr", int(sizeof(TFaultFile)), Open);
        // The 0 keeps this from becoming SQLite's default file system. SQLite keeps the pointer,
        // which is why gVfs is static.
        sqlite3_vfs_register(&gVfs, 0);
    });
    return gVfs.zName;
}

}  // namespace Btr
