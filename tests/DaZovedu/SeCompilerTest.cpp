/*
 * Compiles search phrases and compares the resulting postfix program, error code and position with
 * expected ones. Compiled makes a new result for each phrase, Render turns the program bytes into
 * text, and Problem returns an empty string for a well-formed program. In the rendered text a word
 * is 6, its letters and 0, operators follow their operands, and 8 ends the program. Tables cover
 * the grammar and its errors, further tests the limits on word length, program size and nesting,
 * and the last one tries every short combination of pieces.
 */
#include "SeCompiler.h"

#include "SeProgramCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TSeCompileResult Compiled(const std::string& phrase, uint16_t capacity = TSeCompileResult::DefaultCapacity) {
    TSeCompileResult result(capacity);
    TSeCompiler().Compile(phrase, result);
    return result;
}

// TextChecks is the number of quoted phrases and near operators, the opcodes 2 and 3: 'a b' near c
// has one of each and expects 2.
struct TProgramCase {
    const char* Phrase;
    const char* Program;
    int TextChecks;
};

TEST(SeCompilerTest, CompilesPhrasesToPostfixPrograms) {
    // Here 1 is and, 3 near and 4 or; 5 negates, 2 marks the text before it as quoted and 7 closes
    // a group. In "a -b" the 5 precedes the 1, so b is negated first and then joined to a: 6 a 0 6
    // b 0 5 1 8.
    const TProgramCase cases[] = {
        {"a b", "6 a 0 6 b 0 1 8", 0},
        {"a, b", "6 a 0 6 b 0 1 8", 0},
        {"a;b", "6 a 0 6 b 0 1 8", 0},
        {"a\tb", "6 a 0 6 b 0 1 8", 0},
        {"  a b  ", "6 a 0 6 b 0 1 8", 0},
        {"a -b", "6 a 0 6 b 0 5 1 8", 0},
        {"a not b", "6 a 0 6 b 0 5 1 8", 0},
        {"a,-b", "6 a 0 6 b 0 5 1 8", 0},
        {"a +b", "6 a 0 6 b 0 1 8", 0},
        {"a or not b", "6 a 0 6 b 0 5 4 8", 0},
        {"-a", "6 a 0 5 8", 0},
        {"+a", "6 a 0 8", 0},
        {"not a", "6 a 0 5 8", 0},
        {"''", "6 0 2 8", 1},
        {"\"\"", "6 0 2 8", 1},
        {"a near b", "6 a 0 6 b 0 3 8", 1},
        {"'a b' near c", "6 a b 0 2 6 c 0 3 8", 2},
        {"a near (b)", "6 a 0 6 b 0 7 3 8", 1},
        {"a and (b near c)", "6 a 0 6 b 0 6 c 0 3 7 1 8", 1},
        {"budget and (report or 'final draft') -old", "6 budget 0 6 report 0 6 final draft 0 2 4 7 1 6 old 0 5 1 8", 1},
        // One level, left to right: no priority of and over or.
        {"a or b c", "6 a 0 6 b 0 4 6 c 0 1 8", 0},
        {"a b or c", "6 a 0 6 b 0 1 6 c 0 4 8", 0},
        {"((a))", "6 a 0 7 7 8", 0},
        // Keywords are lower-cased, may be followed by a group, and only stand alone.
        {"a AND b", "6 a 0 6 b 0 1 8", 0},
        {"a OR b", "6 a 0 6 b 0 4 8", 0},
        {"a and(b)", "6 a 0 6 b 0 7 1 8", 0},
        {"a andy", "6 a 0 6 andy 0 1 8", 0},
        {"a nand b", "6 a 0 6 nand 0 1 6 b 0 1 8", 0},
        {"notice", "6 notice 0 8", 0},
        {"Budget*", "6 budget* 0 8", 0},
        {"*", "6 * 0 8", 0},
        // Quoted text keeps its case rules, blanks and other quote, but not its own quote.
        {"'Say \"Hi\"'", "6 say \"hi\" 0 2 8", 1},
        {"\"it's\"", "6 it's 0 2 8", 1},
        // A quote inside a word separates; after a blank it opens a phrase.
        {"o'brien", "6 o 0 6 brien 0 1 8", 0},
        {"budget 'final draft'", "6 budget 0 6 final draft 0 2 1 8", 1},
        {"budget, \"final draft\"", "6 budget 0 6 final draft 0 2 1 8", 1},
        {"(a)'b'", "6 a 0 7 6 b 0 2 1 8", 1},
        // Letters of any script are word characters and lower-case.
        {"\xC3\x84rger caf\xC3\xA9", "6 \xC3\xA4rger 0 6 caf\xC3\xA9 0 1 8", 0},
        {"\xD0\x9C\xD0\x98\xD0\xA0", "6 \xD0\xBC\xD0\xB8\xD1\x80 0 8", 0},
        {"a \xE2\x80\x94 b", "6 a 0 6 b 0 1 8", 0},
    };
    for (const TProgramCase& c : cases) {
        TSeCompileResult r = Compiled(c.Phrase);
        EXPECT_TRUE(r.Success) << c.Phrase << ": " << r.ErrorText;
        EXPECT_EQ(r.ErrorCode, SeErrorNone) << c.Phrase;
        EXPECT_EQ(SeProgramCheck::Render(r), c.Program) << c.Phrase;
        EXPECT_EQ(r.TextCheckCount, c.TextChecks) << c.Phrase;
        EXPECT_EQ(SeProgramCheck::Problem(r), "") << c.Phrase;
    }
}

TEST(SeCompilerTest, KeepsTheTrimmedPhraseAndMarksOperators) {
    TSeCompileResult r = Compiled("  Budget Report\t ");
    EXPECT_EQ(r.Phrase, "Budget Report");
    EXPECT_EQ(r.PhraseList, Rtl::TStringList{"Budget Report"});
    EXPECT_TRUE(r.HasOperator);
    EXPECT_EQ(r.LastOpcode, SeOpEnd);
    // One past the 13 characters of the trimmed phrase; the two leading blanks do not count.
    // Phrase keeps its capitals although the words in the program are lower-case.
    EXPECT_EQ(r.Position, 14);

    TSeCompileResult word = Compiled("report");
    EXPECT_TRUE(word.HasOperator);  // the end opcode
    EXPECT_EQ(SeProgramCheck::Render(word), "6 report 0 8");
}

struct TErrorCase {
    const char* Phrase;
    uint8_t Code;
    const char* Text;
    int32_t Position;
};

TEST(SeCompilerTest, ReportsErrorsWithTheirPosition) {
    // Positions count from 1 in the trimmed phrase. An error found at the end lies one past it, so
    // "and" gives 4; the minus in "a near -b" is reported at its own place, 8, and the line break
    // inside the quotes at 4. A group after near is accepted when it holds one word, as in "a near
    // (b)", but not with an or inside.
    const TErrorCase cases[] = {
        {"and", SeErrorReservedWord, "Reserved word", 4},
        {"a or near", SeErrorReservedWord, "Reserved word", 10},
        {"and x", SeErrorMissingWord, "Missing word", 6},
        {"", SeErrorMissingWord, "Missing word", 1},
        {"a -", SeErrorMissingWord, "Missing word", 4},
        {"not", SeErrorMissingWord, "Missing word", 4},
        {"()", SeErrorMissingWord, "Missing word", 2},
        {"(a near b) near c", SeErrorMissingWord, "Missing word", 16},
        {"a near -b", SeErrorMissingWord, "Missing word", 8},
        {"'abc", SeErrorQuotation, "Missing quotation mark", 5},
        {"a \"abc", SeErrorQuotation, "Missing quotation mark", 7},
        {"'ab\ncd'", SeErrorQuotation, "Missing quotation mark", 4},
        {"(a b", SeErrorParenthesis, "Missing parenthesis", 5},
        {"a (b", SeErrorParenthesis, "Missing parenthesis", 5},
        {"(a) )", SeErrorSyntax, "Syntax error", 5},
        {"a near (b or c)", SeErrorSyntax, "Syntax error", 16},
        {"-a )", SeErrorSyntax, "Syntax error", 4},
    };
    for (const TErrorCase& c : cases) {
        TSeCompileResult r = Compiled(c.Phrase);
        EXPECT_FALSE(r.Success) << c.Phrase;
        EXPECT_EQ(r.ErrorCode, c.Code) << c.Phrase;
        EXPECT_EQ(r.ErrorText, c.Text) << c.Phrase;
        EXPECT_EQ(r.Position, c.Position) << c.Phrase;
    }
}

// The same stray parenthesis is an error in "(a) )" and "-a )", because there a group or not
// opcode has already been written.
TEST(SeCompilerTest, SyntaxErrorAmongBareWordsStillSearchesTheWords) {
    // Only word opcodes were written, so the engine ANDs the phrase's words.
    for (const char* phrase : {"a and b near c", "a or b near c", "a )"}) {
        TSeCompileResult r = Compiled(phrase);
        EXPECT_TRUE(r.Success) << phrase;
        EXPECT_EQ(r.ErrorCode, SeErrorNone) << phrase;
        EXPECT_EQ(r.ErrorText, "") << phrase;
        EXPECT_FALSE(r.HasOperator) << phrase;
        EXPECT_EQ(SeProgramCheck::Problem(r), "") << phrase;
    }
    TSeCompileResult r = Compiled("a and b near c");
    EXPECT_EQ(SeProgramCheck::Render(r), "6 a 0 6 b 0 6 c 0");
    // The position still tells where compiling stopped, here at the parenthesis, although the
    // result counts as a success.
    EXPECT_EQ(Compiled("a )").Position, 3);
}

TEST(SeCompilerTest, SplitsLongWordsAndBoundsQuotedText) {
    TSeCompileResult r = Compiled(std::string(300, 'x'));
    ASSERT_TRUE(r.Success);
    // The 300 letters become words of 256 and 44, joined by and as if a blank stood between them.
    EXPECT_EQ(SeProgramCheck::Render(r), "6 " + std::string(256, 'x') + " 0 6 " + std::string(44, 'x') + " 0 1 8");

    // The limit counts characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 257; ++i) umlauts += "\xC3\xA4";
    r = Compiled(umlauts);
    ASSERT_TRUE(r.Success);
    // The first word takes 1 + 512 + 1 bytes for 256 two-byte letters, the second 1 + 2 + 1 for
    // the remaining letter, then come the and and the end opcode: 520.
    EXPECT_EQ(r.Length, 1 + 512 + 1 + 1 + 2 + 1 + 1 + 1);

    r = Compiled("'" + std::string(256, 'y') + "'");
    ASSERT_TRUE(r.Success);
    EXPECT_EQ(SeProgramCheck::Render(r), "6 " + std::string(256, 'y') + " 0 2 8");

    // Text past 256 characters is never taken for the closing quote.
    for (const std::string& tail : {std::string("y'"), std::string(" z'"), std::string("z")}) {
        r = Compiled("'" + std::string(256, 'y') + tail);
        EXPECT_FALSE(r.Success) << tail;
        EXPECT_EQ(r.ErrorCode, SeErrorQuotation) << tail;
        EXPECT_EQ(r.Position, 258) << tail;
    }
}

TEST(SeCompilerTest, RefusesProgramsBeyondTheCapacity) {
    // The buffer holds capacity + 1 bytes: 6, eight letters, 0 and 8 fill a capacity of 10.
    TSeCompileResult r = Compiled("abcdefgh", 10);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.Length, 11);
    EXPECT_EQ(SeProgramCheck::Problem(r), "");
    // Nine letters need 12 bytes, one more than the buffer has.
    r = Compiled("abcdefghi", 10);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, SeErrorTooLarge);
    EXPECT_EQ(r.ErrorText, "Search phrase is too large to process");
    EXPECT_EQ(SeProgramCheck::Problem(r), "");  // nothing written past the buffer

    std::string phrase;
    // Each "ab" takes four bytes and, from the second on, an and opcode; with the end opcode n
    // words need 5n bytes. 1100 words would need 5500, while the 500 left by the resize below need
    // 2500.
    for (int i = 0; i < 1100; ++i) phrase += "ab ";
    r = Compiled(phrase);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, SeErrorTooLarge);
    EXPECT_LE(r.Length, 4096);
    phrase.resize(3 * 500);
    EXPECT_TRUE(Compiled(phrase).Success);
}

TEST(SeCompilerTest, DeepNestingEndsWithAnErrorNotTheStack) {
    TSeCompileResult r = Compiled(std::string(100, '(') + "a" + std::string(100, ')'));
    EXPECT_TRUE(r.Success);
    // Three bytes for the word, one 7 for each closed group and the end opcode make 104.
    EXPECT_EQ(r.Length, 3 + 100 + 1);

    // The expected code is too large, not a missing parenthesis: the limit on nesting answers
    // before the unclosed groups do.
    r = Compiled(std::string(200000, '(') + "a");
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, SeErrorTooLarge);
}

TEST(SeCompilerTest, EveryShortPhraseGivesASoundProgramOrAClearError) {
    // Every sequence of up to four pieces of the language: the compiler must either write a
    // well-formed program or report a known error at a position inside the phrase.
    const std::vector<std::string> pieces = {"a", "b", "(",   ")",  "'",   "\"",   "-", "+",
                                             " ", ",", "and", "or", "not", "near", "*"};
    // Holds one piece number per place. Each combination is compiled twice, with blanks between
    // the pieces and run together, so "a" and "and" also come as "aand".
    std::vector<size_t> index;
    size_t checked = 0;
    for (size_t count = 1; count <= 4; ++count) {
        index.assign(count, 0);
        for (;;) {
            std::string phrase;
            for (size_t i : index) phrase += (phrase.empty() ? "" : " ") + pieces[i];
            for (const std::string& text : {phrase, [&] {
                                                std::string tight;
                                                for (size_t i : index) tight += pieces[i];
                                                return tight;
                                            }()}) {
                TSeCompileResult r = Compiled(text);
                ++checked;
                if (r.Success) {
                    ASSERT_EQ(SeProgramCheck::Problem(r), "") << "[" << text << "]";
                    ASSERT_EQ(r.ErrorCode, SeErrorNone);
                } else {
                    ASSERT_GE(r.ErrorCode, SeErrorTooLarge) << "[" << text << "]";
                    ASSERT_LE(r.ErrorCode, SeErrorSyntax) << "[" << text << "]";
                    ASSERT_FALSE(r.ErrorText.empty());
                }
                // One past the trimmed text is allowed, since errors at the end are reported
                // there.
                ASSERT_GE(r.Position, 1);
                ASSERT_LE(r.Position, static_cast<int32_t>(Rtl::Trim(text).size()) + 1) << "[" << text << "]";
            }
            // Counts up like an odometer whose first place is the fastest: with two places {14, 0}
            // becomes {0, 1}. A carry out of the last place leaves k equal to count and ends this
            // length.
            size_t k = 0;
            while (k < count && ++index[k] == pieces.size()) index[k++] = 0;
            if (k == count) break;
        }
    }
    // Fifteen pieces give 15 + 225 + 3375 + 50625 = 54240 sequences, each compiled twice: 108480.
    // The bound catches a loop that ends early.
    EXPECT_GT(checked, 100000u);
}

}  // namespace
