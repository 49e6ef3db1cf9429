#pragma once
// The settings storage that registry-backed settings read and write: a hierarchical registry root
// or an INI-form file (a section stands for a subkey there). Every call names its subkey, so
// threads share one storage object without a "current key".

#include "RtlText.h"

#include <cstdint>
#include <string>

namespace Win {

class TWinRegIni {
public:
    virtual ~TWinRegIni() = default;

    virtual bool KeyExists(const std::string& subKey) = 0;
    virtual bool ValueExists(const std::string& subKey, const std::string& name) = 0;

    // A missing value answers the default; a value of another stored type raises.
    virtual int32_t ReadInteger(const std::string& subKey, const std::string& name, int32_t fallback) = 0;
    virtual bool ReadBoolean(const std::string& subKey, const std::string& name, bool fallback) = 0;
    virtual std::string ReadString(const std::string& subKey, const std::string& name, const std::string& fallback) = 0;

    // Writing creates the subkey when needed.
    virtual void WriteInteger(const std::string& subKey, const std::string& name, int32_t value) = 0;
    virtual void WriteBoolean(const std::string& subKey, const std::string& name, bool value) = 0;
    virtual void WriteString(const std::string& subKey, const std::string& name, const std::string& value) = 0;

    // False when there was nothing to delete. Deleting a key deletes its subkeys.
    virtual bool DeleteValue(const std::string& subKey, const std::string& name) = 0;
    virtual bool DeleteKey(const std::string& subKey) = 0;

    virtual Rtl::TStringList GetValueNames(const std::string& subKey) = 0;
    virtual Rtl::TStringList GetSubKeyNames(const std::string& subKey) = 0;
};

}  // namespace Win
