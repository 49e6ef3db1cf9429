#include "BtrReadAhead.h"

#include "BtrFileShim.h"

#include <cstring>
#include <mutex>
#include <new>

namespace Btr {

// Named apart, as the file systems' sources may compile as one unit.
namespace Ahead {

// 16 pages of 4 KB: a system call's fixed cost spread over a run of pages, a small buffer per file.
constexpr sqlite3_int64 kWindow = 64 * 1024;
// A page read from the disk no further than this after the last one starts a window.
constexpr sqlite3_int64 kNear = 2 * kWindow;

struct TAhead {
    char Data[kWindow];
    sqlite3_int64 At = 0;
    sqlite3_int64 Length = 0;  // 0: no window
};

struct TAheadFile {
    TBtrShimFile Shim;
    bool Main;
    sqlite3_int64 Size;      // kept from the open on, through the file's own writes (2)
    sqlite3_int64 LastRead;  // where the last read from the disk started; -1: none yet
    TAhead* Ahead;           // allocated at the first window
};

TAheadFile* Of(sqlite3_file* f) { return reinterpret_cast<TAheadFile*>(f); }

void Drop(TAheadFile* file, sqlite3_int64 at, sqlite3_int64 n) {
    TAhead* a = file->Ahead;
    if (a && a->Length > 0 && at < a->At + a->Length && at + n > a->At) a->Length = 0;
}

bool Near(const TAheadFile* file, sqlite3_int64 at) {
    return file->LastRead >= 0 && at > file->LastRead && at - file->LastRead <= kNear;
}

int Close(sqlite3_file* f) {
    delete Of(f)->Ahead;
    Of(f)->Ahead = nullptr;
    sqlite3_file* real = RealOf(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    TAheadFile* file = Of(f);
    sqlite3_file* real = RealOf(f);
    if (!file->Main) return real->pMethods->xRead(real, p, n, at);
    TAhead* a = file->Ahead;
    if (a && a->Length > 0 && at >= a->At && at + n <= a->At + a->Length) {
        std::memcpy(p, a->Data + (at - a->At), size_t(n));
        return SQLITE_OK;
    }
    const bool ahead = Near(file, at) && at + kWindow <= file->Size && n <= kWindow;
    file->LastRead = at;
    if (ahead) {
        if (!a) a = file->Ahead = new (std::nothrow) TAhead;
        if (a && real->pMethods->xRead(real, a->Data, int(kWindow), at) == SQLITE_OK) {
            a->At = at;
            a->Length = kWindow;
            std::memcpy(p, a->Data, size_t(n));
            return SQLITE_OK;
        }
        if (a) a->Length = 0;
    }
    return real->pMethods->xRead(real, p, n, at);
}

int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    TAheadFile* file = Of(f);
    Drop(file, at, n);
    const int rc = RealOf(f)->pMethods->xWrite(RealOf(f), p, n, at);
    if (at + n > file->Size) file->Size = at + n;  // a failed write may still have grown it
    return rc;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    TAheadFile* file = Of(f);
    if (file->Ahead) file->Ahead->Length = 0;
    const int rc = RealOf(f)->pMethods->xTruncate(RealOf(f), size);
    sqlite3_int64 now = 0;
    file->Size = RealOf(f)->pMethods->xFileSize(RealOf(f), &now) == SQLITE_OK ? now : 0;
    return rc;
}

// Pages are never mapped (the files' mmap_size stays 0), so the window cannot go stale beside a map.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

sqlite3_io_methods gMethods;
sqlite3_vfs gVfs;

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    sqlite3_vfs* real = RealVfs(vfs);
    TAheadFile* file = Of(f);
    file->Shim.Base.pMethods = nullptr;
    file->Shim.Real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->Main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    file->Size = 0;
    file->LastRead = -1;
    file->Ahead = nullptr;
    sqlite3_file* opened = file->Shim.Real;
    const int rc = real->xOpen(real, name, opened, flags, outFlags);
    if (!opened->pMethods) return rc;
    file->Shim.Base.pMethods = &gMethods;
    sqlite3_int64 size = 0;
    // Without its size the file is never read ahead.
    if (file->Main && opened->pMethods->xFileSize(opened, &size) == SQLITE_OK) file->Size = size;
    return rc;
}

}  // namespace Ahead

sqlite3_vfs* ReadAheadVfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_io_methods& m = Ahead::gMethods;
        m = PassingMethods();
        m.xClose = Ahead::Close;
        m.xRead = Ahead::Read;
        m.xWrite = Ahead::Write;
        m.xTruncate = Ahead::Truncate;
        m.xFetch = Ahead::Fetch;
        m.xUnfetch = Ahead::Unfetch;
        Ahead::gVfs =
            PassingVfs(sqlite3_vfs_find(nullptr), "pelbtr-ahead", int(sizeof(Ahead::TAheadFile)), Ahead::Open);
        sqlite3_vfs_register(&Ahead::gVfs, 0);
    });
    return &Ahead::gVfs;
}

}  // namespace Btr
