#include "BtrDiskFaults.h"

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
    sqlite3_file Base;
    sqlite3_file* Real;
    const char* Name;  // SQLite keeps it valid until the file closes; null for temporary files
};

sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<TFaultFile*>(f)->Real; }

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
    if (++gFailSeen != gFailNth) return false;
    gFailHappened = true;
    return true;
}

bool FailsNow(sqlite3_file* f, TBtrDiskOp op) { return FailsNow(reinterpret_cast<TFaultFile*>(f)->Name, op); }

int Close(sqlite3_file* f) {
    sqlite3_file* real = RealOf(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    if (FailsNow(f, TBtrDiskOp::Read)) return SQLITE_IOERR_READ;
    return RealOf(f)->pMethods->xRead(RealOf(f), p, n, at);
}
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    if (const char* name = reinterpret_cast<TFaultFile*>(f)->Name; gWriteHookSet && name) RunWriteHook(BaseName(name));
    if (Full(f)) return SQLITE_FULL;
    if (FailsNow(f, TBtrDiskOp::Write)) return SQLITE_IOERR_WRITE;
    return RealOf(f)->pMethods->xWrite(RealOf(f), p, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return RealOf(f)->pMethods->xTruncate(RealOf(f), size); }
int Sync(sqlite3_file* f, int flags) {
    if (FailsNow(f, TBtrDiskOp::Sync)) return SQLITE_IOERR_FSYNC;
    return RealOf(f)->pMethods->xSync(RealOf(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return RealOf(f)->pMethods->xFileSize(RealOf(f), size); }
int Lock(sqlite3_file* f, int level) { return RealOf(f)->pMethods->xLock(RealOf(f), level); }
int Unlock(sqlite3_file* f, int level) { return RealOf(f)->pMethods->xUnlock(RealOf(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) {
    // Growing a file ahead of its writes needs space as well.
    if (op == SQLITE_FCNTL_SIZE_HINT && Full(f)) return SQLITE_FULL;
    return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f)); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return RealOf(f)->pMethods->xShmMap(RealOf(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return RealOf(f)->pMethods->xShmLock(RealOf(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { RealOf(f)->pMethods->xShmBarrier(RealOf(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return RealOf(f)->pMethods->xShmUnmap(RealOf(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return RealOf(f)->pMethods->xFetch(RealOf(f), at, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return RealOf(f)->pMethods->xUnfetch(RealOf(f), at, p); }

const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

sqlite3_vfs gVfs;

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    auto* file = reinterpret_cast<TFaultFile*>(f);
    file->Real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->Base.pMethods = nullptr;
    file->Name = name;
    if (FailsNow(name, TBtrDiskOp::Open)) return SQLITE_CANTOPEN;
    int rc = real->xOpen(real, name, file->Real, flags, outFlags);
    if (file->Real->pMethods) file->Base.pMethods = &kMethods;
    return rc;
}

sqlite3_vfs* RealVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
int Delete(sqlite3_vfs* v, const char* name, int syncDir) { return RealVfs(v)->xDelete(RealVfs(v), name, syncDir); }
int Access(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return RealVfs(v)->xAccess(RealVfs(v), name, flags, out);
}
int FullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return RealVfs(v)->xFullPathname(RealVfs(v), name, n, out);
}
int Randomness(sqlite3_vfs* v, int n, char* out) { return RealVfs(v)->xRandomness(RealVfs(v), n, out); }
int Sleep(sqlite3_vfs* v, int micros) { return RealVfs(v)->xSleep(RealVfs(v), micros); }
int CurrentTime(sqlite3_vfs* v, double* out) { return RealVfs(v)->xCurrentTime(RealVfs(v), out); }
int LastError(sqlite3_vfs* v, int n, char* out) { return RealVfs(v)->xGetLastError(RealVfs(v), n, out); }
int CurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) { return RealVfs(v)->xCurrentTimeInt64(RealVfs(v), out); }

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
    gWriteHookSet = bool(hook);
    gWriteHook = std::move(hook);
}

const char* FaultVfsName() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        gVfs = sqlite3_vfs{};
        gVfs.iVersion = real->iVersion;
        if (gVfs.iVersion > 3) gVfs.iVersion = 3;
        gVfs.mxPathname = real->mxPathname;
        gVfs.szOsFile = int(sizeof(TFaultFile)) + real->szOsFile;
        gVfs.zName = "pelbtr";
        gVfs.pNext = nullptr;
        gVfs.pAppData = real;
        gVfs.xOpen = Open;
        gVfs.xDelete = Delete;
        gVfs.xAccess = Access;
        gVfs.xFullPathname = FullPathname;
        gVfs.xDlOpen = nullptr;
        gVfs.xDlError = nullptr;
        gVfs.xDlSym = nullptr;
        gVfs.xDlClose = nullptr;
        gVfs.xRandomness = Randomness;
        gVfs.xSleep = Sleep;
        gVfs.xCurrentTime = CurrentTime;
        gVfs.xGetLastError = LastError;
        if (gVfs.iVersion >= 2) gVfs.xCurrentTimeInt64 = CurrentTimeInt64;
        if (gVfs.iVersion >= 3) {
            gVfs.xSetSystemCall = nullptr;
            gVfs.xGetSystemCall = nullptr;
            gVfs.xNextSystemCall = nullptr;
        }
        sqlite3_vfs_register(&gVfs, 0);
    });
    return gVfs.zName;
}

}  // namespace Btr
