/*
 * Carries late-bound calls from variants to the objects they hold. TOleVariant's Call, Get and Set
 * unwrap the object and enter TAutoObject::Invoke, which checks that the object is alive before
 * handing over to its class's DoInvoke. CreateOleObject makes objects through a process-wide
 * registry of factories guarded by one mutex, so a class has to be registered before it can be
 * created. Errors raised here leave as Rtl::EOleException.
 */
#include "OleAuto.h"

#include <map>
#include <mutex>

#include "RtlText.h"

namespace Auto {

namespace {

struct TClassRegistry {
    std::mutex Lock;
    std::map<std::string, TOleClassFactory> Classes;  // lower-case identifier
};

TClassRegistry& Registry() {
    // Built on first use, so a class can be registered even while other static objects are still
    // being initialised.
    static TClassRegistry registry;
    return registry;
}

[[noreturn]] void TypeMismatch() { RaiseOleError("Type mismatch."); }

}  // namespace

TOleVariant::TOleVariant(TAutoObjectPtr object) {
    // A null pointer leaves the variant Empty, so a later call on it raises "Object required."
    // instead of dereferencing null.
    if (object) FValue = std::move(object);
}

bool TOleVariant::IsEmpty() const { return Kind() == TVariantKind::Empty; }

bool TOleVariant::AsBool() const {
    if (Kind() == TVariantKind::Bool) return std::get<bool>(FValue);
    if (Kind() == TVariantKind::Int) return std::get<int64_t>(FValue) != 0;
    TypeMismatch();
}

int64_t TOleVariant::AsInt() const {
    if (Kind() == TVariantKind::Int) return std::get<int64_t>(FValue);
    // Automation's true is -1, with all bits set, so true gives -1 here and AsBool turns -1 back
    // into true.
    if (Kind() == TVariantKind::Bool) return std::get<bool>(FValue) ? -1 : 0;
    TypeMismatch();
}

std::string TOleVariant::AsString() const {
    switch (Kind()) {
        case TVariantKind::String: return std::get<std::string>(FValue);
        // Reads through the pointer at the moment of the call, so the caller's string must still
        // exist.
        case TVariantKind::StringRef: return *std::get<TStringRef>(FValue).Text;
        case TVariantKind::Int: return Rtl::IntToStr(std::get<int64_t>(FValue));
        case TVariantKind::Empty: return "";
        default: TypeMismatch();
    }
}

const TAutoObjectPtr& TOleVariant::AsObject() const {
    if (Kind() != TVariantKind::Object) RaiseOleError("Object required.");
    return std::get<TAutoObjectPtr>(FValue);
}

TOleVariant TOleVariant::Call(std::string_view member, std::vector<TOleVariant> args) const {
    return AsObject()->Invoke(member, TInvokeKind::Method, args);
}

TOleVariant TOleVariant::Get(std::string_view member, std::vector<TOleVariant> args) const {
    return AsObject()->Invoke(member, TInvokeKind::PropertyGet, args);
}

void TOleVariant::Set(std::string_view member, TOleVariant value) const {
    std::vector<TOleVariant> args{std::move(value)};
    AsObject()->Invoke(member, TInvokeKind::PropertyPut, args);
}

std::string TOleVariant::Describe() const {
    switch (Kind()) {
        case TVariantKind::Empty: return "empty";
        case TVariantKind::Bool: return std::get<bool>(FValue) ? "true" : "false";
        case TVariantKind::Int: return Rtl::IntToStr(std::get<int64_t>(FValue));
        case TVariantKind::String: return "\"" + std::get<std::string>(FValue) + "\"";
        case TVariantKind::Object: return "<" + std::get<TAutoObjectPtr>(FValue)->TypeName() + ">";
        case TVariantKind::Omitted: return "omitted";
        case TVariantKind::StringRef: return "&\"" + *std::get<TStringRef>(FValue).Text + "\"";
    }
    return "";
}

bool SameObject(const TOleVariant& a, const TOleVariant& b) {
    // The kinds are tested first because AsObject raises for anything but an object. Two empty
    // variants therefore compare as false.
    return a.Kind() == TVariantKind::Object && b.Kind() == TVariantKind::Object && a.AsObject() == b.AsObject();
}

void RaiseOleError(const std::string& message) { throw Rtl::EOleException(message); }

void RaiseUnknownName(std::string_view member) { RaiseOleError("Unknown name: " + std::string(member) + "."); }

TAutoObject::~TAutoObject() = default;

TOleVariant TAutoObject::Invoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) {
    if (!IsAlive()) RaiseOleError("The RPC server is unavailable.");
    return DoInvoke(member, kind, args);
}

const TOleVariant& TAutoObject::Arg(const std::vector<TOleVariant>& args, size_t index) {
    // Static, because the function returns a reference that must outlive this call.
    static const TOleVariant omitted{TOmitted{}};
    return index < args.size() ? args[index] : omitted;
}

bool TAutoObject::Is(std::string_view member, std::string_view name) { return Rtl::SameText(member, name); }

TOleVariant CreateOleObject(const std::string& progId) {
    TOleClassFactory factory;
    {
        TClassRegistry& registry = Registry();
        std::lock_guard guard(registry.Lock);
        auto found = registry.Classes.find(Rtl::LowerCase(progId));
        if (found == registry.Classes.end()) RaiseOleError("Invalid class string");
        // The factory is copied out so that it runs after the lock is released. A factory that
        // itself registers or creates a class would otherwise deadlock on this non-recursive
        // mutex.
        factory = found->second;
    }
    TOleVariant object = factory();
    if (object.IsEmpty()) RaiseOleError("Class not registered");
    return object;
}

void RegisterOleClass(const std::string& progId, TOleClassFactory factory) {
    TClassRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    // Keys are lower-cased here and in CreateOleObject, which makes identifiers match whatever
    // their case.
    if (factory) registry.Classes[Rtl::LowerCase(progId)] = std::move(factory);
    else registry.Classes.erase(Rtl::LowerCase(progId));
}

}  // namespace Auto
