#include "WinSharedFile.h"

#include "RtlException.h"
#include "RtlFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace Win {

namespace {

[[noreturn]] void RaiseIo(const std::string& what, const std::string& path) {
    throw Rtl::EInOutError(what + " \"" + path + "\". " + std::strerror(errno));
}

// Exclusive lock on the file's own lock file for the life of the object. The lock file is not
// the folder: a catalog folder is held by the record-manager engine while the catalog is open,
// and its settings file must still be written then. flock locks of separate opens exclude each
// other within one process too. The wait is bounded, so a writer that never lets go is reported
// instead of hanging its callers.
class TFileLock {
public:
    TFileLock(const std::string& lockName, std::chrono::milliseconds timeout) {
        FFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (FFd < 0) RaiseIo("Cannot open lock file", lockName);
        const auto until = std::chrono::steady_clock::now() + timeout;
        auto pause = std::chrono::milliseconds(1);
        while (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
                ::close(FFd);
                errno = err == EWOULDBLOCK ? ETIMEDOUT : err;
                RaiseIo("Cannot lock file", lockName);
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
    ~TFileLock() { ::close(FFd); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int FFd = -1;
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool TWinSharedFile::TStamp::operator==(const TStamp& other) const {
    if (Exists != other.Exists) return false;
    if (!Exists) return true;
    return Device == other.Device && Inode == other.Inode && Size == other.Size && SameTime(Modified, other.Modified) &&
           SameTime(Changed, other.Changed);
}

TWinSharedFile::TWinSharedFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TWinSharedFile::LockFileName() const { return FFileName + LockSuffix; }

TWinSharedFile::TStamp TWinSharedFile::StampOf(const struct stat& st) {
    TStamp stamp;
    stamp.Exists = true;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.Modified = st.st_mtim;
    stamp.Changed = st.st_ctim;
    return stamp;
}

bool TWinSharedFile::Changed() const {
    if (!FKnown) return true;
    struct stat st {};
    TStamp now;
    if (::stat(FFileName.c_str(), &st) == 0) now = StampOf(st);
    return !(now == FStamp);
}

std::string TWinSharedFile::ReadStamped(TStamp& stamp) const {
    // Stamp and text come from one open file, so a later replacement is always seen as a change.
    int fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            stamp = TStamp{};
            return std::string();
        }
        RaiseIo("Cannot open file", FFileName);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        RaiseIo("Cannot read file", FFileName);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            errno = err;
            RaiseIo("Cannot read file", FFileName);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    stamp = StampOf(st);
    return text;
}

std::string TWinSharedFile::Read() {
    TStamp stamp;
    std::string text = ReadStamped(stamp);
    FStamp = stamp;
    FKnown = true;
    return text;
}

void TWinSharedFile::Update(const std::function<std::optional<std::string>(const std::string&)>& update) {
    TFileLock lock(LockFileName(), FLockTimeout);
    TStamp stamp;
    std::string text = ReadStamped(stamp);
    std::optional<std::string> replacement = update(text);
    if (!replacement) {
        FStamp = stamp;
        FKnown = true;
        return;
    }
    FKnown = false;
    Rtl::WriteFileAtomic(FFileName, *replacement);
    struct stat st {};
    if (::stat(FFileName.c_str(), &st) == 0) {
        FStamp = StampOf(st);
        FKnown = true;
    }
}

}  // namespace Win
