#pragma once
// A small text file that threads and processes share. Readers see the last complete version; an
// update holds an exclusive lock on a lock file beside it (the file's name plus ".lock"), starts
// from the newest text and replaces the file atomically (temporary file, then rename), so
// concurrent updates never lose each other's changes. The object itself is not locked: its owner
// serialises the calls of its threads.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace Win {

class TWinSharedFile {
public:
    static constexpr const char* LockSuffix = ".lock";
    static constexpr std::chrono::milliseconds DefaultLockTimeout{10000};

    explicit TWinSharedFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // True when the file differs from the version last read or written through this object.
    bool Changed() const;
    // The file's text ("" when it does not exist); EInOutError when it cannot be read.
    std::string Read();
    // Makes the next Changed answer true (the text last read could not be used).
    void Forget() { FKnown = false; }
    // Calls update with the newest text under the folder lock; a text answered replaces the file.
    // The folder must exist. EInOutError when locking or writing fails, or when another writer
    // holds the lock for longer than the lock timeout; the file is then as it was.
    void Update(const std::function<std::optional<std::string>(const std::string&)>& update);

    std::string LockFileName() const;
    void SetLockTimeout(std::chrono::milliseconds timeout) { FLockTimeout = timeout; }

private:
    struct TStamp {
        bool Exists = false;
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        timespec Modified{};
        timespec Changed{};
        bool operator==(const TStamp& other) const;
    };

    static TStamp StampOf(const struct stat& st);
    std::string ReadStamped(TStamp& stamp) const;

    std::string FFileName;
    std::chrono::milliseconds FLockTimeout = DefaultLockTimeout;
    bool FKnown = false;
    TStamp FStamp;
};

}  // namespace Win
