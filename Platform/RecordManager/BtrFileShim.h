#pragma once
// The common part of the engine's SQLite file systems that wrap another one (the disk faults, the
// reads ahead): each file is our methods first, then the wrapped file, and every method a layer
// does not change passes the call on to the wrapped file or file system.

#include <sqlite3.h>

namespace Btr {

// The first member of each layer's file.
struct TBtrShimFile {
    sqlite3_file Base;
    sqlite3_file* Real;
};

inline sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<TBtrShimFile*>(f)->Real; }
inline sqlite3_vfs* RealVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Methods that all pass the call on; a layer replaces those it changes.
sqlite3_io_methods PassingMethods();
// A file system over real whose files take fileBytes of their own before the wrapped file, opened by
// open; every other call passes on. Registered by the caller.
sqlite3_vfs PassingVfs(sqlite3_vfs* real, const char* name, int fileBytes,
                       int (*open)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*));

}  // namespace Btr
