/*
 * Writes an attachment through a descriptor guarded by TPendingFile, which deletes the file on the
 * way out unless Keep was called. Both entry points create a file, fill it with CopyData, close it
 * and call Keep last, so an exception or a failed write leaves no partial file. Saving adds a
 * rename onto the target, and only that step touches the old file.
 */
#include "MdoAttachFile.h"

#include "MdoStreamCopy.h"
#include "MdoViewsResourceString.h"

#include "MdoDriver.h"
#include "QoTempFiles.h"
#include "RtlException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace R = MdoViewsResourceString;

namespace {

// Closes and, unless kept, deletes a file being written.
class TPendingFile {
public:
    TPendingFile(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}
    ~TPendingFile() {
        if (FFd >= 0) ::close(FFd);
        if (!FKept) ::unlink(FPath.c_str());
    }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    int Fd() const { return FFd; }
    const std::string& Path() const { return FPath; }
    // Call it once. The descriptor is forgotten before closing, so the destructor cannot close a
    // number that has since been given to another file. The result matters because some file
    // systems report a failed write only here.
    bool Close() {
        int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }
    void Keep() { FKept = true; }

private:
    int FFd;
    std::string FPath;
    bool FKept = false;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the data; false for a write failure, EMdoError for data that cannot be read.
bool CopyData(TMdoAttach& attach, int fd) {
    Mapi::IStream* stream = attach.GetStream();
    if (!stream) throw EMdoError(R::SAttachNotReadable);
    // CopyStreamTo gives one result for both kinds of failure; this flag tells a failed write from
    // a failed read.
    bool writeFailed = false;
    bool ok = CopyStreamTo(*stream, [&](const char* data, size_t size) {
        writeFailed = !WriteAll(fd, data, size);
        return !writeFailed;
    });
    if (!ok && !writeFailed) throw EMdoError(R::SAttachNotReadable);
    return ok;
}

mode_t NewFileMode() {
    // The mask can be read only by setting it, so the old one is put back at once. With 022 the
    // result is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void SaveAttachmentFile(TMdoAttach& attach, const std::string& target) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);
    // rename cannot cross file systems, so the new file is made in the target's own folder.
    // mkstemp then replaces the X's in pattern with the name it chose.
    std::string pattern = folder + ".pelmara-save-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw Rtl::EFOpenError(R::SOpenError);
    TPendingFile file(fd, pattern);
    if (!CopyData(attach, file.Fd())) throw Rtl::EFOpenError(R::SOpenError);
    // The saved file gets the mode of the one it replaces, else the usual mode of a new file.
    struct stat old;
    mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
    ::fchmod(file.Fd(), mode);
    // Flushing before the rename keeps a crash from leaving the target's name on data that never
    // reached the disk.
    if (::fsync(file.Fd()) != 0 || !file.Close()) throw Rtl::EFOpenError(R::SOpenError);
    if (::rename(file.Path().c_str(), target.c_str()) != 0) throw Rtl::EFOpenError(R::SOpenError);
    file.Keep();
}

std::string MakeAttachmentTempFile(TMdoAttach& attach) {
    std::string path = MakeTempFileName(attach.Filename, false);
    // Exclusive create: an existing file, or a link planted in its place, is never written.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw EMdoError(R::STempNotMade);
    TPendingFile file(fd, path);
    if (!CopyData(attach, file.Fd()) || !file.Close()) throw EMdoError(R::STempNotMade);
    file.Keep();
    return path;
}
