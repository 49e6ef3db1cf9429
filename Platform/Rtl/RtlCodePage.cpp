/*
 * Converts between byte strings in a numbered code page and UTF-16 or UTF-8, using ICU. A code
 * page is looked up once per process and its description kept for good, even when it has no
 * converter. Single-byte pages are then decoded from a table; UTF-8 goes to the functions of the
 * text unit, and the rest runs through an ICU converter that each thread keeps for itself. Input
 * that can't be decoded becomes U+FFFD, while a code page without a converter raises
 * ECodePageError.
 */
#include "RtlCodePage.h"

#include "RtlText.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace Rtl {

ECodePageError::ECodePageError(int32_t codePage)
    : EConvertError("Code page " + std::to_string(codePage) + " cannot be converted."), FCodePage(codePage) {}

namespace {

constexpr char16_t Replacement = 0xFFFD;

// The converter names of the code pages whose numbers do not follow the Windows or IBM naming.
const char* SpecialConverterName(int32_t codePage) {
    // Three kinds of answer: a name to open, an empty string for a page known to have no
    // converter, and null for "build the name from the number".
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
    // The higher reasons are reset, close and clone notices, not bad input, and nothing may be
    // written for them.
    if (reason > UCNV_IRREGULAR) return;
    *error = U_ZERO_ERROR;
    // Clearing the error above lets the conversion go on after the bad bytes, with this one
    // character in their place.
    ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar*>(&Replacement), 1, 0, error);
}

TConverter OpenConverter(const std::string& name) {
    UErrorCode error = U_ZERO_ERROR;
    TConverter converter(ucnv_open(name.c_str(), &error));
    if (U_FAILURE(error)) return nullptr;
    ucnv_setToUCallBack(converter.get(), ToUnicodeReplacement, nullptr, nullptr, nullptr, &error);
    // Characters missing from a page of at most two bytes per character are written as "?". A
    // converter that refuses this keeps its own substitute, hence the separate error code.
    if (ucnv_getMaxCharSize(converter.get()) <= 2) {
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_setSubstChars(converter.get(), "?", 1, &ignored);
    }
    return converter;
}

// What is known of a code page once asked for: its converter name, and for single-byte code
// pages the whole byte table, which makes their conversion a lookup.
struct TCodePageInfo {
    // False is remembered too, so asking again for an unknown page doesn't search ICU a second
    // time.
    bool Valid = false;
    bool SingleByte = false;
    std::string ConverterName;
    char16_t ToWide[256] = {};
};

// Returns an object in any case; a page that can't be opened has Valid false. The caller takes
// ownership.
TCodePageInfo* BuildInfo(int32_t codePage) {
    auto* info = new TCodePageInfo;
    TConverter converter;
    if (const char* special = SpecialConverterName(codePage)) {
        if (*special) {
            info->ConverterName = special;
            converter = OpenConverter(info->ConverterName);
        }
    } else if (codePage > 0) {
        // The Windows name is tried first, as the same number can exist under both: 1252 opens as
        // "windows-1252", and "ibm-1252" would only be tried if that failed.
        for (const char* prefix : {"windows-", "ibm-"}) {
            info->ConverterName = prefix + std::to_string(codePage);
            converter = OpenConverter(info->ConverterName);
            if (converter) break;
        }
    }
    if (!converter) return info;
    info->Valid = true;
    // Both sizes have to be 1: a page that mixes one-byte and two-byte characters can't be decoded
    // byte by byte.
    if (ucnv_getMaxCharSize(converter.get()) == 1 && ucnv_getMinCharSize(converter.get()) == 1) {
        info->SingleByte = true;
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            UChar out[4];
            UErrorCode error = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(converter.get(), out, 4, &byte, 1, &error);
            // A byte that doesn't yield exactly one UTF-16 unit is stored as U+FFFD, so the lookup
            // needs no error path.
            info->ToWide[b] = (U_SUCCESS(error) && n == 1) ? static_cast<char16_t>(out[0]) : Replacement;
        }
    }
    return info;
}

const TCodePageInfo& CodePageInfo(int32_t codePage) {
    // Each thread remembers the last code page it used, so that repeated conversions skip the lock.
    thread_local int32_t lastCodePage = -1;
    thread_local const TCodePageInfo* lastInfo = nullptr;
    // The pointer is tested as well, since a caller may ask for page -1, the initial value of
    // lastCodePage.
    if (lastInfo && lastCodePage == codePage) return *lastInfo;

    static std::mutex lock;
    // Not destroyed at exit, so references stay good for threads still running. The entries are
    // held by pointer and don't move when the map grows, and they aren't changed once built, which
    // is why they can be read without the lock.
    static auto* infos = new std::unordered_map<int32_t, std::unique_ptr<TCodePageInfo>>;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = (*infos)[codePage];
    // Built under the lock, so two threads asking for the same new page don't both build it.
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
    if (!converter) throw ECodePageError(codePage);
    // Drops shift state or half a character left by an earlier conversion. The converter is shared
    // by all calls on this thread for this page, so one conversion has to finish before the next
    // begins.
    ucnv_reset(converter.get());
    return converter.get();
}

const TCodePageInfo& ValidInfo(int32_t codePage) {
    const TCodePageInfo& info = CodePageInfo(codePage);
    if (!info.Valid) throw ECodePageError(codePage);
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
    // Units written so far. The target is worked out from it on each round, because resize may
    // move the buffer.
    size_t used = 0;
    for (;;) {
        TUnit* target = out.data() + used;
        UErrorCode error = U_ZERO_ERROR;
        step(target, out.data() + out.size(), error);
        used = static_cast<size_t>(target - out.data());
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            // Doubling only helps if the buffer isn't empty, so callers have to pass one with some
            // room; both add 16. The step keeps its own source position, so the next round
            // continues instead of starting over.
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(error)) throw ECodePageError(codePage);
        break;
    }
    out.resize(used);
}

}  // namespace

std::u16string CodePageToWide(std::string_view bytes, int32_t codePage) {
    const TCodePageInfo& info = ValidInfo(codePage);
    if (codePage == 65001) return Utf8ToUtf16(bytes);
    std::u16string out;
    if (info.SingleByte) {
        out.resize(bytes.size());
        // The cast matters where char is signed: byte E9 would otherwise index at -23 instead of
        // 233.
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
        // The flag "true" says that this is all the input, so a character cut off at the end is
        // reported to the callback and becomes U+FFFD.
        ucnv_toUnicode(converter, &t, reinterpret_cast<UChar*>(targetEnd), &source, sourceEnd, nullptr, true, &error);
        target = reinterpret_cast<char16_t*>(t);
    });
    return out;
}

std::string CodePageToUtf8(std::string_view bytes, int32_t codePage) {
    return Utf16ToUtf8(CodePageToWide(bytes, codePage));
}

std::string WideToCodePage(std::u16string_view text, int32_t codePage) {
    const TCodePageInfo& info = ValidInfo(codePage);
    if (codePage == 65001) return Utf16ToUtf8(text);
    std::string out;
    if (text.empty()) return out;
    UConverter* converter = ThreadConverter(codePage, info);
    // Ten units in a page of two bytes per character reserve 36 bytes. Escape sequences of
    // stateful pages can need more, which ConvertGrowing provides.
    out.resize(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter)) + 16);
    const auto* source = reinterpret_cast<const UChar*>(text.data());
    const UChar* sourceEnd = source + text.size();
    ConvertGrowing(out, codePage, [&](char*& target, char* targetEnd, UErrorCode& error) {
        // Flushing here also lets stateful encodings write their closing shift sequence.
        ucnv_fromUnicode(converter, &target, targetEnd, &source, sourceEnd, nullptr, true, &error);
    });
    return out;
}

}  // namespace Rtl
