/*
 * Appends text lines to a log file and moves the file to a backup name on closing once it has
 * grown too large. The constructor takes the optional mutex, then the file and its lock; Close
 * gives them up and does the rotation in between. The public write methods build on one another
 * down to Write, which passes the bytes to the system. LoadLines needs no open log and takes
 * neither lock.
 */
#include "JubLog.h"

#include "JubExceptions.h"
#include "JubResourceString.h"

#include "RtlFiles.h"
#include "RtlFormat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TJubLog::TJubLog(const std::string& fileName, const std::string& backupFileName, int64_t maxSize,
                 const std::string& mutexName)
    : FFileName(fileName), FBackupFileName(backupFileName), FMaxSize(maxSize) {
    // The wait comes before the first look at the file, so a holder of the same mutex cannot
    // rotate the log between the existence test and the open below.
    if (!mutexName.empty()) {
        FMutex = std::make_unique<Win::TWinNamedMutex>(mutexName);
        FMutex->Wait();
    }
    // The destructor does not run for a constructor that throws, so the descriptor is closed here
    // by hand. errno is saved first because the calls that follow may change it.
    auto fail = [&](bool creating) {
        int err = errno;
        if (FFile >= 0) ::close(FFile);
        FFile = -1;
        if (FMutex) FMutex->Release();
        FMutex.reset();
        std::string reason = std::strerror(err);
        if (creating) throw Rtl::EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
        throw Rtl::EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    };
    if (!Rtl::FileExists(fileName)) {
        // A log names the user's folders and messages: it is the user's alone.
        int created = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (created < 0) fail(true);
        ::close(created);
    }
    FFile = ::open(fileName.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (FFile < 0) fail(false);
    // Other writers are denied while this log is open; readers are not.
    if (::flock(FFile, LOCK_EX | LOCK_NB) != 0) {
        // fail builds its message from errno, so a refused lock is reported as a busy file.
        errno = EBUSY;
        fail(false);
    }
}

TJubLog::~TJubLog() {
    try {
        Close();
    } catch (...) {
        // A destructor never raises; Close() reports to callers that call it themselves.
    }
}

void TJubLog::Close() {
    // A second call does nothing, which lets the destructor follow an explicit Close.
    if (FFile < 0 && !FMutex) return;
    bool renameFailed = false;
    if (FFile >= 0) {
        off_t length = ::lseek(FFile, 0, SEEK_END);
        ::close(FFile);
        FFile = -1;
        // A limit of 1000 keeps a log of 1000 bytes and moves one of 1001; a limit of 0 or less
        // turns rotation off.
        if (FMaxSize > 0 && length > FMaxSize) {
            Rtl::DeleteFile(FBackupFileName);
            renameFailed = !Rtl::RenameFile(FFileName, FBackupFileName);
        }
    }
    if (FMutex) {
        FMutex->Release();
        FMutex.reset();
    }
    // Raised last, so that a failed rename still leaves the mutex free and the object closed.
    if (renameFailed) throw EJubError(Rtl::Format(JubResourceString::SCannotRenameFile, {FFileName, FBackupFileName}));
}

void TJubLog::Write(const std::string& bytes) {
    if (FFile < 0) throw Rtl::EInOutError("The log \"" + FFileName + "\" is closed.");
    const char* p = bytes.data();
    size_t left = bytes.size();
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    while (left > 0) {
        ssize_t n = ::write(FFile, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Rtl::EInOutError("Cannot write to \"" + FFileName + "\". " + std::strerror(errno));
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void TJubLog::WriteLine(const std::string& text) {
    if (Rtl::Utf8Length(text) <= MaxLineLength) Write(text + "\r\n");
    else Write(Rtl::Utf8Left(text, MaxLineLength) + "...\r\n");
}

void TJubLog::WriteText(const std::string& text, const std::string& firstPrefix, const std::string& nextPrefix) {
    WriteStrings(Rtl::SplitLines(text), firstPrefix, nextPrefix);
}

void TJubLog::WriteStrings(const Rtl::TStringList& list, const std::string& firstPrefix,
                           const std::string& nextPrefix) {
    // The prefix counts towards MaxLineLength: after a prefix of 10 characters, 240 are left for
    // the text.
    for (size_t i = 0; i < list.size(); ++i) WriteLine((i == 0 ? firstPrefix : nextPrefix) + list[i]);
}

void TJubLog::LoadLines(const std::string& fileName, const std::string& backupFileName, Rtl::TStringList& list) {
    if (Rtl::FileExists(backupFileName)) list = Rtl::ReadFileLines(backupFileName);
    if (Rtl::FileExists(fileName)) {
        Rtl::TStringList lines = Rtl::ReadFileLines(fileName);
        list.insert(list.end(), lines.begin(), lines.end());
    }
}
