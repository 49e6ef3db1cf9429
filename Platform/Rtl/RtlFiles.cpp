/*
 * File and path routines over POSIX calls. Queries and simple operations report failure through
 * false or -1, while JoinSafe and the whole-file routines throw EInOutError. Path functions work
 * on the text alone and do not touch the disk.
 */
#include "RtlFiles.h"

#include "RtlException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Rtl {

bool FileExists(const std::string& path) {
    struct stat st {};
    // Anything that is not a folder counts, devices included. stat follows links, so a link to a
    // missing target does not exist here.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// An existing target file is replaced; a move to another file system fails.
bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool ForceDirectories(const std::string& path, unsigned mode) {
    std::string p = ExcludeTrailingPathDelimiter(path);
    if (p.empty() || DirectoryExists(p)) return !p.empty();
    std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(p));
    // Parents are made first: "a/b/c" needs "a/b", which needs "a". A relative name without a
    // slash has no parent and ends the recursion.
    if (!parent.empty() && parent != p && !ForceDirectories(parent, mode)) return false;
    // Another process may create the folder after the check above, so an existing one counts as
    // success.
    return ::mkdir(p.c_str(), mode) == 0 || (errno == EEXIST && DirectoryExists(p));
}

int64_t FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string ExtractFileName(std::string_view path) {
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
    std::string name = ExtractFileName(path);
    // Only the name is searched, so a dot in a folder name is not taken for an extension.
    // ".profile" is all extension.
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::string p(path);
    std::string oldExt = ExtractFileExt(p);
    // The new extension must bring its own dot. A path without an extension just gets it appended.
    return p.substr(0, p.size() - oldExt.size()) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string p(path);
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    // A lone "/" is kept, as stripping it would turn the root into an empty path.
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be refused as
    // control characters.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

std::string JoinSafe(std::string_view folder, std::string_view name) {
    if (!IsSafeFileName(name)) throw EInOutError("Invalid file name \"" + std::string(name) + "\"");
    return IncludeTrailingPathDelimiter(folder) + std::string(name);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EInOutError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void WriteFileAtomic(const std::string& path, std::string_view contents) {
    // The temporary file lies in the target's folder, so the rename stays on one file system and
    // swaps the file in one step. The process id keeps two processes from sharing it.
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    // The rename carries this mode over, so the finished file is open to its owner only.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw EInOutError("Cannot create file \"" + temp + "\". " + std::strerror(errno));
    const char* p = contents.data();
    size_t left = contents.size();
    bool ok = true;
    while (left > 0) {
        // write may take only part of the data, so the loop continues from where it stopped; an
        // interrupted call is repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data is flushed before the rename puts it under the final name. ok stands last so that
    // fsync and close run even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first, as unlink may overwrite errno.
        int err = errno;
        ::unlink(temp.c_str());
        throw EInOutError("Cannot write file \"" + path + "\". " + std::strerror(err));
    }
}

TStringList ReadFileLines(const std::string& path) {
    std::string text = ReadFileText(path);
    TStringList lines;
    size_t start = 0;
    // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b". Blank lines in between
    // are kept, and an empty file gives no lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string ProgramFileName() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "pelmara";
    // readlink adds no closing zero, so the length must come from n.
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace Rtl
