#pragma once
// Reads of a table file ahead of SQLite, through an SQLite file system of our own that sits
// between the file system of the disk faults and the operating system's.
//
// 1. A walk over many records (a phrase's candidates, a pass over a folder) asks for pages one
//    at a time, each a system call, though they lie close together in the file. Where a page the
//    file does not hold follows shortly after the last one read from the disk, one read takes the
//    window of pages from there on, and the pages that follow come from it.
// 2. Only the main file is read ahead, never its write-ahead log. The connection holds the file
//    alone (its locks stay for the session), so nothing but its own writes change it: a write or
//    a truncation that touches the window drops it.
// 3. A read ahead that fails or would run past the end of the file is not an answer: the page is
//    read alone, so that a failure is the failure of that page's read, as without the window.

#include <sqlite3.h>

namespace Btr {

// The file system, registered at the first call; it is not the default one.
sqlite3_vfs* ReadAheadVfs();

}  // namespace Btr
