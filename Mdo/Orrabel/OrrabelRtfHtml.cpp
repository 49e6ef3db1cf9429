/*
 * Extracts the HTML carried inside RTF with a state machine that is fed one byte at a time.
 * ConvertRtfStreamToHtml reads the stream in chunks and passes them in order to Extract, whose
 * state lives on between calls. Extract collects control words through ScanControlChar, lets
 * ProcessPendingWord act on the meaning found by Classify, and hands other characters to CopyText,
 * which decides whether they are output. The first chunk must be marked as such, because it resets
 * the state and writes the charset tag.
 */
#include "OrrabelRtfHtml.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "MapiInterfaces.h"
#include "MapiStream.h"

using namespace Mapi;

namespace Orrabel {

namespace {

constexpr size_t kInputChunk = 1000000;
// The 2000 bytes beyond an input chunk leave room for the meta tag in front of the first chunk's
// text.
constexpr size_t kOutputCapacity = 1002000;
// A chunk that does not show \rtf and \fromhtml by then is not encapsulated HTML.
constexpr size_t kHeaderWindow = 502;
constexpr int kUtf8CodePage = 65001;
constexpr long kMaxParamValue = 0x7FFFFFFF;

struct TCharset {
    int CodePage;
    const char* Name;
};

constexpr TCharset kCharsets[] = {
    {720, "dos-720"},       {852, "dos-852"},          {862, "dos-862"},
    {866, "dos-866"},       {874, "windows-874"},      {932, "shift-jis"},
    {936, "gb2312"},        {949, "ks_c_5601"},        {950, "big5"},
    {1200, "unicode"},      {1201, "unicodeFEFF"},     {1250, "windows-1250"},
    {1251, "windows-1251"}, {1252, "windows-1252"},    {1253, "windows-1253"},
    {1254, "windows-1254"}, {1255, "windows-1255"},    {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"},    {20105, "irv"},
    {20106, "DIN_66003"},   {20107, "SEN_850200_B"},   {20108, "NS_4451-1"},
    {20866, "koi8-r"},      {28591, "iso-8859-1"},     {28592, "iso-8859-2"},
    {28593, "iso-8859-3"},  {28594, "iso-8859-4"},     {28595, "iso-8859-5"},
    {28596, "iso-8859-6"},  {28597, "iso-8859-7"},     {28598, "iso-8859-8"},
    {28599, "iso-8859-9"},  {50000, "x-user-defined"}, {50220, "iso-2022-jp"},
    {50221, "iso-2022-jp"}, {50222, "iso-2022-jp"},    {50225, "iso-2022-kr"},
    {50932, "_autodetect"}, {50949, "_autodetect_kr"}, {51932, "x-euc"},
    {51949, "euc-kr"},      {52936, "hz-gb-2312"},     {65000, "utf-7"},
    {65001, "utf-8"},
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Gives the number of bytes written, without a terminating null. The result is 0, with nothing
// written, for a code page outside the table, a null buffer or one too small for the whole tag.
size_t WriteCharsetMetaTag(int codePage, char* output, size_t capacity) {
    for (const TCharset& charset : kCharsets) {
        if (charset.CodePage != codePage) continue;
        std::string line = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=";
        line += charset.Name;
        line += "\">";
        if (!output || line.size() > capacity) return 0;
        std::memcpy(output, line.data(), line.size());
        return line.size();
    }
    return 0;
}

void TRtfHtmlScanner::Reset() { *this = TRtfHtmlScanner(); }

// A full buffer drops the character and sets FOverflow, so callers need no check of their own;
// Extract tests the flag after each input byte.
void TRtfHtmlScanner::Emit(char c) {
    if (FOutLength >= FOutCapacity) {
        FOverflow = true;
        return;
    }
    FOut[FOutLength++] = c;
}

void TRtfHtmlScanner::EmitUnicode(long value) {
    if (FMetaCodePage != kUtf8CodePage) {
        Emit('?');
        return;
    }
    auto code = static_cast<uint32_t>(static_cast<uint16_t>(value));
    if (FPendingHighSurrogate) {
        uint32_t high = FPendingHighSurrogate;
        FPendingHighSurrogate = 0;
        if (code >= 0xDC00 && code <= 0xDFFF) {
            // A surrogate pair is one character in UTF-8.
            uint32_t full = 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00);
            Emit(static_cast<char>(0xF0 | (full >> 18)));
            Emit(static_cast<char>(0x80 | ((full >> 12) & 0x3F)));
            Emit(static_cast<char>(0x80 | ((full >> 6) & 0x3F)));
            Emit(static_cast<char>(0x80 | (full & 0x3F)));
            return;
        }
        EmitUnicode(static_cast<long>(high));
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        FPendingHighSurrogate = code;
        return;
    }
    if (code < 0x80) {
        Emit(static_cast<char>(code));
    } else if (code < 0x800) {
        Emit(static_cast<char>(0xC0 | (code >> 6)));
        Emit(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        Emit(static_cast<char>(0xE0 | (code >> 12)));
        Emit(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        Emit(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void TRtfHtmlScanner::FlushHighSurrogate() {
    if (!FPendingHighSurrogate) return;
    uint32_t high = FPendingHighSurrogate;
    FPendingHighSurrogate = 0;
    Emit(static_cast<char>(0xE0 | (high >> 12)));
    Emit(static_cast<char>(0x80 | ((high >> 6) & 0x3F)));
    Emit(static_cast<char>(0x80 | (high & 0x3F)));
}

// Takes one character of a control sequence and returns false when that character ends the word
// and is text itself. FScanState is 0 in text, 1 inside a control word and 2 when the word is
// complete and waits for ProcessPendingWord. A space ends the word and is swallowed.
bool TRtfHtmlScanner::ScanControlChar(char c, bool afterBackslash) {
    if (c == '\\') {
        FScanState = FWordLength == 0 ? 1 : 2;
    } else if (c == '*' && afterBackslash && FWordLength == 0 && FParamLength == 0) {
        FSkipState = 1;
        FScanState = 2;
    } else if (IsLetter(c)) {
        if (FWordLength < kWordMax) FWord[FWordLength++] = c;
    } else if (c == '-') {
        FMinus = true;
    } else if (IsDigit(c)) {
        if (FParamLength < kWordMax) FParam[FParamLength++] = c;
    } else if (c == ' ') {
        FScanState = 2;
    } else if (FRtfOnly) {
        if (FWordLength < kWordMax) FWord[FWordLength++] = c;
    } else {
        FScanState = 2;
        return false;
    }
    return true;
}

int TRtfHtmlScanner::Classify() {
    // The value for a word without a number, so \htmlrtf counts as on and just \htmlrtf0 as off.
    FParamValue = -1;
    if (FParamLength > 0) {
        long value = 0;
        for (size_t i = 0; i < FParamLength; ++i) value = std::min(kMaxParamValue, value * 10 + (FParam[i] - '0'));
        FParamValue = FMinus ? -value : value;
    }
    // An empty word (an escape, "\*") has no meaning of its own.
    if (FWordLength == 0) return rcNone;
    std::string_view word(FWord, FWordLength);
    if (word == "htmltag") {
        // Only the form \*\htmltag opens a tag; without the star the word is ignored.
        if (FSkipState != 1) return rcNone;
        FSkipState = 0;
        return rcHtmlTag;
    }
    if (word == "rtf") return rcRtf;
    if (word == "fromhtml") return rcFromHtml;
    if (word == "htmlrtf") return FParamValue == 0 ? rcHtmlRtfOff : rcHtmlRtfOn;
    if (word == "par") return rcPar;
    if (word == "tab") return rcTab;
    if (word == "line") return rcLine;
    if (word == "u") return rcUnicode;
    if (word == "fldinst") return rcFieldInstruction;
    if (word == "ul") return rcUnderline;
    if (word == "brdrsh") return rcBorderShadow;
    // An unknown destination after "\*" is skipped.
    if (FSkipState == 1) FSkipState = 2;
    return rcNone;
}

// Acts on the collected word and then clears it, so that the next one starts empty. FScanState is
// left alone; the caller must set it afterwards.
void TRtfHtmlScanner::ProcessPendingWord() {
    FCurrentCode = Classify();
    if (FCurrentCode != rcUnicode) FlushHighSurrogate();
    switch (FCurrentCode) {
        case rcHtmlTag:
            FInTag = true;
            FTagDepth = 1;
            break;
        case rcRtf: FSeenRtf = true; break;
        case rcFromHtml: FSeenFromHtml = true; break;
        case rcHtmlRtfOn: FRtfOnly = true; break;
        case rcHtmlRtfOff: FRtfOnly = false; break;
        case rcPar:
        case rcLine:
            if (FSkipState != 2) {
                Emit('\r');
                Emit('\n');
            }
            break;
        case rcTab:
            if (FSkipState != 2) Emit('\t');
            break;
        case rcUnicode:
            if (!FRtfOnly) EmitUnicode(FParamValue);
            break;
        case rcFieldInstruction:
        case rcBorderShadow: FSkipState = 2; break;
        case rcUnderline: FSkipState = 0; break;
        default: break;
    }
    FPreviousCode = FCurrentCode;
    FWordLength = 0;
    FParamLength = 0;
    FMinus = false;
}

void TRtfHtmlScanner::CopyText(char c) {
    if (FInGroup && FRtfOnlyDepth < 1) {
        // Inside groups only the text of HTML tags counts.
        if (FInTag && FScanState == 0 && FSkipState != 2) Emit(c);
    } else if (FSkipState != 2 && FPreviousCode != rcUnicode) {
        // The characters after \uN stand in for it in readers without Unicode.
        Emit(c);
    }
}

// Returns 0, or -1 with outputLength 0 for empty input, a full output buffer or a first chunk
// without both header words. A control word may be split between two chunks, since the partial
// word is kept in the members.
int TRtfHtmlScanner::Extract(bool firstChunk, int codePage, const char* input, size_t inputLength, char* output,
                             size_t outputCapacity, size_t& outputLength) {
    outputLength = 0;
    if (!input || inputLength == 0 || !output || outputCapacity == 0) return -1;
    FOut = output;
    FOutCapacity = outputCapacity;
    FOutLength = 0;
    FOverflow = false;
    if (firstChunk) {
        Reset();
        // Reset has cleared the buffer fields as well, so they are set again.
        FOut = output;
        FOutCapacity = outputCapacity;
        size_t meta = WriteCharsetMetaTag(codePage, output, outputCapacity);
        // Without a meta tag the reader knows no charset; -1 then makes EmitUnicode write question
        // marks.
        FMetaCodePage = meta > 0 ? codePage : -1;
        FOutLength = meta;
    }
    for (size_t i = 0; i < inputLength; ++i) {
        const char c = input[i];
        // A backslash escapes the next byte only when it started a control sequence itself.
        const bool escaped = FEscapePending;
        FEscapePending = false;
        // Raw tabs and line breaks are not text in RTF; they only end a control word. Visible ones
        // come from \tab, \par and \line.
        if (c == '\t' || c == '\n' || c == '\r') {
            if (FScanState == 1) FScanState = 2;
        } else if (c == '\\') {
            FScanState = 2;
            if (escaped) {
                Emit(c);
            } else {
                // Overrides the state set above: 1 when no word is open, 2 when one must be
                // processed first. In \par\tab the second backslash finds "par" waiting, which is
                // handled below before "tab" starts.
                ScanControlChar(c, false);
                FInGroup = true;
            }
        } else if (c == '{' || c == '}') {
            FScanState = 2;
            if (escaped) {
                Emit(c);
            } else if (c == '{') {
                if (FRtfOnly) ++FRtfOnlyDepth;
                else if (!FInTag) {
                    FInGroup = true;
                    ++FGroupDepth;
                } else {
                    ++FTagDepth;
                }
            } else if (FRtfOnly) {
                if (FRtfOnlyDepth > 0) --FRtfOnlyDepth;
            } else if (!FInTag) {
                // A surplus closing brace cannot take the depth below zero.
                if (--FGroupDepth < 1) {
                    FInGroup = false;
                    FGroupDepth = 0;
                }
            } else {
                FInTag = false;
                if (FTagDepth > 0) --FTagDepth;
            }
        } else if (FScanState == 1) {
            if (!ScanControlChar(c, escaped)) {
                // The word ends before this character, which is then text.
                ProcessPendingWord();
                // Must precede CopyText, which copies tag text only in state 0, and it keeps the
                // step below from processing the same word again.
                FScanState = 0;
                CopyText(c);
            }
        } else {
            CopyText(c);
        }
        if (FScanState == 2) {
            ProcessPendingWord();
            // An unescaped backslash both ended the old word and starts a new one, so scanning
            // goes on in state 1 and the next byte counts as escaped.
            const bool startsWord = c == '\\' && !escaped;
            FScanState = startsWord ? 1 : 0;
            FEscapePending = startsWord;
        } else if (FScanState == 1 && c == '\\' && !escaped) {
            FEscapePending = true;
        }
        if (FOverflow) return -1;
        // Gives up after 502 bytes instead of scanning a whole chunk of ordinary RTF. Shorter
        // input gets the same test after the loop.
        if (firstChunk && i + 1 >= kHeaderWindow && !(FSeenRtf && FSeenFromHtml)) return -1;
    }
    if (firstChunk && !(FSeenRtf && FSeenFromHtml)) return -1;
    outputLength = FOutLength;
    return 0;
}

// On success the caller owns the reference in html; on failure html stays null and -1 is returned.
int ConvertRtfStreamToHtml(IStream* rtf, int codePage, IStream** html) {
    if (!rtf || !html) return -1;
    *html = nullptr;
    IStream* created = nullptr;
    // The 1 ties the memory to the stream, so the last Release frees it.
    if (FAILED(CreateStreamOnHGlobal(nullptr, 1, &created)) || !created) return -1;
    // The work areas are process-wide; a second caller waits for the first.
    static std::mutex lock;
    static std::vector<char> input(kInputChunk);
    static std::vector<char> output(kOutputCapacity);
    static TRtfHtmlScanner scanner;
    std::lock_guard guard(lock);
    auto fail = [&] {
        created->Release();
        return -1;
    };
    rtf->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    bool first = true;
    for (;;) {
        ULONG read = 0;
        HRESULT hr = rtf->Read(input.data(), static_cast<ULONG>(input.size()), &read);
        if (FAILED(hr) || read == 0) break;
        size_t produced = 0;
        if (scanner.Extract(first, codePage, input.data(), read, output.data(), output.size(), produced) != 0)
            return fail();
        first = false;
        if (produced > 0 && FAILED(created->Write(output.data(), static_cast<ULONG>(produced), nullptr))) return fail();
        if (read < input.size()) break;
    }
    STATSTG stat{};
    // An empty result counts as failure, for example when the source stream holds no bytes.
    if (FAILED(created->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0) return fail();
    // Writing left the position at the end; the caller expects to read from the start.
    created->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    *html = created;
    return 0;
}

}  // namespace Orrabel
