/*
 * Creates 128-bit identifiers and converts them between fields, bytes and text. The byte form
 * holds Data1 to Data3 lowest byte first, while the text shows them highest digit first.
 * CreateGuid and TryStringToGuid both fill sixteen bytes and let FromBytes assemble the fields;
 * StringToGuid adds the exception.
 */
#include "RtlGuid.h"

#include "RtlException.h"
#include "RtlText.h"

#include <random>

namespace Rtl {

// Shifting by value makes the result independent of the host's byte order: Data1 of 0x00112233
// gives 33 22 11 00.
std::array<uint8_t, 16> TGUID::ToBytes() const {
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) b[8 + i] = Data4[i];
    return b;
}

// The caller must supply sixteen readable bytes.
TGUID TGUID::FromBytes(const uint8_t* b) {
    TGUID g;
    g.Data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
              static_cast<uint32_t>(b[3]) << 24;
    g.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
    g.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return g;
}

TGUID CreateGuid() {
    // One engine per thread, so no lock is needed.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::array<uint8_t, 16> b{};
    for (size_t i = 0; i < b.size(); i += 8) {
        uint64_t r = engine();
        for (size_t k = 0; k < 8; ++k) b[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    TGUID g = TGUID::FromBytes(b.data());
    // Puts the version, 4, in the top four bits; the next line sets the variant, so the fourth
    // text group starts with 8, 9, A or B.
    g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x4000);
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

std::string GuidToString(const TGUID& g) {
    std::string s = "{" + IntToHex(g.Data1, 8) + "-" + IntToHex(g.Data2, 4) + "-" + IntToHex(g.Data3, 4) + "-";
    for (int i = 0; i < 2; ++i) s += IntToHex(g.Data4[i], 2);
    s += "-";
    for (int i = 2; i < 8; ++i) s += IntToHex(g.Data4[i], 2);
    return s + "}";
}

bool TryStringToGuid(std::string_view text, TGUID& guid) {
    // 32 digits, four dashes and two braces. Checked first, so the fixed indexes below stay in
    // range.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    uint8_t bytes[16];
    // Positions of the hex pairs in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string digits;
    for (size_t i = 1; i < 37; ++i) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash) {
            if (text[i] != '-') return false;
            continue;
        }
        if (hex(text[i]) < 0) return false;
        digits += text[i];
    }
    uint8_t seq[16];
    for (int i = 0; i < 16; ++i) seq[i] = static_cast<uint8_t>(hex(digits[2 * i]) << 4 | hex(digits[2 * i + 1]));
    // Text order is big-endian for the first three groups.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // "00112233" is stored as 33 22 11 00, which FromBytes reads back as 0x00112233.
    for (int i = 0; i < 16; ++i) bytes[kOrder[i]] = seq[i];
    // Written only on success; a rejected text leaves guid untouched.
    guid = TGUID::FromBytes(bytes);
    return true;
}

TGUID StringToGuid(std::string_view text) {
    TGUID g;
    if (!TryStringToGuid(text, g)) throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
    return g;
}

}  // namespace Rtl
