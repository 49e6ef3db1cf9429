#pragma once
// File and path routines of the runtime (POSIX paths, '/' separators).

#include "RtlText.h"

#include <string>
#include <string_view>

namespace Rtl {

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// false when the file could not be deleted (a missing file counts as not deleted).
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Creates the folder and its parents; false on failure.
bool ForceDirectories(const std::string& path, unsigned mode = 0755);
// -1 when the file does not exist.
int64_t FileSize(const std::string& path);

std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // with the trailing separator
std::string ExtractFileExt(std::string_view path);   // with the dot
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// True when a name from outside input is safe to join under a folder: not empty, no '/', '\',
// control characters, and not "." or "..".
bool IsSafeFileName(std::string_view name);
// Joins a checked name under a folder; EInOutError when the name is not safe.
std::string JoinSafe(std::string_view folder, std::string_view name);

// Whole-file reads and writes; EInOutError on failure. WriteFileAtomic writes a temporary file and renames it.
std::string ReadFileText(const std::string& path);
void WriteFileAtomic(const std::string& path, std::string_view contents);
// Lines of a text file (CR LF or LF ends); EInOutError when it cannot be read.
TStringList ReadFileLines(const std::string& path);

// Full path of the running program.
std::string ProgramFileName();

}  // namespace Rtl
