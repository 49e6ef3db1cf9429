#pragma once
// GUIDs in the Windows byte layout (Data1..Data3 little-endian) and their braced text form.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Rtl {

struct TGUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    bool operator==(const TGUID&) const = default;
    bool IsNull() const { return *this == TGUID{}; }
    // The 16 bytes as Windows stores them.
    std::array<uint8_t, 16> ToBytes() const;
    static TGUID FromBytes(const uint8_t* bytes);
};

// A random (version 4) GUID.
TGUID CreateGuid();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals.
std::string GuidToString(const TGUID& guid);
// Accepts the braced form in any case; false when the text is not one.
bool TryStringToGuid(std::string_view text, TGUID& guid);
// EConvertError when the text is not a GUID.
TGUID StringToGuid(std::string_view text);

}  // namespace Rtl
