/*
 * Deletes the recorded temporary files that lie directly in the private folder and were not
 * changed after they were created. Each name is checked for its place, then for being a link, then
 * for its times; a name that could not be judged or removed is registered again.
 */
#include "MdoTempCleanup.h"

#include "QoConfiguration.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "WinFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Resolves links and dots so that two spellings of one folder compare equal. A folder that does
// not exist gives an empty string, which IsOwnTempFile refuses.
std::string RealFolder(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return {};
    return Rtl::IncludeTrailingPathDelimiter(buffer);
}

// The name stands directly in the private folder (its folder resolved, the name itself not) and
// is not a link.
bool IsOwnTempFile(const std::string& fileName, const std::string& privateFolder) {
    if (privateFolder.empty() || fileName.empty()) return false;
    size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) return false;
    std::string part = fileName.substr(slash + 1);
    if (part.empty() || part == "." || part == "..") return false;
    return RealFolder(fileName.substr(0, slash + 1)) == privateFolder;
}

Rtl::TDateTime ToDays(const struct statx_timestamp& time) {
    return Rtl::UnixToDateTime(static_cast<int64_t>(time.tv_sec)) + time.tv_nsec / 1e9 / Rtl::kSecsPerDay;
}

// Only Unchanged leads to deletion; Unknown keeps the name for another try, while Gone and Changed
// drop it.
enum class TFileState { Gone, Unchanged, Changed, Unknown };

TFileState Examine(const std::string& fileName) {
    // Opened for reading only if it exists, never through a link.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        struct stat st;
        return ::lstat(fileName.c_str(), &st) != 0 ? TFileState::Gone : TFileState::Unknown;
    }
    struct statx st {};
    int result = ::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME | STATX_TYPE, &st);
    ::close(fd);
    // Not every file system records a creation time; the mask tells whether it was filled in.
    if (result != 0 || !S_ISREG(st.stx_mode) || !(st.stx_mask & STATX_BTIME)) return TFileState::Unknown;
    Rtl::TDateTime written = ToDays(st.stx_mtime);
    Rtl::TDateTime created = ToDays(st.stx_btime);
    // The tolerance covers the time between creating a file and finishing the first write to it.
    return written <= created + kMdoTempUnchangedDays ? TFileState::Unchanged : TFileState::Changed;
}

}  // namespace

void DeleteRecordedTempFiles(TQoConfiguration& configuration) {
    std::vector<std::string> names;
    for (std::string name = configuration.FirstTempFile(); !name.empty(); name = configuration.NextTempFile())
        names.push_back(name);
    std::string privateFolder = RealFolder(Win::PrivateTempFolder());
    std::vector<std::string> again;
    for (const std::string& name : names) {
        if (!IsOwnTempFile(name, privateFolder)) continue;
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        TFileState state = Examine(name);
        // A file whose times cannot be read (locked, not a plain file) is tried again next time.
        if (state == TFileState::Unknown) again.push_back(name);
        if (state != TFileState::Unchanged) continue;
        // If the unlink failed because the file has meanwhile gone, there is nothing left to
        // retry.
        if (::unlink(name.c_str()) != 0 && ::lstat(name.c_str(), &st) == 0) again.push_back(name);
    }
    for (const std::string& name : again) configuration.RegisterTempFile(name);
}
