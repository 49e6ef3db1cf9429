/*
 * Passes SQLite's file and file-system calls on to the wrapped object and hands back its result
 * unchanged. A layer takes the table from PassingMethods, replaces the entries it changes, and
 * gives its own open to PassingVfs. Forwarding depends on two links: Real in each file, which the
 * layer's open has to set, and pAppData in the file system, which PassingVfs sets.
 */
#include "BtrFileShim.h"

namespace Btr {

// Named apart, as the file systems' sources may compile as one unit.
namespace Pass {

// SQLite calls xClose even after a failed xOpen if the outer file has its methods set, so the
// wrapped file may have none here; that counts as closed. The other file methods make no such
// check and need a wrapped file that opened.
int Close(sqlite3_file* f) {
    sqlite3_file* real = RealOf(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return RealOf(f)->pMethods->xRead(RealOf(f), p, n, at); }
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    return RealOf(f)->pMethods->xWrite(RealOf(f), p, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return RealOf(f)->pMethods->xTruncate(RealOf(f), size); }
int Sync(sqlite3_file* f, int flags) { return RealOf(f)->pMethods->xSync(RealOf(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return RealOf(f)->pMethods->xFileSize(RealOf(f), size); }
int Lock(sqlite3_file* f, int level) { return RealOf(f)->pMethods->xLock(RealOf(f), level); }
int Unlock(sqlite3_file* f, int level) { return RealOf(f)->pMethods->xUnlock(RealOf(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg); }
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

// The wrapped file system receives itself as the first argument, not v, since its methods may read
// their own pAppData.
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

}  // namespace Pass

// Entries are positional and must keep the member order of sqlite3_io_methods: Lock and Unlock
// have the same type, so swapping them would still compile. Version 3 lets SQLite use the
// shared-memory and fetch entries, so the wrapped file must have them too.
sqlite3_io_methods PassingMethods() {
    return {3,
            Pass::Close,
            Pass::Read,
            Pass::Write,
            Pass::Truncate,
            Pass::Sync,
            Pass::FileSize,
            Pass::Lock,
            Pass::Unlock,
            Pass::CheckReservedLock,
            Pass::FileControl,
            Pass::SectorSize,
            Pass::DeviceCharacteristics,
            Pass::ShmMap,
            Pass::ShmLock,
            Pass::ShmBarrier,
            Pass::ShmUnmap,
            Pass::Fetch,
            Pass::Unfetch};
}

// The result keeps the pointers real and name, so both must outlive it.
sqlite3_vfs PassingVfs(sqlite3_vfs* real, const char* name, int fileBytes,
                       int (*open)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*)) {
    sqlite3_vfs vfs{};
    // The system-call overrides of version 3 stay with the real file system.
    vfs.iVersion = real->iVersion > 2 ? 2 : real->iVersion;
    vfs.mxPathname = real->mxPathname;
    // SQLite allocates this many bytes per file: with 16 of the layer's own and 120 for the
    // wrapped file, 136.
    vfs.szOsFile = fileBytes + real->szOsFile;
    vfs.zName = name;
    vfs.pAppData = real;
    vfs.xOpen = open;
    vfs.xDelete = Pass::Delete;
    vfs.xAccess = Pass::Access;
    vfs.xFullPathname = Pass::FullPathname;
    vfs.xRandomness = Pass::Randomness;
    vfs.xSleep = Pass::Sleep;
    vfs.xCurrentTime = Pass::CurrentTime;
    vfs.xGetLastError = Pass::LastError;
    // This member exists from version 2 on; below that it stays null.
    if (vfs.iVersion >= 2) vfs.xCurrentTimeInt64 = Pass::CurrentTimeInt64;
    return vfs;
}

}  // namespace Btr
