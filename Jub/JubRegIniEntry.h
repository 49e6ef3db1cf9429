#pragma once
// One setting: where its value lives in a settings storage (registry root or INI file), its type
// and its default. The storage is read the first time the value is asked for; a new value waits
// until it is saved. An entry is safe to use from several threads.

#include "JubObjectList.h"
#include "RtlGuid.h"
#include "RtlText.h"
#include "WinRegIni.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

// Unassigned, integer, boolean or string.
using TJubRegIniValue = std::variant<std::monostate, int32_t, bool, std::string>;

class TJubRegIniEntry {
public:
    // Type codes of the values.
    static constexpr int32_t varInteger = 3;
    static constexpr int32_t varBoolean = 11;
    static constexpr int32_t varString = 256;
    // Values stem0 to stem20 hold a string list.
    static constexpr int MaxStrings = 21;

    // Nothing is read. The storage is not owned; without one, every use must name one.
    TJubRegIniEntry(std::string subKey, std::string valueName, int32_t dataType, TJubRegIniValue defaultValue,
                    Win::TWinRegIni* regIni);
    TJubRegIniEntry(const TJubRegIniEntry&) = delete;
    TJubRegIniEntry& operator=(const TJubRegIniEntry&) = delete;

    std::string SubKey() const;
    void SetSubKey(std::string subKey);
    std::string ValueName() const;
    void SetValueName(std::string valueName);
    int32_t DataType() const { return FDataType; }
    const TJubRegIniValue& Default() const { return FDefault; }
    Win::TWinRegIni* RegIni() const { return FRegIni; }

    // The typed access on which all others rest. Every failure is shown and logged through the
    // exception handler and then raised as EJubError "Error reading (writing) configuration
    // parameter ...", a type other than the entry's included.
    void GetValue(int32_t dataType, TJubRegIniValue& value);
    // Only sets the pending value; Save writes it.
    void SetValue(int32_t dataType, const TJubRegIniValue& value);

    bool GetAsBoolean();
    void SetAsBoolean(bool value);
    int32_t GetAsInteger();
    void SetAsInteger(int32_t value);
    // A colour is its 32-bit value (0x80000008 is the system window-text colour).
    int32_t GetAsColor();
    void SetAsColor(int32_t value);
    std::string GetAsString();
    void SetAsString(const std::string& value);
    // The braced GUID text; malformed text raises EConvertError.
    Rtl::TGUID GetAsGUID();
    void SetAsGUID(const Rtl::TGUID& value);
    // The first character, or 0 for an empty string.
    char32_t GetAsChar();

    // Forgets the cached and the pending value.
    void Reset();
    // A value is pending and differs from the cached one (or nothing is cached).
    bool IsModified() const;
    // Reads the storage again (the given one, else the entry's own).
    void Load(Win::TWinRegIni* regIni = nullptr);
    // Writes the pending value, which then becomes the cached one. A failed write keeps it pending.
    void Save(Win::TWinRegIni* regIni = nullptr);
    void SaveIfModified(Win::TWinRegIni* regIni = nullptr);

    // The string values value name + 0, 1, ... 20 that are stored, up to the first missing one or
    // the first equal to the one before it. Cached and pending values are left alone.
    void ReadStrings(Rtl::TStringList& list);
    // Writes the first 21 items as value name + 0, 1, ... and deletes the numbered values after
    // them, so a shorter list reads back as it was written.
    void WriteStrings(const Rtl::TStringList& list);

    // Shows and logs E through the exception handler, then raises the reading or writing error.
    [[noreturn]] void ReportReadError(const std::exception& e);
    [[noreturn]] void ReportWriteError(const std::exception& e);

private:
    enum class TAccess { Read, Write };

    // Runs fn under the lock; a failure is reported outside the lock. fn may name the value it
    // works on for the report.
    template <typename Fn>
    void Protected(TAccess access, Fn&& fn);
    [[noreturn]] static void Report(TAccess access, const std::exception_ptr& error, const std::string& valueName,
                                    const std::string& subKey);

    Win::TWinRegIni& Storage(Win::TWinRegIni* regIni) const;
    void CheckType(int32_t dataType, const TJubRegIniValue* value) const;
    TJubRegIniValue ReadStored(Win::TWinRegIni& regIni, const std::string& valueName) const;
    void WriteStored(Win::TWinRegIni& regIni, const std::string& valueName, const TJubRegIniValue& value) const;

    mutable std::mutex FLock;
    std::string FSubKey;
    std::string FValueName;
    const int32_t FDataType;
    TJubRegIniValue FValue;
    const TJubRegIniValue FDefault;
    TJubRegIniValue FPending;
    Win::TWinRegIni* const FRegIni;
};

// The entries of one owner, for bulk reset, save and release.
class TJubRegIniList : public TJubObjectList<TJubRegIniEntry> {
public:
    TJubRegIniEntry* Items(size_t index) const { return (*this)[index]; }
    // Takes the entry and answers it.
    TJubRegIniEntry* Add(std::unique_ptr<TJubRegIniEntry> entry);
    void ResetAll();
    // Frees every entry; the list is not emptied. A missing list is allowed.
    void FreeEntries() { FreeObjects(); }
    static void FreeEntries(TJubRegIniList* list) { TJubObjectList::FreeObjects(list); }
    // Through the given storage, else each entry's own.
    void SaveAll(Win::TWinRegIni* regIni = nullptr);
    void SaveModified(Win::TWinRegIni* regIni = nullptr);
};
