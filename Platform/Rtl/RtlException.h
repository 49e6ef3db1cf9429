#pragma once
// Base exception of the runtime: a message text, a class name and the address where it was raised.

#include <exception>
#include <source_location>
#include <string>

namespace Rtl {

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

    // The class name as the error texts show it ("EQoErrorFolderNotFound").
    virtual const char* ClassName() const noexcept { return "Exception"; }
    // Where the exception object was built: the caller of the outermost constructor.
    const void* RaiseAddress() const noexcept { return FRaiseAddress; }

protected:
    // For subclasses that know their raise address better.
    void SetRaiseAddress(const void* address) noexcept { FRaiseAddress = address; }

private:
    std::string FMessage;
    const void* FRaiseAddress;
};

// Declares an exception class with the runtime's class name.
#define RTL_DECLARE_EXCEPTION(Name, Parent)                               \
    class Name : public Parent {                                          \
    public:                                                               \
        using Inherited = Parent;                                         \
        using Inherited::Inherited;                                       \
        const char* ClassName() const noexcept override { return #Name; } \
    }

RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EAccessViolation, Exception);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
RTL_DECLARE_EXCEPTION(EInOutError, Exception);
RTL_DECLARE_EXCEPTION(EFCreateError, Exception);
RTL_DECLARE_EXCEPTION(EFOpenError, Exception);
// An automation error: counts as an expected error when its class is exactly this one.
RTL_DECLARE_EXCEPTION(EOleException, Exception);
// The silent abort: ends a command or a start-up without any message.
RTL_DECLARE_EXCEPTION(EAbort, Exception);

class EAssertionFailed : public Exception {
public:
    // Message "<text> (<unit>, line <n>)", the unit being the source file's name without folder or extension.
    EAssertionFailed(const std::string& text, const std::string& unit, int line);
    const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

// The unit name of a source file path ("/x/DlgMain.cpp" -> "DlgMain").
std::string UnitNameOfFile(const char* path);

// Raises EAssertionFailed for an impossible state.
[[noreturn]] void RaiseAssertion(const std::string& text, std::source_location where = std::source_location::current());

// Class name of any exception: ours report their own, others are demangled.
std::string ExceptionClassName(const std::exception& e);

}  // namespace Rtl

#define RTL_ASSERT(cond)                                         \
    do {                                                         \
        if (!(cond)) ::Rtl::RaiseAssertion("Assertion failure"); \
    } while (0)
