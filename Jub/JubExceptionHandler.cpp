/*
 * Turns exceptions into text, shows them in a message box and appends them to a log.
 * HandleException formats, shows and then passes the exception to LogException, which decides
 * whether LogText writes an entry. The two methods for the current exception rethrow it to recover
 * its type and then join the same path. Failures while reporting are swallowed at each stage, so
 * reporting an error cannot raise another.
 */
#include "JubExceptionHandler.h"

#include "JubExceptions.h"
#include "JubGlobal.h"
#include "JubLog.h"
#include "JubResourceString.h"

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "WinFolders.h"
#include "WinNotifier.h"

#include <dlfcn.h>

#include <stdexcept>
#include <typeinfo>

namespace {

constexpr size_t kMaxModuleName = 260;
constexpr size_t kMaxCaption = 64;

// Stands for a thrown value that is not a std::exception.
class EUnknownException : public std::exception {
public:
    // Ends up as "Unknown exception." with the added full stop, and counts as unexpected, so it is
    // logged even when LogErrors is off.
    const char* what() const noexcept override { return "Unknown exception"; }
};

}  // namespace

bool IsExpectedError(const std::exception& e) {
    if (dynamic_cast<const EJubError*>(&e)) return true;
    // typeid compares the exact dynamic type, so descendants of EOleException stay unexpected,
    // unlike those of EJubError.
    return typeid(e) == typeid(Rtl::EOleException);
}

std::string GetExceptionText(const std::exception* e) {
    if (!e) return std::string();
    std::string text = e->what();
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

void GetExceptionModule(const std::exception& e, std::string& moduleName, uint64_t& offset) {
    const void* address = nullptr;
    // Only an Rtl::Exception carries a raise address; for other exceptions it stays null and the
    // result is the program's name with offset 0.
    if (auto* own = dynamic_cast<const Rtl::Exception*>(&e)) address = own->RaiseAddress();
    Dl_info info{};
    if (address && ::dladdr(address, &info) != 0 && info.dli_fname && info.dli_fbase) {
        moduleName = Rtl::ExtractFileName(info.dli_fname);
        if (moduleName.empty()) moduleName = Rtl::ExtractFileName(Rtl::ProgramFileName());
        // The offset is relative to the load base, so it stays the same wherever the module is
        // loaded: 0x7F0000001234 in a module at 0x7F0000000000 gives 0x1234.
        offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    } else {
        moduleName = Rtl::ExtractFileName(Rtl::ProgramFileName());
        offset = address ? reinterpret_cast<uintptr_t>(address) - 0x1000 : 0;
    }
    // This limit counts bytes, while the message and caption limits count characters.
    if (moduleName.size() > kMaxModuleName) moduleName = Rtl::Utf8TruncateBytes(moduleName, kMaxModuleName);
}

std::string FormatExceptionMessage(const std::exception& e, size_t size, bool detailed) {
    std::string module;
    uint64_t offset = 0;
    GetExceptionModule(e, module, offset);
    const char* format = detailed             ? "%0:s\r\n%1:s in %2:s at %3:.8x."
                         : IsExpectedError(e) ? "%0:s"
                                              : "%0:s\r\n\r\n%1:s in %2:s at %3:.8x.";
    std::string text = Rtl::Format(
        format, {GetExceptionText(&e), Rtl::ExceptionClassName(e), module, static_cast<unsigned long long>(offset)});
    // Must come before the cut below, because size - 1 would wrap around to a huge value for 0.
    if (size == 0) return std::string();
    return Rtl::Utf8Left(text, size - 1);
}

void TJubExceptionHandler::HandleException(const void* /*sender*/, const std::exception& e) {
    try {
        std::string text = FormatExceptionMessage(e, MessageBufferSize, false);
        std::string caption = ApplicationTitle();
        // Only unexpected errors get the extra word in the caption. It is added before the cut, so
        // a long title can push it out.
        if (!IsExpectedError(e)) caption += std::string(" ") + JubResourceString::SException;
        caption = Rtl::Utf8Left(caption, kMaxCaption);
        Win::MessageBox(text, caption, Win::MB_OK | Win::MB_ICONWARNING | Win::MB_TASKMODAL);
        // Not forced: an expected error shown here reaches the log only when LogErrors is set.
        LogException(e, false);
    } catch (...) {
        // The handler of last resort never raises: there is nowhere left to report to.
    }
}

void TJubExceptionHandler::HandleCurrentException() {
    try {
        // Rethrows the exception being handled. Outside a catch block there is none, and the
        // program would terminate.
        throw;
    } catch (const std::exception& e) {
        HandleException(nullptr, e);
    } catch (...) {
        HandleException(nullptr, EUnknownException());
    }
}

void TJubExceptionHandler::LogCurrentException(bool force) {
    try {
        throw;
    } catch (const std::exception& e) {
        LogException(e, force);
    } catch (...) {
        LogException(EUnknownException(), force);
    }
}

void TJubExceptionHandler::LogException(const std::exception& e, bool force) {
    try {
        // The text is built only when it will be logged. This try also covers the formatting,
        // which LogText's own does not.
        if (!IsExpectedError(e) || LogErrors || force) LogText(FormatExceptionMessage(e, MessageBufferSize, true));
    } catch (...) {
        // Logging never raises: a log that cannot be written has nowhere to report to.
    }
}

std::string TJubExceptionHandler::EffectiveLogName() const {
    // Worked out anew for each entry, so a changed ErrorLogName takes effect with the next one.
    return ErrorLogName.empty() ? Win::StateFolder() + "Error.log" : ErrorLogName;
}

std::string TJubExceptionHandler::EffectiveBackupName() const {
    return ErrorLogBackupName.empty() ? Win::StateFolder() + "Error.OLD" : ErrorLogBackupName;
}

void TJubExceptionHandler::LogText(const std::string& text) {
    try {
        // The log is opened and closed for each entry; nothing stays open between errors.
        TJubLog log(EffectiveLogName(), EffectiveBackupName(), ErrorLogMaxSize, ErrorLogMutexName);
        log.WriteLine("");
        log.WriteLine(Rtl::FormatDateTime("c", Rtl::Now()));
        log.WriteText(text, "   ", "   ");
        log.Close();
    } catch (...) {
        // Logging never raises: a log that cannot be written has nowhere to report to.
    }
}
