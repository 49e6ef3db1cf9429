#include "MdoSearch.h"
#include "MdoTestFakes.h"

#include <gtest/gtest.h>

using MdoTest::Stream;

namespace {

TMdoSearch matcher;

// Words that no case looks for, 0 to 45 bytes of them: a case stands at every place of a block
// that a body search reads at once, and near the end of a body as well as far from it.
std::vector<std::string> Pads() {
    std::vector<std::string> pads{""};
    for (int k = 1; k < 16; ++k) pads.push_back(pads.back() + (k % 2 ? "qq " : "QQ,"));
    return pads;
}

TEST(MdoSearch, WholeWordsInText) {
    struct Case {
        const char* word;
        const char* text;
        bool matched;
    } cases[] = {
        {"cat", "catalog cat", true},
        {"cat", "catalog", false},
        {"cat", "Cat", true},
        {"cat", "the cat sat", true},
        {"cat", "a bobcat", false},
        {"cat", "(cat)", true},
        {"cat", "", false},
        {"", "cat", false},
        // Western letters count as word characters, dashes and ordinal signs do not.
        {"caf", "caf\xC3\xA9", false},
        {"caf", "caf\xE2\x80\x93x", true},
        {"caf", "caf\xC2\xAA", true},
        {"100", "100\xE2\x82\xAC", false},
        // Other scripts' letters are letters too.
        {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92\xCE\xB3", false},
        {"\xCE\xB1\xCE\xB2", "x \xCE\x91\xCE\x92 y", true},
        // A phrase's words side by side, whatever delimits them.
        {"don t", "I don't know", true},
        {"re sent", "Re:  sent", true},
        {"re sent", "resent", false},
        {"sent re", "Re: sent", false},
        {"caf\xC3\xA9 noir", "CAF\xC3\x89-NOIR", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matcher.MatchWord(c.word, c.text), c.matched) << c.word << " in " << c.text;
}

TEST(MdoSearch, TermsAndPrefixes) {
    EXPECT_TRUE(matcher.MatchTerm("mail*", "email", false));
    EXPECT_FALSE(matcher.MatchTerm("mail*", "mailbox", false));
    EXPECT_TRUE(matcher.MatchTerm("mail*", "Mail", false));
    EXPECT_FALSE(matcher.MatchTerm("mail", "email", false));
    EXPECT_FALSE(matcher.MatchPrefixWord("mail*", "email"));
    EXPECT_TRUE(matcher.MatchPrefixWord("mail*", "Mailbox"));
    EXPECT_TRUE(matcher.MatchPrefixWord("mail*", "my mailbox"));
    EXPECT_FALSE(matcher.MatchPrefixWord("mail", "mailbox"));
    // A term that is only the asterisk matches any text.
    EXPECT_TRUE(matcher.MatchTerm("*", "anything", false));
    EXPECT_FALSE(matcher.MatchTerm("*", "", false));
    EXPECT_TRUE(matcher.MatchPrefixWord("*", "anything"));
    EXPECT_EQ(TMdoSearch::StripWildcard("ab*c*"), "ab");
    EXPECT_FALSE(TMdoSearch::HasWildcard("abc"));

    EXPECT_TRUE(matcher.MatchTwoTermsInText({"budget", "plan"}, "Plan: budget 2004", false));
    EXPECT_FALSE(matcher.MatchTwoTermsInText({"budget"}, "budget", false));
    EXPECT_TRUE(matcher.MatchAllTerms({"budget", "pla*", "2004"}, "Plan: budget 2004", false));
    EXPECT_FALSE(matcher.MatchAllTerms({"budget", "forecast"}, "Plan: budget 2004", false));
    EXPECT_FALSE(matcher.MatchAllTerms({}, "Plan: budget 2004", false));
}

TEST(MdoSearch, Similarity) {
    EXPECT_EQ(TMdoSearch::Similarity(U"wikimedia", U"wikimania"), 78);
    EXPECT_EQ(TMdoSearch::Similarity(U"hello", U"hello"), 100);
    EXPECT_EQ(TMdoSearch::Similarity(U"abc", U"xyz"), 0);
    EXPECT_EQ(TMdoSearch::Similarity(U"", U""), 0);
    EXPECT_TRUE(matcher.MatchSimilar("colour", "The Color Purple"));
    EXPECT_FALSE(matcher.MatchSimilar("wikimedia", "the Wikimania event"));
    EXPECT_TRUE(matcher.MatchTerm("colour", "color", true));
    std::string longWord(256, 'a');
    EXPECT_FALSE(matcher.MatchSimilar(longWord, longWord));
    EXPECT_TRUE(matcher.MatchSimilar(longWord.substr(1), longWord.substr(1)));
}

TEST(MdoSearch, WordsInAStream) {
    struct Case {
        const char* word;
        const char* body;
        bool matched;
    } cases[] = {
        {"cat", "concatenate cat.", true},
        {"cat", "cats", false},
        {"cat", "  ...CAT", true},
        {"cat", "ca", false},
        {"cat", "the ca", false},
        {"cat", "cat\r\nnext", true},
        {"cat", "ca\rt", false},
        {"caf\xC3\xA9", "un caf\xC3\xA9 noir", true},
        {"caf", "un caf\xC3\xA9 noir", false},
    };
    // Behind words of their own the cases answer alike wherever they stand in a longer body.
    for (const Case& c : cases)
        for (const std::string& pad : Pads()) {
            auto body = Stream(pad + c.body);
            body->SetPosition(0);
            EXPECT_EQ(matcher.MatchWordInStream(c.word, *body), c.matched) << c.word << " in " << pad << c.body;
        }
    auto body = Stream("an email to the mailbox");
    body->SetPosition(0);
    EXPECT_TRUE(matcher.MatchPrefixInStream("mail*", *body));
    EXPECT_EQ(body->Position(), 20);
    auto email = Stream("an email");
    email->SetPosition(0);
    EXPECT_FALSE(matcher.MatchPrefixInStream("mail*", *email));
    auto similar = Stream("the colr is red");
    similar->SetPosition(0);
    EXPECT_TRUE(matcher.MatchSimilarInStream("color", *similar));
}

// Words and phrases are tried at word starts only, a phrase at every word start. A match leaves
// the stream after the delimiter that ends it.
TEST(MdoSearch, PhrasesInAStream) {
    struct Case {
        const char* word;
        const char* body;
        int64_t end;  // -1: no match
    } cases[] = {
        {"that sent", "that sent", 9},
        {"that sent", "I know that sent mail", 17},
        {"that sent", "THAT Sent it", 10},
        {"sent", "that sent", 9},
        {"that sent", "that sentence", -1},
        {"that sent", "what sent", -1},
        // Any delimiters stand between a phrase's words, as the index cuts them.
        {"that sent", "that  sent", 10},
        {"that sent", "that\r\nsent", 10},
        {"don t", "I don't know", 8},
        {"don't", "don t", 5},
        {"that sent", "that, sent", 10},
        {"that sent", "that -", -1},
        {"that sent", "that sen", -1},
        {"a a", "a a a", 4},
        {"a a", "a aa a a", 8},
        {"ab a", "ab ab a", 7},
        {"ab a", "ab a ab a", 5},
        {"2004 plan", "in 2004 plan.", 13},
        {"\xC3\xA9t\xC3\xA9 vu", "un \xC3\xA9t\xC3\xA9 vu", 11},
        {"\xC3\xA9t\xC3\xA9 vu", "un \xC3\x89T\xC3\x89 vu", 11},
        {"x y", "\xE9x y", 4},
        {"x y", "\xC3\xA9x y", -1},
        {"x y", "\xE2\x80\x93x y!", 7},
        {"x y", "\xE2\x80x y", 5},
        {"", "a b", -1},
        {" a", " a b", 3},
    };
    for (const Case& c : cases)
        for (const std::string& pad : Pads()) {
            auto body = Stream(pad + c.body);
            body->SetPosition(0);
            const bool matched = matcher.MatchWordInStream(c.word, *body);
            EXPECT_EQ(matched, c.end >= 0) << c.word << " in " << pad << c.body;
            if (matched) {
                EXPECT_EQ(body->Position(), int64_t(pad.size()) + c.end) << c.word << " in " << pad << c.body;
            }
        }
}

TEST(MdoSearch, NearnessIsSixtyBytes) {
    auto near = [](const std::string& body, Rtl::TStringList terms, bool fuzzy = false) {
        auto stream = Stream(body);
        stream->SetPosition(0);
        return matcher.MatchNear(terms, *stream, fuzzy);
    };
    // Positions are taken after each word and the byte that follows it: 60 and 61 bytes apart.
    EXPECT_TRUE(near("alpha " + std::string(55, ' ') + "beta ", {"alpha", "beta"}));
    EXPECT_FALSE(near("alpha " + std::string(56, ' ') + "beta ", {"alpha", "beta"}));
    EXPECT_TRUE(near("beta " + std::string(54, ' ') + "alpha ", {"alpha", "beta"}));
    EXPECT_FALSE(near("beta " + std::string(55, ' ') + "alpha ", {"alpha", "beta"}));
    EXPECT_TRUE(near("alpha " + std::string(200, 'x') + " alpha beta", {"alpha", "beta"}));
    EXPECT_FALSE(near("alpha beta", {"alpha"}));
    EXPECT_FALSE(near("alpha beta gamma", {"alpha", "beta", "gamma"}));
    EXPECT_FALSE(near("alpha", {"alpha", "beta"}));
    EXPECT_TRUE(near("the alphabet beta", {"alph*", "beta"}));
    EXPECT_TRUE(near("alphas betas", {"alpha", "beta"}, true));
    // An empty prefix matches without moving; it is taken once.
    EXPECT_TRUE(near("alpha beta", {"*", "alpha"}));
}

}  // namespace
