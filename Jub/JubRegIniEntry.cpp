/*
 * Keeps single configuration values as typed entries between the program and a registry-like
 * store. A read fills FValue once and later reads use it; a set goes to FPending and reaches the
 * store, and FValue, through Save. Access to the store runs through Protected, which holds the
 * entry's lock during the work and hands failures to Report after releasing it. The list at the
 * end applies reset and save to its entries in order.
 */
#include "JubRegIniEntry.h"

#include "JubExceptions.h"
#include "JubGlobal.h"

#include "RtlFormat.h"

namespace {

const char* const SRegIniNotAssigned = "RegIni class not assigned.";
const char* const STypeConversionError = "Type conversion error.";
const char* const SErrorReadingParameter = "Error reading configuration parameter \"%0:s\" for subkey \"%1:s\".";
const char* const SErrorWritingParameter = "Error writing configuration parameter \"%0:s\" for subkey \"%1:s\".";

bool IsAssigned(const TJubRegIniValue& value) { return !std::holds_alternative<std::monostate>(value); }

// A value that holds another type, or none, gives T's empty value: an entry without a default
// reads as 0, false or "".
template <typename T>
T As(const TJubRegIniValue& value) {
    const T* held = std::get_if<T>(&value);
    return held ? *held : T{};
}

}  // namespace

TJubRegIniEntry::TJubRegIniEntry(std::string subKey, std::string valueName, int32_t dataType,
                                 TJubRegIniValue defaultValue, Win::TWinRegIni* regIni)
    : FSubKey(std::move(subKey)),
      FValueName(std::move(valueName)),
      FDataType(dataType),
      FDefault(std::move(defaultValue)),
      FRegIni(regIni) {}

std::string TJubRegIniEntry::SubKey() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FSubKey;
}

// A value already read stays in FValue; Reset or Load makes the entry read under the new key.
void TJubRegIniEntry::SetSubKey(std::string subKey) {
    std::lock_guard<std::mutex> guard(FLock);
    FSubKey = std::move(subKey);
}

std::string TJubRegIniEntry::ValueName() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FValueName;
}

void TJubRegIniEntry::SetValueName(std::string valueName) {
    std::lock_guard<std::mutex> guard(FLock);
    FValueName = std::move(valueName);
}

// Runs fn under FLock, which is not recursive, so fn must not call the public methods that take
// it, such as SubKey or IsModified. fn gets its own copy of the value name and may change it; the
// copy as it stands at the failure is the one reported.
template <typename Fn>
void TJubRegIniEntry::Protected(TAccess access, Fn&& fn) {
    std::exception_ptr error;
    std::string valueName, subKey;
    {
        std::lock_guard<std::mutex> guard(FLock);
        std::string name = FValueName;
        try {
            fn(name);
            return;
        } catch (...) {
            error = std::current_exception();
            valueName = name;
            subKey = FSubKey;
        }
    }
    // The handler may wait for the user; nobody waits for this entry meanwhile.
    Report(access, error, valueName, subKey);
}

// Does not return normally: after the handler has seen the original error, an EJubError naming the
// parameter goes to the caller. The error is rethrown here so that the handler runs inside a catch
// block with the exception still current.
void TJubRegIniEntry::Report(TAccess access, const std::exception_ptr& error, const std::string& valueName,
                             const std::string& subKey) {
    if (ExceptionHandler) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            ExceptionHandler->HandleException(nullptr, e);
        } catch (...) {
            ExceptionHandler->HandleCurrentException();
        }
    }
    throw EJubError(
        Rtl::Format(access == TAccess::Read ? SErrorReadingParameter : SErrorWritingParameter, {valueName, subKey}));
}

// ValueName and SubKey take the lock themselves, so this must not be called while the entry is
// locked.
void TJubRegIniEntry::ReportReadError(const std::exception& e) {
    Report(TAccess::Read, std::make_exception_ptr(e), ValueName(), SubKey());
}

void TJubRegIniEntry::ReportWriteError(const std::exception& e) {
    Report(TAccess::Write, std::make_exception_ptr(e), ValueName(), SubKey());
}

// A store passed by the caller goes before the entry's own one. Called inside Protected, so a
// lacking store is reported like any other failed access.
Win::TWinRegIni& TJubRegIniEntry::Storage(Win::TWinRegIni* regIni) const {
    if (regIni) return *regIni;
    if (!FRegIni) throw EJubError(SRegIniNotAssigned);
    return *FRegIni;
}

// Reads pass no value and have just the requested type checked against the entry's. Writes also
// need the variant to hold that very type, which keeps As from quietly turning a wrong value into
// an empty one.
void TJubRegIniEntry::CheckType(int32_t dataType, const TJubRegIniValue* value) const {
    bool fits = dataType == FDataType;
    if (fits && value) {
        switch (dataType) {
            case varInteger: fits = std::holds_alternative<int32_t>(*value); break;
            case varBoolean: fits = std::holds_alternative<bool>(*value); break;
            case varString: fits = std::holds_alternative<std::string>(*value); break;
            default: fits = false;
        }
    }
    if (!fits) throw EJubError(STypeConversionError);
}

TJubRegIniValue TJubRegIniEntry::ReadStored(Win::TWinRegIni& regIni, const std::string& valueName) const {
    switch (FDataType) {
        case varInteger: return regIni.ReadInteger(FSubKey, valueName, As<int32_t>(FDefault));
        case varBoolean: return regIni.ReadBoolean(FSubKey, valueName, As<bool>(FDefault));
        case varString: return regIni.ReadString(FSubKey, valueName, As<std::string>(FDefault));
        default: throw EJubError(STypeConversionError);
    }
}

void TJubRegIniEntry::WriteStored(Win::TWinRegIni& regIni, const std::string& valueName,
                                  const TJubRegIniValue& value) const {
    switch (FDataType) {
        case varInteger: regIni.WriteInteger(FSubKey, valueName, As<int32_t>(value)); break;
        case varBoolean: regIni.WriteBoolean(FSubKey, valueName, As<bool>(value)); break;
        case varString: regIni.WriteString(FSubKey, valueName, As<std::string>(value)); break;
        default: throw EJubError(STypeConversionError);
    }
}

void TJubRegIniEntry::GetValue(int32_t dataType, TJubRegIniValue& value) {
    Protected(TAccess::Read, [&](std::string& name) {
        CheckType(dataType, nullptr);
        // The store is asked on the first read or after Reset. A value that was set but not yet
        // saved is not returned here.
        if (!IsAssigned(FValue)) FValue = ReadStored(Storage(nullptr), name);
        value = FValue;
    });
}

void TJubRegIniEntry::SetValue(int32_t dataType, const TJubRegIniValue& value) {
    Protected(TAccess::Write, [&](std::string&) {
        CheckType(dataType, &value);
        FPending = value;
    });
}

bool TJubRegIniEntry::GetAsBoolean() {
    TJubRegIniValue value;
    GetValue(varBoolean, value);
    return As<bool>(value);
}

void TJubRegIniEntry::SetAsBoolean(bool value) { SetValue(varBoolean, value); }

int32_t TJubRegIniEntry::GetAsInteger() {
    TJubRegIniValue value;
    GetValue(varInteger, value);
    return As<int32_t>(value);
}

void TJubRegIniEntry::SetAsInteger(int32_t value) { SetValue(varInteger, value); }

// A colour is stored as a plain integer, so the entry must be of type varInteger.
int32_t TJubRegIniEntry::GetAsColor() { return GetAsInteger(); }

void TJubRegIniEntry::SetAsColor(int32_t value) { SetAsInteger(value); }

std::string TJubRegIniEntry::GetAsString() {
    TJubRegIniValue value;
    GetValue(varString, value);
    return As<std::string>(value);
}

void TJubRegIniEntry::SetAsString(const std::string& value) { SetValue(varString, value); }

// The conversion runs after GetValue has finished, so an error it raises reaches the caller
// without passing through Report.
Rtl::TGUID TJubRegIniEntry::GetAsGUID() { return Rtl::StringToGuid(GetAsString()); }

void TJubRegIniEntry::SetAsGUID(const Rtl::TGUID& value) { SetAsString(Rtl::GuidToString(value)); }

// Gives the first character of the text as a whole code point, or a zero character for an empty
// text.
char32_t TJubRegIniEntry::GetAsChar() {
    std::u32string text = Rtl::Utf8ToUtf32(Rtl::Utf8Left(GetAsString(), 1));
    return text.empty() ? U'\0' : text[0];
}

// Drops the value read and any unsaved change; the store is not touched, and the next read goes to
// it again.
void TJubRegIniEntry::Reset() {
    std::lock_guard<std::mutex> guard(FLock);
    FValue = std::monostate{};
    FPending = std::monostate{};
}

bool TJubRegIniEntry::IsModified() const {
    std::lock_guard<std::mutex> guard(FLock);
    // With nothing read yet there is no value to compare with, so a pending one counts as a
    // change. After reading 5, setting 5 is no change and setting 7 is one.
    return IsAssigned(FPending) && (!IsAssigned(FValue) || FPending != FValue);
}

void TJubRegIniEntry::Load(Win::TWinRegIni* regIni) {
    // Reads even when a value is already held. A pending change stays and can still be saved.
    Protected(TAccess::Read, [&](std::string& name) { FValue = ReadStored(Storage(regIni), name); });
}

void TJubRegIniEntry::Save(Win::TWinRegIni* regIni) {
    Protected(TAccess::Write, [&](std::string& name) {
        if (!IsAssigned(FPending)) return;
        WriteStored(Storage(regIni), name, FPending);
        // Done after the write has succeeded: if it raises, FPending is kept and a later Save can
        // try again.
        FValue = FPending;
        FPending = std::monostate{};
    });
}

void TJubRegIniEntry::SaveIfModified(Win::TWinRegIni* regIni) {
    // The lock is released between the test and the save. Save looks at FPending again under its
    // own lock, so a Reset in between leads to no write.
    if (IsModified()) Save(regIni);
}

// Reads the values named by the stem and a number from 0, so the stem "File" gives "File0",
// "File1" and so on. They are appended to the list, which is not cleared first, and FValue is left
// alone.
void TJubRegIniEntry::ReadStrings(Rtl::TStringList& list) {
    Protected(TAccess::Read, [&](std::string& name) {
        CheckType(varString, nullptr);
        Win::TWinRegIni& regIni = Storage(nullptr);
        const std::string stem = name;
        std::string previous;
        for (int n = 0; n < MaxStrings; ++n) {
            // Changing name itself, not a copy, lets an error report name the numbered value that
            // failed.
            name = stem + Rtl::IntToStr(n);
            if (!regIni.ValueExists(FSubKey, name)) break;
            std::string current = As<std::string>(ReadStored(regIni, name));
            // A value equal to the one before it ends the list, just as a gap in the numbers does.
            if (n > 0 && current == previous) break;
            list.push_back(current);
            previous = std::move(current);
        }
    });
}

void TJubRegIniEntry::WriteStrings(const Rtl::TStringList& list) {
    Protected(TAccess::Write, [&](std::string& name) {
        CheckType(varString, nullptr);
        Win::TWinRegIni& regIni = Storage(nullptr);
        const std::string stem = name;
        // Entries beyond MaxStrings are not written.
        int count = static_cast<int>(std::min<size_t>(list.size(), MaxStrings));
        for (int n = 0; n < count; ++n) {
            name = stem + Rtl::IntToStr(n);
            WriteStored(regIni, name, list[static_cast<size_t>(n)]);
        }
        // Removes what a longer list left behind: after writing two entries, the values from
        // number 2 up are deleted, or ReadStrings would go on into the old ones.
        for (int n = count; n < MaxStrings; ++n) {
            name = stem + Rtl::IntToStr(n);
            regIni.DeleteValue(FSubKey, name);
        }
    });
}

TJubRegIniEntry* TJubRegIniList::Add(std::unique_ptr<TJubRegIniEntry> entry) {
    // Taken before the move, which empties entry. The list owns the object, so the returned
    // pointer is good while the entry stays in it.
    TJubRegIniEntry* added = entry.get();
    TJubObjectList::Add(std::move(entry));
    return added;
}

void TJubRegIniList::ResetAll() {
    for (const auto& entry : *this)
        if (entry) entry->Reset();
}

// An entry that fails raises out of the loop, so the entries after it are not saved and keep their
// pending values.
void TJubRegIniList::SaveAll(Win::TWinRegIni* regIni) {
    for (const auto& entry : *this)
        if (entry) entry->Save(regIni);
}

void TJubRegIniList::SaveModified(Win::TWinRegIni* regIni) {
    for (const auto& entry : *this)
        if (entry) entry->SaveIfModified(regIni);
}
