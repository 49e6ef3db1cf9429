/*
 * Maps MIME charset names to code page numbers and back through two constant tables, and adds
 * small routines on bytes and UTF-8 text. An ASCII name is lower-cased and looked up in a hash
 * index built from the first table on first use; a name with other bytes is compared row by row.
 * The reverse direction scans the second table. The tables are written separately, so a change to
 * one needs a look at the other. Once the index is built, no shared state changes.
 */
#include "JubUtils.h"

namespace {

// clang-format off
const TrJubCharset Charsets[] = {
    {"", 1252}, {"iso8859-1", 1252}, {"iso_8859-1", 1252}, {"iso-8859-1", 1252}, {"ANSI_X3.4-1968", 1252},
    {"iso-ir-6", 1252}, {"ANSI_X3.4-1986", 1252}, {"ISO_646.irv:1991", 1252}, {"ISO646-US", 1252}, {"us", 1252},
    {"IBM367", 1252}, {"cp367", 1252}, {"csASCII", 1252}, {"latin1", 1252}, {"iso_8859-1:1987", 1252},
    {"iso-ir-100", 1252}, {"ibm819", 1252}, {"cp819", 1252}, {"Windows-1252", 1252}, {"us-ascii", 1252},
    {"ascii", 1252},
    {"iso8859-2", 28592}, {"iso-8859-2", 28592}, {"iso_8859-2", 28592}, {"latin2", 28592},
    {"iso_8859-2:1987", 28592}, {"iso-ir-101", 28592}, {"l2", 28592}, {"csISOLatin2", 28592},
    {"Windows-1250", 1250}, {"x-cp1250", 1250}, {"Windows-1251", 1251}, {"x-cp1251", 1251},
    {"Windows-1253", 1253}, {"Windows-1254", 1254},
    {"shift_jis", 932}, {"shift-jis", 932}, {"x-sjis", 932}, {"ms_Kanji", 932}, {"csShiftJIS", 932},
    {"x-ms-cp932", 932}, {"Extended_UNIX_Code_Packed_Format_For_Japanese", 932}, {"csEUCPkdFmtJapanese", 932},
    {"x-euc-jp", 932}, {"x-euc", 932}, {"csISO2022JP", 932}, {"iso-2022-jp", 932},
    {"Windows-1257", 1257},
    {"big5", 950}, {"csbig5", 950}, {"x-x-big5", 950},
    {"GB_2312-80", 936}, {"iso-ir-58", 936}, {"chinese", 936}, {"csISO58GB231280", 936}, {"csGB2312", 936},
    {"gb2312", 936},
    {"csKOI8R", 20866}, {"koi8-r", 20866},
    {"ks_c_5601", 949}, {"ksc_5601", 949}, {"ks_c_5601-1987", 949}, {"korean", 949}, {"euc-kr", 949},
    {"csEUCKR", 949}, {"ISO-2022-KR", 949}, {"csISO2022KR", 949},
    {"iso-8859-8i", 1255}, {"iso-8859-8 Visual", 1255}, {"iso-8859-8", 1255}, {"iso_8859-8", 1255},
    {"iso_8859-8:1988", 1255}, {"iso-ir-138", 1255}, {"hebrew", 1255}, {"csISOLatinHebrew", 1255},
    {"Windows-1255", 1255},
    {"dos-862", 862}, {"Windows-1256", 1256}, {"dos-720", 720}, {"Windows-874", 874}, {"Windows-1258", 1258},
    {"UTF-8", 65001}, {"unicode-1-1-utf-8", 65001}, {"unicode-2-0-utf-8", 65001},
    {"utf-7", 65000}, {"unicode-1-1-utf-7", 65000}, {"csUnicode11UTF7", 65000},
    {"iso-2022-kr", 50225}, {"csISO2022KR", 50225},
    {"HZ-GB-2312", 52936},
    {"ISO_8859-4:1988", 28594}, {"iso-ir-110", 28594}, {"ISO_8859-4", 28594}, {"ISO-8859-4", 28594},
    {"latin4", 28594}, {"l4", 28594}, {"csISOLatin4", 28594},
    {"ISO_8859-5:1988", 28595}, {"iso-ir-144", 28595}, {"ISO_8859-5", 28595}, {"ISO-8859-5", 28595},
    {"cyrillic", 28595}, {"csISOLatinCyrillic", 28595}, {"csISOLatin5", 28595},
    {"ISO_8859-7:1987", 28597}, {"iso-ir-126", 28597}, {"ISO_8859-7", 28597}, {"ISO-8859-7", 28597},
    {"ELOT_928", 28597}, {"ECMA-118", 28597}, {"greek", 28597}, {"greek8", 28597}, {"csISOLatinGreek", 28597},
    {"ISO_8859-9:1989", 28599}, {"iso-ir-148", 28599}, {"ISO_8859-9", 28599}, {"ISO-8859-9", 28599},
    {"latin5", 28599}, {"l5", 28599}, {"csISOLatin5", 28599},
    {"dos-852", 852}, {"dos-866", 866}, {"unicode", 1200}, {"unicodeFEFF", 1201},
    {"irv", 20105}, {"DIN_66003", 20106}, {"SEN_850200_B", 20107}, {"NS_4451-1", 20108}, {"iso-8859-6", 28596},
    {"_autodetect", 50932}, {"_autodetect_kr", 50949}, {"x-user-defined", 50000},
};

// A number stands here once, so row order does not affect the search. Names may repeat: 50220,
// 50221 and 50222 share "iso-2022-jp".
const TrJubCodePage CodePages[] = {
    {720, "dos-720"}, {852, "dos-852"}, {862, "dos-862"}, {866, "dos-866"}, {874, "windows-874"},
    {932, "shift-jis"}, {936, "gb2312"}, {949, "ks_c_5601"}, {950, "big5"}, {1200, "unicode"},
    {1201, "unicodeFEFF"}, {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
    {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"}, {20105, "irv"}, {20106, "DIN_66003"},
    {20107, "SEN_850200_B"}, {20108, "NS_4451-1"}, {20866, "koi8-r"}, {28591, "iso-8859-1"},
    {28592, "iso-8859-2"}, {28593, "iso-8859-3"}, {28594, "iso-8859-4"}, {28595, "iso-8859-5"},
    {28596, "iso-8859-6"}, {28597, "iso-8859-7"}, {28598, "iso-8859-8"}, {28599, "iso-8859-9"},
    {50000, "x-user-defined"}, {50220, "iso-2022-jp"}, {50221, "iso-2022-jp"}, {50222, "iso-2022-jp"},
    {50225, "iso-2022-kr"}, {50932, "_autodetect"}, {50949, "_autodetect_kr"}, {51932, "x-euc"},
    {51949, "euc-kr"}, {52936, "hz-gb-2312"}, {65000, "utf-7"}, {65001, "utf-8"},
};
// clang-format on

static_assert(std::size(Charsets) == 132);
// The counts pin both tables: a row added or lost stops the build until the number is changed too.
static_assert(std::size(CodePages) == 46);

// Reading as unsigned char matters: where plain char is signed, bytes from 0x80 up would be
// negative and pass the test. Empty text counts as ASCII.
bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Folds A to Z only and ignores the locale. The index keys and the names looked up must both pass
// through here, or they would not meet.
std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The charset table by lower-cased name, keeping the first entry of each name.
const std::unordered_map<std::string, int32_t>& CharsetIndex() {
    // Initialized once, even with several threads calling, and never deleted, so the reference
    // stays valid while other static objects are destroyed.
    static const auto* index = [] {
        auto* map = new std::unordered_map<std::string, int32_t>;
        // emplace leaves an existing key alone, so table order decides: "csISOLatin5" is listed
        // with 28595 and later with 28599, and stays 28595. Assigning instead would let the last
        // row win.
        for (const TrJubCharset& entry : Charsets) map->emplace(AsciiLower(entry.CharsetName), entry.CodePage);
        return map;
    }();
    return *index;
}

}  // namespace

// The spans refer to static arrays and stay valid for the whole run.
std::span<const TrJubCharset> CharsetTable() { return Charsets; }
std::span<const TrJubCodePage> CodePageTable() { return CodePages; }

// Both branches give the first matching row: the index kept only first entries, and the loop stops
// at the first hit.
int32_t CharsetToCodePage(std::string_view charsetName) {
    if (IsAscii(charsetName)) {
        const auto& index = CharsetIndex();
        auto it = index.find(AsciiLower(charsetName));
        return it == index.end() ? 0 : it->second;
    }
    // Some non-ASCII letters fold to ASCII ones (the Kelvin sign to k).
    for (const TrJubCharset& entry : Charsets)
        if (Rtl::SameText(entry.CharsetName, charsetName)) return entry.CodePage;
    return 0;
}

// Not an exact inverse of CharsetToCodePage: 28591 gives "iso-8859-1", which that function maps to
// 1252.
std::string CodePageToCharset(int32_t codePage) {
    for (const TrJubCodePage& entry : CodePages)
        if (entry.CodePage == codePage) return entry.CharsetName;
    return "";
}

std::u16string AnsiToWide(std::string_view text) { return Rtl::Utf8ToUtf16(text); }

std::string HexDump(const void* bytes, size_t count) {
    static const char Digits[] = "0123456789ABCDEF";
    const auto* b = static_cast<const uint8_t*>(bytes);
    std::string out;
    // Two digits a byte plus two blanks for four bytes make count * 2 + count / 2, so the string
    // need not grow. Five bytes 01 to 05 give "01020304  05"; a count divisible by four leaves two
    // blanks at the end.
    out.reserve(count * 2 + count / 2 + 2);
    for (size_t i = 0; i < count; ++i) {
        out += Digits[b[i] >> 4];
        out += Digits[b[i] & 0xF];
        if (i % 4 == 3) out += "  ";
    }
    return out;
}

// Searches for the character's UTF-8 bytes. In valid UTF-8 such a match cannot begin inside
// another character.
std::string DoubleChar(std::string_view text, char32_t character) {
    std::string ch;
    Rtl::AppendUtf8(ch, character);
    std::string out;
    out.reserve(text.size() + 8);
    size_t from = 0;
    // The search resumes behind the match in the source, so an added copy is never doubled again:
    // "a&b" becomes "a&&b", and "&&" becomes "&&&&".
    for (size_t at; (at = text.find(ch, from)) != std::string_view::npos; from = at + ch.size()) {
        out.append(text.substr(from, at + ch.size() - from));
        out += ch;
    }
    out.append(text.substr(from));
    return out;
}

// 300 is written as AC 02: its low seven bits, 2C, with the high bit set, then 300 >> 7 = 2. Zero
// still takes one byte, and the largest value takes ten.
void AppendVarint(std::string& out, uint64_t n) {
    for (; n >= 0x80; n >>= 7) out += static_cast<char>((n & 0x7F) | 0x80);
    out += static_cast<char>(n);
}
