#pragma once
// Text model: strings are UTF-8 std::string, wide strings UTF-16 std::u16string.
// Case rules use Unicode simple case mapping, never the process locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Rtl {

using TStringList = std::vector<std::string>;

// Conversions; malformed input becomes U+FFFD, never an error.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u32string Utf8ToUtf32(std::string_view text);
std::string Utf32ToUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t ch);

// Number of Unicode characters.
size_t Utf8Length(std::string_view text);
// The first `count` characters (whole characters only).
std::string Utf8Left(std::string_view text, size_t count);
// The longest prefix of at most `bytes` bytes that ends on a character boundary.
std::string Utf8TruncateBytes(std::string_view text, size_t bytes);
// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool IsValidUtf8(std::string_view text);

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);
// A-Z to a-z, every other code unit as it is: for names that are ASCII by definition (HTML, URL schemes).
inline char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
// Case-insensitive comparison (simple case folding); <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
// Inline for its commonest answer: texts whose first bytes are ASCII letters of different case-
// blind value differ, as tag names and keywords read in bulk mostly do.
inline bool SameText(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty()) {
        const auto x = static_cast<unsigned char>(a[0]), y = static_cast<unsigned char>(b[0]);
        if ((x | y) < 0x80 && AsciiLower(x) != AsciiLower(y)) return false;
    }
    return CompareText(a, b) == 0;
}

std::string Trim(std::string_view text);
// The text without the characters of code 32 and below at either end.
std::string_view TrimView(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);
// Parses a decimal (or $-prefixed hexadecimal) integer; EConvertError when it is not one.
int64_t StrToInt(std::string_view text);
int64_t StrToIntDef(std::string_view text, int64_t fallback);

// Splits at any run of CR and LF characters; empty lines disappear.
TStringList SplitLines(std::string_view text);
// Splits at every one of the separator bytes; empty pieces stay, so n separators give n + 1 pieces.
TStringList SplitText(std::string_view text, std::string_view separators);
bool StartsText(std::string_view prefix, std::string_view text);

}  // namespace Rtl
