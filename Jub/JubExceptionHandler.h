#pragma once
// The one place that shows an error to the user and writes it to the error log.

#include <cstdint>
#include <exception>
#include <string>

// Expected: an EJubError or descendant, or exactly an automation error (EOleException).
bool IsExpectedError(const std::exception& e);

// The message followed by "." unless it is empty or already ends with one; empty without an exception.
std::string GetExceptionText(const std::exception* e);

// The module that holds the raise address of E and the address's offset in it; the program's own
// file name when the address is unknown or in no module.
void GetExceptionModule(const std::exception& e, std::string& moduleName, uint64_t& offset);

// The text of E cut to size - 1 characters. Detailed: "%0:s\r\n%1:s in %2:s at %3:.8x."; otherwise
// "%0:s" for an expected error and "%0:s\r\n\r\n%1:s in %2:s at %3:.8x." for an unexpected one.
std::string FormatExceptionMessage(const std::exception& e, size_t size, bool detailed);

class TJubExceptionHandler {
public:
    static constexpr size_t MessageBufferSize = 1024;
    static constexpr int64_t ErrorLogMaxSize = 10000;
    static constexpr const char* ErrorLogMutexName = "JubException-ErrorLogMutex";

    // Set during start-up and when the active catalog changes, on the main thread.
    bool LogErrors = false;
    std::string ErrorLogName;
    std::string ErrorLogBackupName;

    // Shows E in a warning box under the application title and logs it; never raises.
    void HandleException(const void* sender, const std::exception& e);
    // For a catch (...) block: handles the exception being handled, whatever its type.
    void HandleCurrentException();
    // For a catch (...) block: LogException for the exception being handled, whatever its type.
    void LogCurrentException(bool force);
    // Logs E when unexpected, or LogErrors is set, or force; never raises.
    void LogException(const std::exception& e, bool force);
    // One entry: an empty line, the date and time, the lines of text indented by three blanks.
    void LogText(const std::string& text);

    // The log names used while none are set: the state folder.
    std::string EffectiveLogName() const;
    std::string EffectiveBackupName() const;
};
