#include "MapiHeaderText.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <vector>

#include "RtlText.h"

namespace Mapi {

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

enum class TBadBytes { Fail, Replace };

// Bytes that are no character of the charset: one U+FFFD for each sequence ICU rejects. ICU's own
// substitution may give U+001A instead, which readers do not show.
void ReplaceBadBytes(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                     UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    static const UChar replacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// ICU's conversion; false when the charset is unknown to it, or, with TBadBytes::Fail, when the
// bytes do not convert cleanly.
bool Convert(std::string_view bytes, const std::string& charset, std::string& out, TBadBytes bad = TBadBytes::Fail) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(charset.c_str(), &status), ucnv_close);
    if (U_FAILURE(status) || !converter) return false;
    if (bad == TBadBytes::Replace)
        ucnv_setToUCallBack(converter.get(), ReplaceBadBytes, nullptr, nullptr, nullptr, &status);
    else ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::u16string wide(bytes.size() * 2 + 16, u'\0');
    status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                   static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return false;
    wide.resize(static_cast<size_t>(length));
    out = Rtl::Utf16ToUtf8(wide);
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    if (Convert(bytes, "windows-1252", out)) return out;
    // Bytes that windows-1252 leaves undefined stand for the Latin-1 characters of their value.
    out.clear();
    for (char c : bytes) Rtl::AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string UndeclaredToUtf8(std::string_view bytes) {
    if (IsAscii(bytes) || Rtl::IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = Base64Value(c);
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string DecodeQ(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out.push_back(' ');
        } else if (text[i] == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct TEncodedWord {
    std::string Charset;
    std::string Bytes;
    size_t End = 0;  // just past "?="
};

// The encoded word "=?charset?B|Q?text?=" at `pos`, if one stands there.
bool ParseEncodedWord(std::string_view text, size_t pos, TEncodedWord& word) {
    if (text.compare(pos, 2, "=?") != 0) return false;
    size_t charsetEnd = text.find('?', pos + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd == pos + 2 || charsetEnd + 2 >= text.size()) return false;
    char encoding = text[charsetEnd + 1];
    if (text[charsetEnd + 2] != '?') return false;
    size_t dataStart = charsetEnd + 3;
    size_t dataEnd = text.find("?=", dataStart);
    if (dataEnd == std::string_view::npos) return false;
    std::string_view data = text.substr(dataStart, dataEnd - dataStart);
    if (data.find_first_of(" \t") != std::string_view::npos) return false;
    std::string charset(text.substr(pos + 2, charsetEnd - pos - 2));
    // A language of the charset ("utf-8*en") does not change the bytes.
    if (size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);
    if (encoding == 'B' || encoding == 'b') word.Bytes = DecodeBase64(data);
    else if (encoding == 'Q' || encoding == 'q') word.Bytes = DecodeQ(data);
    else return false;
    word.Charset = Rtl::LowerCase(charset);
    word.End = dataEnd + 2;
    return true;
}

std::string Unfold(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r' || c == '\n') continue;
        out.push_back(c);
    }
    return out;
}

// Adjacent encoded words of one charset: joined, since a character may be split between two words;
// one by one when the joined bytes do not convert (a stateful charset such as iso-2022-jp refuses
// one word's closing shift followed by the next word's opening one).
std::string WordsToUtf8(const std::vector<std::string>& words, const std::string& charset) {
    std::string joined;
    for (const std::string& word : words) joined += word;
    if (words.size() == 1) return CharsetToUtf8(joined, charset);
    std::string out;
    if (Convert(joined, charset, out)) return out;
    out.clear();
    for (const std::string& word : words) out += CharsetToUtf8(word, charset);
    return out;
}

}  // namespace

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
    std::string name = Rtl::LowerCase(Rtl::Trim(charset));
    // No shortcut for ASCII bytes: 7-bit charsets such as iso-2022-jp need converting too.
    if (name.empty() || name == "us-ascii" || name == "ascii" || name == "us_ascii") return UndeclaredToUtf8(bytes);
    if (name == "utf-8" || name == "utf8")
        return Rtl::IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
    // A charset the reader knows keeps what is valid of it; only its bad bytes are replaced.
    std::string out;
    if (Convert(bytes, name, out, TBadBytes::Replace)) return out;
    return UndeclaredToUtf8(bytes);
}

std::string DecodeHeaderText(std::string_view raw) {
    std::string text = Unfold(raw);
    std::string out;
    std::string pending;             // undecoded text since the last encoded word
    std::string wordCharset;         // charset of the encoded words being joined
    std::vector<std::string> words;  // their bytes
    auto flushWords = [&] {
        if (words.empty()) return;
        out += WordsToUtf8(words, wordCharset);
        words.clear();
        wordCharset.clear();
    };
    bool afterWord = false;
    size_t pos = 0;
    while (pos < text.size()) {
        TEncodedWord word;
        if (ParseEncodedWord(text, pos, word)) {
            bool blanksOnly = pending.find_first_not_of(" \t") == std::string::npos;
            if (!(afterWord && blanksOnly)) {
                flushWords();
                out += UndeclaredToUtf8(pending);
            }
            pending.clear();
            if (word.Charset != wordCharset) flushWords();
            wordCharset = word.Charset;
            words.push_back(std::move(word.Bytes));
            afterWord = true;
            pos = word.End;
            continue;
        }
        pending.push_back(text[pos++]);
    }
    flushWords();
    out += UndeclaredToUtf8(pending);
    return out;
}

}  // namespace Mapi
