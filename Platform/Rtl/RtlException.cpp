/*
 * Builds the runtime's exceptions and finds a printable class name for any exception. A failed
 * RTL_ASSERT reaches RaiseAssertion, which reduces the source path to a unit name and throws
 * EAssertionFailed with it.
 */
#include "RtlException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Rtl {

// noinline keeps the return address that of the constructor's caller.
__attribute__((noinline)) Exception::Exception(std::string message)
    : FMessage(std::move(message)), FRaiseAddress(__builtin_return_address(0)) {}

Exception::~Exception() = default;

EAssertionFailed::EAssertionFailed(const std::string& text, const std::string& unit, int line)
    : Exception(text + " (" + unit + ", line " + std::to_string(line) + ")") {}

std::string UnitNameOfFile(const char* path) {
    // A null path gives an empty name.
    std::string name = path ? path : "";
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    auto dot = name.find_last_of('.');
    // Only the last extension goes, so "a.b.cpp" gives "a.b"; a name whose only dot comes first
    // stays whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

void RaiseAssertion(const std::string& text, std::source_location where) {
    throw EAssertionFailed(text, UnitNameOfFile(where.file_name()), static_cast<int>(where.line()));
}

std::string ExceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
    const char* raw = typeid(e).name();
    int status = 0;
    // The demangled text is allocated with malloc, so free must release it. If demangling fails,
    // the raw type name is returned.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}

}  // namespace Rtl
