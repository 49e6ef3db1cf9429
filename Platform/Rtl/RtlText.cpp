/*
 * Converts text between UTF-8, UTF-16 and UTF-32, maps and compares case, and trims, splits and
 * parses strings. The conversions, case mapping and character counts all read through DecodeUtf8
 * or DecodeUtf16, which advance the caller's index by at least one unit even on malformed input,
 * so their loops end. IsValidUtf8 does its own stricter walk, because the decoders hide errors
 * behind U+FFFD. Nothing here keeps state between calls.
 */
#include "RtlText.h"

#include "RtlException.h"

#include <unicode/uchar.h>

#include <charconv>

namespace Rtl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[i], advancing i; bad sequences yield U+FFFD and skip one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // The index of the last continuation byte must lie inside the text. A sequence cut off by the
    // end yields U+FFFD for its lead byte, and the bytes left are then decoded on their own.
    if (i + extra >= text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        // Only the lead byte is skipped, so a good character after a broken sequence survives: E2
        // 41 42 reads as U+FFFD, "A", "B".
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past U+10FFFF and surrogates are refused after decoding. C0 80 would
    // give 0, below the least value 0x80 of a two-byte form, so it becomes two U+FFFD, one for
    // each byte.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

// One character at `i` (advanced past it); a lone surrogate reads as the replacement character.
char32_t DecodeUtf16(std::u16string_view text, size_t& i) {
    char32_t c = text[i++];
    // A high surrogate joins the next unit only when that is a low one: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600. Otherwise the next unit is left for the following call.
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return c >= 0xD800 && c <= 0xDFFF ? kReplacement : c;
}

// `cp` is a character (no surrogate, at most U+10FFFF).
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// ASCII is mapped here, the rest by `map` per character: most text is ASCII, and the simple case
// mapping of ICU is a call per character (its string calls map fully, with context).
template <typename Map, typename AsciiMap>
std::string MapChars(std::string_view text, Map map, AsciiMap ascii) {
    std::string out;
    // The size is only a first guess: a mapped character may take more or fewer bytes than the one
    // it replaces.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(ascii(c));
            ++i;
        } else {
            AppendUtf8(out, map(DecodeUtf8(text, i)));
        }
    }
    return out;
}

// As MapChars on the UTF-8 form, without it: a lone surrogate reads as the replacement character.
template <typename Map, typename AsciiMap>
std::u16string MapWide(std::u16string_view text, Map map, AsciiMap ascii) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] < 0x80) {
            out += static_cast<char16_t>(ascii(text[i++]));
            continue;
        }
        char32_t c = map(DecodeUtf16(text, i));
        // AppendUtf16 does not check its character as AppendUtf8 does, so a mapped value outside
        // its precondition is replaced here.
        AppendUtf16(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c);
    }
    return out;
}

char32_t ToUpper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t ToLower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
constexpr char32_t AsciiUpper(char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }
char32_t AsciiLowered(char32_t c) { return AsciiLower(static_cast<char16_t>(c)); }
// Folds one character to one character, so "ß" does not equal "ss". The ASCII branch must agree
// with the shortcut in CompareText, which lowers ASCII bytes the same way.
char32_t Fold(char32_t c) {
    if (c < 0x80) return AsciiLowered(c);
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and trimming would
// eat the ends of UTF-8 characters.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    // Checked here so that callers may pass any value; the branches below then write well-formed
    // UTF-8 only.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string Utf8ToUtf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out += DecodeUtf8(text, i);
    return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) AppendUtf8(out, c);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf16(text, i));
    return out;
}

// Each byte that DecodeUtf8 skips as malformed counts as one character, which keeps this count in
// step with Utf8Left and Utf8ToUtf32.
size_t Utf8Length(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        DecodeUtf8(text, i);
        ++n;
    }
    return n;
}

std::string Utf8Left(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t n = 0; n < count && i < text.size(); ++n) DecodeUtf8(text, i);
    // The original bytes are returned, not re-encoded ones, so malformed bytes within the prefix
    // stay as they are.
    return std::string(text.substr(0, i));
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // The smallest value that needs this length; a smaller decoded value is an overlong form.
        uint32_t least = 0;
        if ((c & 0xE0) == 0xC0) length = 2, least = 0x80;
        else if ((c & 0xF0) == 0xE0) length = 3, least = 0x800;
        else if ((c & 0xF8) == 0xF0) length = 4, least = 0x10000;
        else return false;
        // Compares what is left with the length, so the reads of text[i + k] below stay inside the
        // text.
        if (text.size() - i < length) return false;
        // Keeps the payload bits of the lead byte: the shift by length + 1 leaves 0x1F for two
        // bytes, 0x0F for three and 0x07 for four.
        uint32_t code = c & (0xFFu >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            code = (code << 6) | (b & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string Utf8TruncateBytes(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    // The text is longer than `bytes` here, so text[end] exists. While the byte at the cut is a
    // continuation byte, the cut would split a character and moves back: "aé" (61 C3 A9) cut to 2
    // bytes gives "a".
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::string UpperCase(std::string_view text) { return MapChars(text, ToUpper, AsciiUpper); }
std::string LowerCase(std::string_view text) { return MapChars(text, ToLower, AsciiLowered); }
std::u16string WideUpperCase(std::u16string_view text) { return MapWide(text, ToUpper, AsciiUpper); }
std::u16string WideLowerCase(std::u16string_view text) { return MapWide(text, ToLower, AsciiLowered); }

// Orders by folded code point, not by any language's collation; when one text is a prefix of the
// other, the shorter comes first.
int CompareText(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Two ASCII bytes, as names and keywords mostly are, compare without decoding.
        const auto ua = static_cast<unsigned char>(a[i]), ub = static_cast<unsigned char>(b[j]);
        if ((ua | ub) < 0x80) {
            const char32_t la = AsciiLowered(ua), lb = AsciiLowered(ub);
            if (la != lb) return la < lb ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        // As soon as one side is not ASCII, both are decoded, because the two may still match: the
        // Kelvin sign U+212A folds to "k". The indexes advance separately, as equal characters can
        // differ in byte length.
        char32_t ca = Fold(DecodeUtf8(a, i));
        char32_t cb = Fold(DecodeUtf8(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::string TrimLeft(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && IsBlank(text[b])) ++b;
    return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(0, e));
}

// The result points into the caller's text and must not outlive it. The second loop stops at b, so
// a text of blanks only gives an empty view.
std::string_view TrimView(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(uint64_t value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Runs at least once, so 0 gives "0". `digits` is a minimum width: 255 with 4 gives "00FF",
    // while a longer number is not cut.
    do {
        out.insert(out.begin(), kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < digits) out.insert(out.begin(), '0');
    return out;
}

int64_t StrToInt(std::string_view text) {
    std::string t = Trim(text);
    std::string_view v = t;
    bool negative = false;
    // The sign comes before the base prefix, so "-$10" is -16. A second sign fails, since
    // from_chars takes none for an unsigned type.
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (!v.empty() && v[0] == '$') {
        base = 16;
        v.remove_prefix(1);
    } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
    // The whole text must be consumed, so "12a" is an error. A negative number may be one larger
    // in magnitude than a positive one, which lets -9223372036854775808 through.
    if (v.empty() || ec != std::errc() || ptr != v.data() + v.size() ||
        magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    // The subtraction is unsigned because negating the magnitude of the lowest value as int64_t
    // would overflow.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Only EConvertError turns into the fallback; an empty text and a number outside int64_t both
// raise it.
int64_t StrToIntDef(std::string_view text, int64_t fallback) {
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return fallback;
    }
}

TStringList SplitLines(std::string_view text) {
    TStringList lines;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        // Trailing line breaks bring the loop to the end of the text with nothing collected, and
        // that adds no line.
        if (i > start) lines.emplace_back(text.substr(start, i - start));
    }
    return lines;
}

TStringList SplitText(std::string_view text, std::string_view separators) {
    TStringList pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find_first_of(separators, start);
        // The piece after the last separator is added even when empty: "a;;b;" split at ";" gives
        // "a", "", "b", "". An empty text gives one empty piece.
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

bool StartsText(std::string_view prefix, std::string_view text) {
    // The prefix is measured in characters, not bytes, because letters that fold alike can differ
    // in length. An empty prefix matches every text, and a text shorter than the prefix does not
    // match.
    return CompareText(Utf8Left(text, Utf8Length(prefix)), prefix) == 0;
}

}  // namespace Rtl
