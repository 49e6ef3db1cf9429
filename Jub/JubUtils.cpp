#include "JubUtils.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>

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
static_assert(std::size(CodePages) == 46);

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The charset table by lower-cased name, keeping the first entry of each name.
const std::unordered_map<std::string, int32_t>& CharsetIndex() {
    static const auto* index = [] {
        auto* map = new std::unordered_map<std::string, int32_t>;
        for (const TrJubCharset& entry : Charsets) map->emplace(AsciiLower(entry.CharsetName), entry.CodePage);
        return map;
    }();
    return *index;
}

}  // namespace

std::span<const TrJubCharset> CharsetTable() { return Charsets; }
std::span<const TrJubCodePage> CodePageTable() { return CodePages; }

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
    out.reserve(count * 2 + count / 2 + 2);
    for (size_t i = 0; i < count; ++i) {
        out += Digits[b[i] >> 4];
        out += Digits[b[i] & 0xF];
        if (i % 4 == 3) out += "  ";
    }
    return out;
}

std::string DoubleChar(std::string_view text, char32_t character) {
    std::string ch;
    Rtl::AppendUtf8(ch, character);
    std::string out;
    out.reserve(text.size() + 8);
    size_t from = 0;
    for (size_t at; (at = text.find(ch, from)) != std::string_view::npos; from = at + ch.size()) {
        out.append(text.substr(from, at + ch.size() - from));
        out += ch;
    }
    out.append(text.substr(from));
    return out;
}

// ---- Code-page conversion through ICU ----

EJubCodePageError::EJubCodePageError(int32_t codePage)
    : Rtl::EConvertError("Code page " + std::to_string(codePage) + " cannot be converted."), FCodePage(codePage) {}

namespace {

constexpr char16_t Replacement = 0xFFFD;

// The converter names of the code pages whose numbers do not follow the Windows or IBM naming.
const char* SpecialConverterName(int32_t codePage) {
    switch (codePage) {
        case 1200: return "UTF-16LE";
        case 1201: return "UTF-16BE";
        case 12000: return "UTF-32LE";
        case 12001: return "UTF-32BE";
        case 20127: return "US-ASCII";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 28591: return "ISO-8859-1";
        case 28592: return "ISO-8859-2";
        case 28593: return "ISO-8859-3";
        case 28594: return "ISO-8859-4";
        case 28595: return "ISO-8859-5";
        case 28596: return "ISO-8859-6";
        case 28597: return "ISO-8859-7";
        case 28598: return "ISO-8859-8";
        case 28599: return "ISO-8859-9";
        case 28603: return "ISO-8859-13";
        case 28605: return "ISO-8859-15";
        case 50220:
        case 50221:
        case 50222: return "ISO-2022-JP";
        case 50225: return "ISO-2022-KR";
        case 51932: return "EUC-JP";
        case 51936: return "GB2312";
        case 51949: return "EUC-KR";
        case 52936: return "HZ-GB-2312";
        case 54936: return "GB18030";
        case 65000: return "UTF-7";
        case 65001: return "UTF-8";
        // Auto-detection, user-defined and the 7-bit national variants have no converter.
        case 20105:
        case 20106:
        case 20107:
        case 20108:
        case 50000:
        case 50932:
        case 50949: return "";
        default: return nullptr;
    }
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, ConverterCloser>;

void ToUnicodeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar*>(&Replacement), 1, 0, error);
}

TConverter OpenConverter(const std::string& name) {
    UErrorCode error = U_ZERO_ERROR;
    TConverter converter(ucnv_open(name.c_str(), &error));
    if (U_FAILURE(error)) return nullptr;
    ucnv_setToUCallBack(converter.get(), ToUnicodeReplacement, nullptr, nullptr, nullptr, &error);
    if (ucnv_getMaxCharSize(converter.get()) <= 2) {
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_setSubstChars(converter.get(), "?", 1, &ignored);
    }
    return converter;
}

// What is known of a code page once asked for: its converter name, and for single-byte code
// pages the whole byte table, which makes their conversion a lookup.
struct TCodePageInfo {
    bool Valid = false;
    bool SingleByte = false;
    std::string ConverterName;
    char16_t ToWide[256] = {};
};

TCodePageInfo* BuildInfo(int32_t codePage) {
    auto* info = new TCodePageInfo;
    TConverter converter;
    if (const char* special = SpecialConverterName(codePage)) {
        if (*special) {
            info->ConverterName = special;
            converter = OpenConverter(info->ConverterName);
        }
    } else if (codePage > 0) {
        for (const char* prefix : {"windows-", "ibm-"}) {
            info->ConverterName = prefix + std::to_string(codePage);
            converter = OpenConverter(info->ConverterName);
            if (converter) break;
        }
    }
    if (!converter) return info;
    info->Valid = true;
    if (ucnv_getMaxCharSize(converter.get()) == 1 && ucnv_getMinCharSize(converter.get()) == 1) {
        info->SingleByte = true;
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            UChar out[4];
            UErrorCode error = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(converter.get(), out, 4, &byte, 1, &error);
            info->ToWide[b] = (U_SUCCESS(error) && n == 1) ? static_cast<char16_t>(out[0]) : Replacement;
        }
    }
    return info;
}

const TCodePageInfo& CodePageInfo(int32_t codePage) {
    // Each thread remembers the last code page it used, so that repeated conversions skip the lock.
    thread_local int32_t lastCodePage = -1;
    thread_local const TCodePageInfo* lastInfo = nullptr;
    if (lastInfo && lastCodePage == codePage) return *lastInfo;

    static std::mutex lock;
    static auto* infos = new std::unordered_map<int32_t, std::unique_ptr<TCodePageInfo>>;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = (*infos)[codePage];
    if (!slot) slot.reset(BuildInfo(codePage));
    lastCodePage = codePage;
    lastInfo = slot.get();
    return *slot;
}

// Converters are not shareable between threads: each thread keeps its own, one per code page.
UConverter* ThreadConverter(int32_t codePage, const TCodePageInfo& info) {
    thread_local std::unordered_map<int32_t, TConverter> converters;
    TConverter& converter = converters[codePage];
    if (!converter) converter = OpenConverter(info.ConverterName);
    if (!converter) throw EJubCodePageError(codePage);
    ucnv_reset(converter.get());
    return converter.get();
}

const TCodePageInfo& ValidInfo(int32_t codePage) {
    const TCodePageInfo& info = CodePageInfo(codePage);
    if (!info.Valid) throw EJubCodePageError(codePage);
    return info;
}

}  // namespace

bool IsValidCodePage(int32_t codePage) { return CodePageInfo(codePage).Valid; }

namespace {

// Runs one ICU conversion into `out`, growing it while ICU reports that it is full. `step`
// converts from where the last call stopped into [target, targetEnd).
template <typename TOut, typename TStep>
void ConvertGrowing(TOut& out, int32_t codePage, TStep step) {
    using TUnit = std::remove_reference_t<decltype(*out.data())>;
    size_t used = 0;
    for (;;) {
        TUnit* target = out.data() + used;
        UErrorCode error = U_ZERO_ERROR;
        step(target, out.data() + out.size(), error);
        used = static_cast<size_t>(target - out.data());
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(error)) throw EJubCodePageError(codePage);
        break;
    }
    out.resize(used);
}

}  // namespace

std::u16string CodePageToWide(std::string_view bytes, int32_t codePage) {
    const TCodePageInfo& info = ValidInfo(codePage);
    if (codePage == 65001) return Rtl::Utf8ToUtf16(bytes);
    std::u16string out;
    if (info.SingleByte) {
        out.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) out[i] = info.ToWide[static_cast<uint8_t>(bytes[i])];
        return out;
    }
    if (bytes.empty()) return out;
    UConverter* converter = ThreadConverter(codePage, info);
    // Few code pages yield more UTF-16 units than bytes; the buffer grows when one does.
    out.resize(bytes.size() + 16);
    const char* source = bytes.data();
    const char* sourceEnd = source + bytes.size();
    ConvertGrowing(out, codePage, [&](char16_t*& target, char16_t* targetEnd, UErrorCode& error) {
        auto* t = reinterpret_cast<UChar*>(target);
        ucnv_toUnicode(converter, &t, reinterpret_cast<UChar*>(targetEnd), &source, sourceEnd, nullptr, true, &error);
        target = reinterpret_cast<char16_t*>(t);
    });
    return out;
}

std::string CodePageToUtf8(std::string_view bytes, int32_t codePage) {
    return Rtl::Utf16ToUtf8(CodePageToWide(bytes, codePage));
}

std::string WideToCodePage(std::u16string_view text, int32_t codePage) {
    const TCodePageInfo& info = ValidInfo(codePage);
    if (codePage == 65001) return Rtl::Utf16ToUtf8(text);
    std::string out;
    if (text.empty()) return out;
    UConverter* converter = ThreadConverter(codePage, info);
    out.resize(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter)) + 16);
    const auto* source = reinterpret_cast<const UChar*>(text.data());
    const UChar* sourceEnd = source + text.size();
    ConvertGrowing(out, codePage, [&](char*& target, char* targetEnd, UErrorCode& error) {
        ucnv_fromUnicode(converter, &target, targetEnd, &source, sourceEnd, nullptr, true, &error);
    });
    return out;
}
