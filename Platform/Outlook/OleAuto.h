#pragma once
// Late-bound automation: objects called by member name with positional variant arguments, created
// by programmatic identifier through a registry of classes. Errors are automation errors
// (Rtl::EOleException) carrying the server's formatted message.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "RtlException.h"

namespace Auto {

class TAutoObject;
using TAutoObjectPtr = std::shared_ptr<TAutoObject>;

// An optional argument left out.
struct TOmitted {
    bool operator==(const TOmitted&) const = default;
};

// A string passed by reference: the callee may read and write the caller's text.
struct TStringRef {
    std::string* Text = nullptr;
    bool operator==(const TStringRef&) const = default;
};

enum class TVariantKind { Empty, Bool, Int, String, Object, Omitted, StringRef };

class TOleVariant {
public:
    TOleVariant() = default;
    TOleVariant(bool value) : FValue(value) {}
    TOleVariant(int value) : FValue(static_cast<int64_t>(value)) {}
    TOleVariant(int64_t value) : FValue(value) {}
    TOleVariant(const char* value) : FValue(std::string(value)) {}
    TOleVariant(std::string value) : FValue(std::move(value)) {}
    TOleVariant(TAutoObjectPtr object);
    TOleVariant(TOmitted) : FValue(TOmitted{}) {}
    TOleVariant(TStringRef ref) : FValue(ref) {}

    TVariantKind Kind() const { return static_cast<TVariantKind>(FValue.index()); }
    // Empty, or an object reference that holds nothing ("Nothing").
    bool IsEmpty() const;
    bool IsOmitted() const { return Kind() == TVariantKind::Omitted; }

    // Conversions raise an automation error ("Type mismatch.") for a value of another kind.
    bool AsBool() const;
    int64_t AsInt() const;
    std::string AsString() const;
    const TAutoObjectPtr& AsObject() const;

    // Late-bound calls on the object this variant holds; an empty variant raises an error.
    TOleVariant Call(std::string_view member, std::vector<TOleVariant> args = {}) const;
    TOleVariant Get(std::string_view member, std::vector<TOleVariant> args = {}) const;
    void Set(std::string_view member, TOleVariant value) const;

    // A readable form for traces and tests: "empty", "true", "12", "\"text\"", "<Explorer>", ...
    std::string Describe() const;

    bool operator==(const TOleVariant& other) const = default;

private:
    std::variant<std::monostate, bool, int64_t, std::string, TAutoObjectPtr, TOmitted, TStringRef> FValue;
};

// Two references are one object when they have the same kind and the same object pointer.
bool SameObject(const TOleVariant& a, const TOleVariant& b);

enum class TInvokeKind { Method, PropertyGet, PropertyPut };

// Raises the automation error with this message.
[[noreturn]] void RaiseOleError(const std::string& message);
// "Unknown name." for a member the object does not have.
[[noreturn]] void RaiseUnknownName(std::string_view member);

// The base of every automation object. A dead object (its server went away) answers every call
// with "The RPC server is unavailable.".
class TAutoObject : public std::enable_shared_from_this<TAutoObject> {
public:
    virtual ~TAutoObject();
    TOleVariant Invoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args);
    // The class name Describe shows.
    virtual std::string TypeName() const = 0;

protected:
    // Member names compare ignoring case; an unknown member raises RaiseUnknownName.
    virtual TOleVariant DoInvoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) = 0;
    virtual bool IsAlive() const { return true; }
    // The argument at index, or an omitted one.
    static const TOleVariant& Arg(const std::vector<TOleVariant>& args, size_t index);
    static bool Is(std::string_view member, std::string_view name);
};

using TOleClassFactory = std::function<TOleVariant()>;

// Makes the object of a class by its programmatic identifier ("Outlook.Application"); an unknown
// identifier raises "Invalid class string", a known one whose factory gives nothing "Class not
// registered".
TOleVariant CreateOleObject(const std::string& progId);
// Adds or replaces a class; an empty factory removes it.
void RegisterOleClass(const std::string& progId, TOleClassFactory factory);

}  // namespace Auto
