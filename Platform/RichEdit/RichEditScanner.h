#pragma once
// The tokens of rich text: group braces, control words with their optional numeric parameter,
// control symbols, runs of plain text and the raw bytes of \bin. The scanner never reads past its
// input: a \bin that claims more bytes than are left takes what is left and is marked short.

#include <cstdint>
#include <string_view>

enum class TRtfTokenKind : uint8_t { End, GroupOpen, GroupClose, Word, Symbol, Text, Binary };

struct TRtfToken {
    TRtfTokenKind Kind = TRtfTokenKind::End;
    // Word: the letters; Symbol: the one character after the backslash (for \'xx the byte is the
    // parameter, present only with both hex digits); Text: the run of plain
    // bytes (line ends removed); Binary: the data bytes.
    std::string_view Text;
    bool HasParam = false;
    // Clamped to the 32-bit range.
    int32_t Param = 0;
    // Binary only: fewer bytes were left than the word asked for.
    bool Short = false;
    // Offset of the token in the input.
    size_t Position = 0;
};

class TRtfScanner {
public:
    // Control words longer than this are cut (the rest of their letters is dropped).
    static constexpr size_t MaxWordLength = 32;

    explicit TRtfScanner(std::string_view input) : FInput(input) {}

    TRtfToken Next();
    size_t Position() const { return FPos; }
    bool AtEnd() const { return FPos >= FInput.size(); }

private:
    TRtfToken ScanControl(size_t start);
    TRtfToken ScanText(size_t start);

    std::string_view FInput;
    size_t FPos = 0;
};
