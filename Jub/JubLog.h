#pragma once
// An append-only text log with one backup generation: each use opens, appends and closes, and
// closing moves a log grown past its maximum size to the backup name. An optional named mutex
// gives one writer at a time across threads and processes.

#include "RtlText.h"
#include "WinSync.h"

#include <memory>
#include <string>

class TJubLog {
public:
    // Opens for appending; EFCreateError / EFOpenError when the file cannot be made or opened
    // (or another writer has it open).
    TJubLog(const std::string& fileName, const std::string& backupFileName, int64_t maxSize,
            const std::string& mutexName);
    // Closes without raising; use Close to learn of a failed rotation.
    virtual ~TJubLog();
    TJubLog(const TJubLog&) = delete;
    TJubLog& operator=(const TJubLog&) = delete;

    // Closes, rotates when too large and releases the mutex; EJubError when the rename fails.
    void Close();

    void WriteLine(const std::string& text);
    void WriteText(const std::string& text, const std::string& firstPrefix, const std::string& nextPrefix);
    void WriteStrings(const Rtl::TStringList& list, const std::string& firstPrefix, const std::string& nextPrefix);

    // The backup's lines then the log's lines; a list is left as it was when neither file exists.
    static void LoadLines(const std::string& fileName, const std::string& backupFileName, Rtl::TStringList& list);

    // Longest line written whole; longer lines are cut and end in "...".
    static constexpr size_t MaxLineLength = 250;

private:
    void Write(const std::string& bytes);

    int FFile = -1;
    std::string FFileName;
    std::string FBackupFileName;
    int64_t FMaxSize;
    std::unique_ptr<Win::TWinNamedMutex> FMutex;
};
