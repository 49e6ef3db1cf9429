/*
 * Cuts rich text into tokens, one for each call of Next, which looks at the first byte and hands
 * on to ScanControl after a backslash or to ScanText for plain bytes. FPos is the only state that
 * changes and moves forward with each token until the end. Token texts are views into the input,
 * so the input has to outlive them.
 */
#include "RichEditScanner.h"

#include <limits>

namespace {

// Plain ASCII tests, independent of the locale; a byte above 127 can't become part of a control
// word.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TRtfToken TRtfScanner::Next() {
    // Line ends between tokens carry no meaning in rich text.
    while (FPos < FInput.size() && (FInput[FPos] == '\r' || FInput[FPos] == '\n')) ++FPos;
    TRtfToken token;
    token.Position = FPos;
    // The token is still of its initial kind, End, and further calls give the same answer.
    if (FPos >= FInput.size()) return token;
    char c = FInput[FPos];
    if (c == '{') {
        ++FPos;
        token.Kind = TRtfTokenKind::GroupOpen;
        return token;
    }
    if (c == '}') {
        ++FPos;
        token.Kind = TRtfTokenKind::GroupClose;
        return token;
    }
    if (c == '\\') return ScanControl(FPos);
    return ScanText(FPos);
}

TRtfToken TRtfScanner::ScanText(size_t start) {
    size_t end = start;
    while (end < FInput.size()) {
        char c = FInput[end];
        // Stopping at line ends keeps them out of the text; a line broken in the source arrives as
        // several Text tokens.
        if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n') break;
        ++end;
    }
    FPos = end;
    TRtfToken token;
    token.Kind = TRtfTokenKind::Text;
    token.Position = start;
    token.Text = FInput.substr(start, end - start);
    return token;
}

TRtfToken TRtfScanner::ScanControl(size_t start) {
    TRtfToken token;
    token.Position = start;
    size_t pos = start + 1;
    if (pos >= FInput.size()) {
        // A lone backslash at the end is nothing.
        FPos = pos;
        return token;
    }
    char c = FInput[pos];
    if (!IsLetter(c)) {
        token.Kind = TRtfTokenKind::Symbol;
        // A backslash before a line end is a paragraph mark, as "\par".
        token.Text = FInput.substr(pos, 1);
        FPos = pos + 1;
        if (c == '\'') {
            // \'xx: the byte of two hex digits; without them the symbol stands alone.
            int value = 0;
            size_t digits = 0;
            while (digits < 2 && FPos < FInput.size() && HexValue(FInput[FPos]) >= 0) {
                value = value * 16 + HexValue(FInput[FPos++]);
                ++digits;
            }
            token.HasParam = digits == 2;
            // \'e9 gives 14 * 16 + 9 = 233.
            token.Param = value;
        }
        return token;
    }
    size_t wordStart = pos;
    while (pos < FInput.size() && IsLetter(FInput[pos])) ++pos;
    token.Kind = TRtfTokenKind::Word;
    // Only the text is cut; pos has passed all the letters, so the rest doesn't turn up as plain
    // text.
    token.Text = FInput.substr(wordStart, std::min(pos - wordStart, MaxWordLength));
    bool negative = false;
    // A hyphen is a sign only with a digit after it; otherwise it stays in the input as text.
    if (pos < FInput.size() && FInput[pos] == '-' && pos + 1 < FInput.size() && IsDigit(FInput[pos + 1])) {
        negative = true;
        ++pos;
    }
    if (pos < FInput.size() && IsDigit(FInput[pos])) {
        int64_t value = 0;
        while (pos < FInput.size() && IsDigit(FInput[pos])) {
            // Stops adding digits once the value is past the 32-bit range, so it can't overflow 64
            // bits, while the loop still consumes them all. 3000000000 ends up as 2147483647
            // below.
            if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (FInput[pos] - '0');
            ++pos;
        }
        if (negative) value = -value;
        value = std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                                  std::min<int64_t>(std::numeric_limits<int32_t>::max(), value));
        token.HasParam = true;
        token.Param = static_cast<int32_t>(value);
    }
    // One blank ends the word and belongs to it.
    if (pos < FInput.size() && FInput[pos] == ' ') ++pos;
    FPos = pos;
    // The data has to be taken by count right after the blank, as it may hold braces and
    // backslashes that would otherwise be read as tokens.
    if (token.Text == "bin" && token.HasParam) {
        size_t wanted = token.Param > 0 ? static_cast<size_t>(token.Param) : 0;
        size_t left = FInput.size() - FPos;
        token.Kind = TRtfTokenKind::Binary;
        // With \bin10 and 4 bytes left, the token holds those 4 and is marked short.
        token.Short = wanted > left;
        token.Text = FInput.substr(FPos, std::min(wanted, left));
        FPos += token.Text.size();
    }
    return token;
}
