/*
 * Moves a file or folder into a freedesktop trash folder by renaming it. MoveToTrash chooses the
 * home trash when it is on the same device, else a per-user folder at the top of the file's own
 * file system. PrepareTrash makes the two subfolders there, and MoveInto reserves a name with an
 * info file before it renames. Failures come back as false with a text in error.
 */
#include "WinTrash.h"

#include "WinFolders.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// Percent-encodes every byte outside the unreserved set and '/', as trash info files want it.
std::string EncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Two hex digits, high half first: a space (0x20) becomes "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A path that cannot be read answers -1, which serves as a device that matches no real one.
dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : static_cast<dev_t>(-1);
}

// The top folder of the file system that holds the folder.
std::string MountTop(const std::string& folder) {
    std::string top = Rtl::ExcludeTrailingPathDelimiter(folder);
    dev_t device = DeviceOf(folder);
    // Climbs while the parent is on the same device: with a disk mounted at /media/disk,
    // "/media/disk/a/" ends at "/media/disk/". An empty top stands for the root and gives "/".
    while (!top.empty()) {
        std::string parent = Rtl::ExcludeTrailingPathDelimiter(Rtl::ExtractFilePath(top));
        if (DeviceOf(parent.empty() ? "/" : parent) != device) break;
        top = parent;
    }
    return top + "/";
}

// A trash folder with files/ and info/ made (mode 0700); false when it cannot be made.
bool PrepareTrash(const std::string& trash, std::string& error) {
    // The names are appended directly, so trash must end with '/'.
    for (const char* sub : {"files", "info"}) {
        if (!Rtl::ForceDirectories(trash + sub, 0700)) {
            error = "cannot create \"" + trash + sub + "\": " + ErrorText(errno);
            return false;
        }
    }
    return true;
}

// Claims a free name in the trash by creating its info file exclusively, then renames the file.
bool MoveInto(const std::string& trash, const std::string& path, const std::string& originalPath, std::string& error) {
    std::string name = Rtl::ExtractFileName(Rtl::ExcludeTrailingPathDelimiter(path));
    std::string info = "[Trash Info]\nPath=" + EncodePath(originalPath) +
                       "\nDeletionDate=" + Rtl::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", Rtl::Now()) + "\n";
    // The first try keeps the plain name, later ones add a number: "a.txt", "a.txt.2", "a.txt.3".
    for (int number = 1; number < 10000; ++number) {
        std::string candidate = number == 1 ? name : name + "." + std::to_string(number);
        std::string infoName = trash + "info/" + candidate + ".trashinfo";
        // O_EXCL makes creating the file the claim itself, so two processes cannot both get the
        // same name.
        int fd = ::open(infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = "cannot write \"" + infoName + "\": " + ErrorText(errno);
            return false;
        }
        bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
        ::close(fd);
        std::string target = trash + "files/" + candidate;
        // rename would silently replace a file already there, so a target without an info file is
        // looked for first.
        if (written && !Rtl::FileExists(target) && !Rtl::DirectoryExists(target) &&
            ::rename(path.c_str(), target.c_str()) == 0)
            return true;
        // Keeps errno before unlink can change it; a short write sets no errno and is reported as
        // EIO.
        int reason = written ? errno : EIO;
        ::unlink(infoName.c_str());
        // The name is taken in files/ only; its info file is gone again, and the next number is
        // tried.
        if (written && (Rtl::FileExists(target) || Rtl::DirectoryExists(target))) continue;
        error = ErrorText(reason);
        return false;
    }
    error = "no free name in the trash";
    return false;
}

}  // namespace

std::string HomeTrashFolder() { return AppDataFolder() + "Trash/"; }

bool MoveToTrash(const std::string& path, const std::string& originalPath, std::string& error) {
    struct stat st {};
    // lstat looks at a symbolic link itself, since rename moves the link and not what it points
    // to.
    if (::lstat(path.c_str(), &st) != 0) {
        error = ErrorText(errno);
        return false;
    }
    std::string home = HomeTrashFolder();
    std::string homeError;
    // The folder has to exist before its device can be compared; if it cannot be made, the
    // comparison fails and the other trash is used.
    Rtl::ForceDirectories(home);
    // A home trash that cannot be prepared is no error yet: homeError is dropped and the file
    // system's own trash is tried.
    if (DeviceOf(home) == st.st_dev && PrepareTrash(home, homeError)) return MoveInto(home, path, originalPath, error);
    std::string top = MountTop(Rtl::ExtractFilePath(path));
    // For user id 1000 on a disk mounted at /media/disk this is "/media/disk/.Trash-1000/".
    std::string trash = top + ".Trash-" + std::to_string(::getuid()) + "/";
    if (!PrepareTrash(trash, error)) return false;
    return MoveInto(trash, path, originalPath, error);
}

}  // namespace Win
