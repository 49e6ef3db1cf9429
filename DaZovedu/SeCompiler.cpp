/*
 * Compiles a search phrase by recursive descent into a byte program with operands before their
 * operators. Compile loads the phrase into the result and runs Expression, which combines the
 * operands that Unary and Primary read; a parenthesis leads back into Expression. Scanning
 * position, program and error live in the result, while Operator carries the operator just
 * recognised from the scanning methods to their caller. An error is stored first and then thrown,
 * which unwinds every level back to Compile.
 */
#include "SeCompiler.h"

#include "JubUtils.h"
#include "MdoSearch.h"
#include "RtlException.h"

#include <cstring>

namespace {

// A longer word is cut here and its remainder is read as a further operand; a longer quoted phrase
// is an error instead.
constexpr size_t kMaxWordChars = 256;
constexpr size_t kMaxPhraseChars = 256;
constexpr size_t kMaxOperatorChars = 32;
// A group nested deeper than this cannot be needed by any phrase a person types; the limit keeps
// the recursion bounded whatever the phrase holds.
constexpr int kMaxGroupDepth = 1000;

const char* const kErrorTexts[] = {
    "",
    "Search phrase is too large to process",
    "Internal error - compiler overrun",
    "Missing parenthesis",
    "Missing quotation mark",
    "Missing word",
    "Reserved word",
    "Syntax error",
};

const char* const kOperatorAnd = "and";
const char* const kOperatorOr = "or";
const char* const kOperatorNot = "not";
const char* const kOperatorNear = "near";
// Set only by PlusMinus for a - sign. It is not a reserved word, so "minus" typed in a phrase is
// searched like other words.
const char* const kOperatorMinus = "minus";

// Ends a compilation once its error is stored.
class ESeCompileAbort {};

bool IsQuote(char32_t ch) { return ch == U'"' || ch == U'\''; }

// The word index's word characters, and the wildcard.
bool IsWordChar(char32_t ch) { return ch == U'*' || (ch != 0 && TMdoSearch::IsWordChar(ch)); }

// What lies between terms: the word index's delimiters other than the parentheses and the
// wildcard. A quote separates only inside a word (o'brien); elsewhere it opens a quoted phrase.
bool IsSeparator(char32_t ch, char32_t previous) {
    if (ch == 0 || ch == U'(' || ch == U')' || IsWordChar(ch)) return false;
    return !IsQuote(ch) || IsWordChar(previous);
}

bool IsReserved(const std::string& word) {
    return word == kOperatorAnd || word == kOperatorOr || word == kOperatorNot || word == kOperatorNear;
}

}  // namespace

TSeCompileResult::TSeCompileResult(uint16_t capacity) : Program(size_t{capacity} + 1, 0), Capacity(capacity) {}

void TSeCompileResult::SetPhrase(const std::string& text) {
    PhraseList = {text};
    Phrase = text;
    Position = 1;
    FChars = Rtl::Utf8ToUtf32(text);
    // Lowered from the decoded characters so that both hold the same number of them.
    FLowered = Rtl::Utf8ToUtf32(Rtl::Utf16ToUtf8(WideLowerCase(Rtl::Utf8ToUtf16(Rtl::Utf32ToUtf8(FChars)))));
    // One position indexes both strings, so if lowering changed the number of characters the
    // unlowered ones are used.
    if (FLowered.size() != FChars.size()) FLowered = FChars;
}

void TSeCompileResult::Emit(const uint8_t* bytes, size_t count) {
    // The program buffer holds Capacity + 1 bytes.
    if (size_t{Length} + count > size_t{Capacity} + 1) SetError(SeErrorTooLarge);
    // Reached with nothing to copy when a quoted phrase is empty.
    if (count == 0) return;
    std::memcpy(Program.data() + Length, bytes, count);
    Length = static_cast<uint16_t>(Length + count);
}

void TSeCompileResult::EmitByte(uint8_t value) { Emit(&value, 1); }

void TSeCompileResult::EmitOpcode(uint8_t opcode) {
    EmitByte(opcode);
    // The closing SeOpEnd counts as well, so a result with Success but without HasOperator came
    // through Compile's fallback and has no end opcode.
    HasOperator = HasOperator || opcode != SeOpWord;
    LastOpcode = opcode;
}

void TSeCompileResult::RestoreState(const TState& state) {
    // Only the position and the length go back. LastOpcode, HasOperator and TextCheckCount do not,
    // so state is restored only where no opcode has been written since it was saved.
    Position = state.Position;
    Length = state.Length;
}

char32_t TSeCompileResult::CharAt(int32_t position) const {
    // The 0 given outside the phrase serves as the end mark, and lets Previous be called at the
    // first character.
    if (position < 1 || position > PhraseLength()) return 0;
    char32_t ch = (LowerCase ? FLowered : FChars)[static_cast<size_t>(position - 1)];
    return ch == U'\t' ? U' ' : ch;
}

char32_t TSeCompileResult::Peek() {
    LastChar = CharAt(Position);
    return LastChar;
}

char32_t TSeCompileResult::Previous() const { return CharAt(Position - 1); }

void TSeCompileResult::SkipBlankChars() {
    if (!SkipBlanks) return;
    while (Peek() == U' ') Skip();
}

bool TSeCompileResult::Accept(char32_t ch) {
    SkipBlankChars();
    if (ch == 0 || Peek() != ch) return false;
    Skip();
    return true;
}

void TSeCompileResult::SetError(uint8_t code) {
    if (code < SeErrorTooLarge || code > SeErrorSyntax) Rtl::RaiseAssertion("Assertion failure");
    ErrorCode = code;
    ErrorText = kErrorTexts[code];
    throw ESeCompileAbort();
}

void TSeCompiler::Compile(const std::string& phrase, TSeCompileResult& result) {
    Result = &result;
    AfterBinary = false;
    Operator.clear();
    FDepth = 0;
    result.SetPhrase(Rtl::Trim(phrase));
    result.Success = false;
    try {
        Expression();
        // Expression stops at a closing parenthesis it did not open. For "cat)" it returns at
        // position 4 of 4, which is a syntax error; as only a word was written, the fallback below
        // accepts it.
        if (result.Position <= result.PhraseLength()) result.SetError(SeErrorSyntax);
        result.EmitOpcode(SeOpEnd);
        result.Success = true;
    } catch (const ESeCompileAbort&) {
        // A phrase of bare words that merely fails to parse is still searched: the engine ANDs
        // its words.
        if (result.ErrorCode == SeErrorSyntax && !result.HasOperator) {
            result.Success = true;
            result.ErrorCode = SeErrorNone;
            result.ErrorText.clear();
        }
    } catch (const Rtl::Exception&) {
        // Success stays false.
    }
    // An unclosed quotation leaves this switched off when it aborts.
    result.SkipBlanks = true;
    Result = nullptr;
}

void TSeCompiler::EmitText(const std::string& text) {
    Result->Emit(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The zero ends the text in the program and cannot occur within it, since neither words nor
    // quoted phrases accept character 0. "cat" thus takes five bytes with its opcode.
    Result->EmitByte(0);
}

bool TSeCompiler::Keyword(const char* keyword) {
    TSeCompileResult& r = *Result;
    // Saved before the blanks are skipped, so a failed attempt consumes nothing and the next
    // keyword can be tried from the same place.
    const TSeCompileResult::TState state = r.SaveState();
    r.SkipBlankChars();
    const std::u32string chars = Rtl::Utf8ToUtf32(keyword);
    std::u32string run;
    // Collects characters for as long as they occur in the keyword. For "and", the phrase
    // "android" gives the run "and", but the "r" after it is no valid end, so it stays a word.
    for (char32_t ch = r.Peek(); run.size() < kMaxOperatorChars && ch != 0 && chars.find(ch) != std::u32string::npos;
         ch = r.Peek()) {
        run += ch;
        r.Skip();
    }
    const char32_t next = r.Peek();
    if (run == chars && (next == 0 || next == U' ' || next == U'(')) {
        Operator = keyword;
        return true;
    }
    // Leaves no operator behind from an earlier match; Expression reads an empty one as "and".
    Operator.clear();
    r.RestoreState(state);
    return false;
}

bool TSeCompiler::PlusMinus() {
    TSeCompileResult& r = *Result;
    // These blanks stay consumed even when no sign follows. MoreFollows skips none itself and so
    // relies on this call coming first.
    r.SkipBlankChars();
    const char32_t ch = r.Peek();
    if (ch != U'+' && ch != U'-') return false;
    r.Skip();
    Operator = ch == U'+' ? kOperatorAnd : kOperatorMinus;
    return true;
}

bool TSeCompiler::MoreFollows() {
    const char32_t ch = Result->Peek();
    return ch != 0 && ch != U')';
}

bool TSeCompiler::ImplicitOperator() {
    TSeCompileResult& r = *Result;
    bool found = false;
    while (IsSeparator(r.Peek(), r.Previous())) {
        r.Skip();
        // A sign after the separator decides the operator, provided something is left for it to
        // apply to.
        if (PlusMinus() && MoreFollows()) return true;
        if (MoreFollows()) {
            // In "o'brien" the quote follows a word character and is skipped, so the phrase
            // compiles as "o" and "brien". Separators with nothing after them, as in a trailing
            // exclamation mark, give no operator.
            Operator = kOperatorAnd;
            found = true;
        }
    }
    return found;
}

bool TSeCompiler::ReadWord(std::string& word) {
    TSeCompileResult& r = *Result;
    word.clear();
    r.SkipBlankChars();
    if (r.Peek() == U')') return false;
    r.SkipBlanks = false;
    size_t count = 0;
    for (char32_t ch = r.Peek(); count < kMaxWordChars && IsWordChar(ch); ch = r.Peek()) {
        Rtl::AppendUtf8(word, ch);
        ++count;
        r.Skip();
    }
    r.SkipBlanks = true;
    return !word.empty();
}

bool TSeCompiler::Word() {
    TSeCompileResult& r = *Result;
    const TSeCompileResult::TState state = r.SaveState();
    std::string word;
    if (!ReadWord(word)) {
        r.RestoreState(state);
        return false;
    }
    if (IsReserved(word)) {
        std::string next;
        // An operator stands where an operand belongs. "cat and or dog" reports a missing word
        // because another word follows; "cat and or" reports the reserved word.
        r.SetError(ReadWord(next) ? SeErrorMissingWord : SeErrorReservedWord);
    }
    r.EmitOpcode(SeOpWord);
    EmitText(word);
    return true;
}

bool TSeCompiler::Quoted(std::string& text) {
    TSeCompileResult& r = *Result;
    r.SkipBlankChars();
    const char32_t quote = r.Peek();
    if (!IsQuote(quote)) return false;
    r.Skip();
    text.clear();
    r.SkipBlanks = false;
    size_t count = 0;
    // Stops at the end of the phrase and at control characters; a tab passes because Peek gives it
    // as a blank. The other kind of quote is ordinary text, so "it's" can stand in double quotes.
    for (char32_t ch = r.Peek(); count < kMaxPhraseChars && ch >= U' ' && ch != quote; ch = r.Peek()) {
        Rtl::AppendUtf8(text, ch);
        ++count;
        r.Skip();
    }
    // Only the same quote closes the phrase, right where its text ends.
    if (r.Peek() != quote) r.SetError(SeErrorQuotation);
    r.Skip();
    r.SkipBlanks = true;
    return true;
}

void TSeCompiler::Primary() {
    TSeCompileResult& r = *Result;
    std::string text;
    if (Quoted(text)) {
        // The text goes in as one word operand and the phrase opcode follows it: "red car" in
        // quotes becomes 6, the text, 0, 2.
        r.EmitOpcode(SeOpWord);
        EmitText(text);
        r.EmitOpcode(SeOpPhrase);
        ++r.TextCheckCount;
        return;
    }
    if (r.Accept(U'(')) {
        // Not lowered again when an error aborts; Compile resets it for the next phrase.
        if (++FDepth > kMaxGroupDepth) r.SetError(SeErrorTooLarge);
        const uint16_t length = r.Length;
        AfterBinary = false;
        Expression();
        if (!r.Accept(U')')) r.SetError(SeErrorParenthesis);
        if (r.Length == length) r.SetError(SeErrorSyntax);
        r.EmitOpcode(SeOpGroup);
        --FDepth;
        return;
    }
    if (!Word()) r.SetError(SeErrorMissingWord);
}

void TSeCompiler::Unary() {
    if (Keyword(kOperatorNot) || PlusMinus()) {
        // "not" and - negate the operand, while a leading + changes nothing.
        const bool negate = Operator != kOperatorAnd;
        Primary();
        if (negate) Result->EmitOpcode(SeOpNot);
        return;
    }
    Primary();
}

void TSeCompiler::NearOperand() {
    TSeCompileResult& r = *Result;
    Primary();
    // Set when an operator already joined operands at this level, or inside the group just read:
    // "cat near (dog or fox)" is refused.
    if (AfterBinary) r.SetError(SeErrorSyntax);
    r.EmitOpcode(SeOpNear);
    ++r.TextCheckCount;
}

void TSeCompiler::Expression() {
    TSeCompileResult& r = *Result;
    AfterBinary = false;
    Unary();
    // Operators have no precedence and apply from left to right: "cat or dog bird" becomes cat,
    // dog, or, bird, and. Operands that merely follow each other are joined by "and".
    while (Keyword(kOperatorAnd) || Keyword(kOperatorOr) || Keyword(kOperatorNear) || Keyword(kOperatorNot) ||
           PlusMinus() || ImplicitOperator() || MoreFollows()) {
        // Copied because reading the next operand overwrites Operator.
        std::string op = Operator.empty() ? kOperatorAnd : Operator;
        if (op == kOperatorNear) {
            // Only a single word or phrase can stand on the left of near.
            if (r.LastOpcode != SeOpWord && r.LastOpcode != SeOpPhrase) r.SetError(SeErrorMissingWord);
            NearOperand();
            continue;
        }
        Unary();
        AfterBinary = true;
        if (op == kOperatorMinus || op == kOperatorNot) {
            // "cat not dog" and "cat -dog" are handled as "cat and not dog": the right operand is
            // negated, then both are joined by the and below.
            r.EmitOpcode(SeOpNot);
            op = kOperatorAnd;
        }
        // A near after another operator of this level: NearOperand refuses it once its operand is read.
        if ((r.LastOpcode == SeOpWord || r.LastOpcode == SeOpPhrase) && Keyword(kOperatorNear)) NearOperand();
        r.EmitOpcode(op == kOperatorAnd ? SeOpAnd : SeOpOr);
    }
}
