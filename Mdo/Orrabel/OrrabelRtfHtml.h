#pragma once
// HTML taken back out of the rich text that encapsulates it (\fromhtml): one pass over the
// decompressed RTF, chunk by chunk, keeping the text of \*\htmltag destinations and of the runs
// outside \htmlrtf, with a META line naming the message's character set at the start.

#include <cstddef>
#include <cstdint>

namespace Mapi {
class IStream;
}

namespace Orrabel {

// Classification codes of control words.
enum TRtfControlCode : int {
    rcNone = 200,
    rcHtmlTag = 201,
    rcRtf = 202,
    rcFromHtml = 203,
    rcHtmlRtfOn = 204,
    rcHtmlRtfOff = 205,
    rcPar = 206,
    rcTab = 207,
    rcLine = 208,
    rcUnicode = 209,
    rcFieldInstruction = 210,
    rcUnderline = 211,
    rcBorderShadow = 212,
};

// The META line for a code page into `output`; 0 bytes (nothing written) for a code page without
// a charset name or an output too small.
size_t WriteCharsetMetaTag(int codePage, char* output, size_t capacity);

class TRtfHtmlScanner {
public:
    // One chunk. The first chunk resets the scanner and starts with the META line. -1 for bad
    // arguments, an output that fills up, or a first chunk that is not encapsulated HTML (no \rtf
    // and \fromhtml within its first 502 bytes).
    int Extract(bool firstChunk, int codePage, const char* input, size_t inputLength, char* output,
                size_t outputCapacity, size_t& outputLength);

private:
    static constexpr size_t kWordMax = 35;

    void Reset();
    // A character inside a control word; false when the word ended without taking it.
    bool ScanControlChar(char c, bool afterBackslash);
    int Classify();
    void ProcessPendingWord();
    void Emit(char c);
    void EmitUnicode(long value);
    void FlushHighSurrogate();
    void CopyText(char c);

    int FScanState = 0;  // 0 plain text, 1 inside a control word, 2 a word has just ended
    char FWord[kWordMax + 1] = {};
    size_t FWordLength = 0;
    char FParam[kWordMax + 1] = {};
    size_t FParamLength = 0;
    bool FMinus = false;
    long FParamValue = -1;
    int FCurrentCode = rcNone;
    int FPreviousCode = rcNone;
    bool FInGroup = false;
    int FGroupDepth = 0;
    bool FInTag = false;
    int FTagDepth = 0;
    bool FRtfOnly = false;
    int FRtfOnlyDepth = 0;
    int FSkipState = 0;  // 0 none, 1 right after "\*", 2 skipping
    int FMetaCodePage = -1;
    bool FEscapePending = false;  // the last byte was a backslash that started a control sequence
    bool FSeenRtf = false;
    bool FSeenFromHtml = false;
    uint32_t FPendingHighSurrogate = 0;
    // Output of the chunk being scanned.
    char* FOut = nullptr;
    size_t FOutLength = 0;
    size_t FOutCapacity = 0;
    bool FOverflow = false;
};

// The HTML of an RTF stream as a new memory stream, read from the start in chunks of 1,000,000
// bytes; -1 when the RTF is not encapsulated HTML or nothing came out.
int ConvertRtfStreamToHtml(Mapi::IStream* rtf, int codePage, Mapi::IStream** html);

}  // namespace Orrabel
