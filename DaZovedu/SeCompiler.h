#pragma once
// The search language: a phrase of words, quoted phrases, parentheses, + and -, and the keywords
// and, or, not, near, compiled into a postfix byte program that the search engine runs over the
// word index. A phrase that does not compile leaves an error code, its text and the position where
// scanning stopped in the result; Compile itself raises nothing for bad phrases.

#include "RtlText.h"

#include <cstdint>
#include <string>
#include <vector>

// Opcodes of the program; operands come first.
enum : uint8_t {
    SeOpAnd = 1,
    SeOpPhrase = 2,  // follows the word operand that holds the quoted text
    SeOpNear = 3,
    SeOpOr = 4,
    SeOpNot = 5,
    SeOpWord = 6,  // 6, the characters (UTF-8), 0
    SeOpGroup = 7,
    SeOpEnd = 8,
};

enum : uint8_t {
    SeErrorNone = 0,
    SeErrorTooLarge = 1,
    SeErrorOverrun = 2,
    SeErrorParenthesis = 3,
    SeErrorQuotation = 4,
    SeErrorMissingWord = 5,
    SeErrorReservedWord = 6,
    SeErrorSyntax = 7,
};

// One per compilation.
class TSeCompileResult {
public:
    static constexpr uint16_t DefaultCapacity = 4095;

    explicit TSeCompileResult(uint16_t capacity = DefaultCapacity);

    // The program: Capacity + 1 bytes, zero where nothing was written.
    std::vector<uint8_t> Program;
    uint16_t Length = 0;
    uint16_t Capacity;

    bool LowerCase = true;
    bool SkipBlanks = true;
    uint8_t ErrorCode = SeErrorNone;
    std::string ErrorText;
    bool Success = false;
    // An opcode other than a word was written: without one the engine ANDs the phrase's words.
    bool HasOperator = false;
    uint8_t LastOpcode = 0;
    char32_t LastChar = 0;
    // Phrase and near operations: each needs the message text to verify.
    int32_t TextCheckCount = 0;
    std::string Phrase;
    Rtl::TStringList PhraseList;
    // 1-based character index of the next character to read.
    int32_t Position = 1;

    void SetPhrase(const std::string& text);
    // Error 1 when the bytes would take the program past Capacity + 1 bytes.
    void Emit(const uint8_t* bytes, size_t count);
    void EmitByte(uint8_t value);
    void EmitOpcode(uint8_t opcode);

    struct TState {
        int32_t Position;
        uint16_t Length;
    };
    TState SaveState() const { return {Position, Length}; }
    void RestoreState(const TState& state);

    // The next character without consuming it: 0 past the end, a tab as a blank, lower-cased.
    char32_t Peek();
    void Skip() { ++Position; }
    // Skips blanks first while SkipBlanks is on.
    void SkipBlankChars();
    // Consumes the next character when it is `ch` (never the end).
    bool Accept(char32_t ch);
    // The number of characters of the phrase.
    int32_t PhraseLength() const { return static_cast<int32_t>(FChars.size()); }
    // The character before the next one (0 at the start), as Peek reads it.
    char32_t Previous() const;

    // Stores the code and its text and stops the compilation.
    [[noreturn]] void SetError(uint8_t code);

private:
    char32_t CharAt(int32_t position) const;

    std::u32string FChars;
    std::u32string FLowered;
};

class TSeCompiler {
public:
    TSeCompiler() = default;
    void Compile(const std::string& phrase, TSeCompileResult& result);

private:
    void Expression();
    void Unary();
    void Primary();
    void NearOperand();
    bool Word();
    bool ReadWord(std::string& word);
    bool Quoted(std::string& text);
    bool Keyword(const char* keyword);
    bool PlusMinus();
    bool ImplicitOperator();
    bool MoreFollows();
    void EmitText(const std::string& text);

    TSeCompileResult* Result = nullptr;
    bool AfterBinary = false;
    // The operator word last recognised; empty when none.
    std::string Operator;
    int FDepth = 0;
};
