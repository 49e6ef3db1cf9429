#pragma once
// Whether a search word or term occurs in message text: a subject or address in memory, or a body
// read as a stream. Matching is by whole words, with "*" at the end of a term, a fuzzy mode (word
// similarity above 80) and a nearness test (two terms within 60 bytes of each other).
//
// Texts are lowered before searching; words come in lower case. Streams are compared with A to Z
// folded, and other characters by their simple lower case. Word characters are letters and digits
// (with the Western letters, and the few Western symbols such as the euro sign, that the system has
// always counted as word characters); everything else delimits words.
//
// A word to match that holds delimiters is a phrase: its words, cut as the word index cuts them,
// stand side by side in the text with any delimiters between them, so that "don t" matches
// "don't" as the index's words "don" and "t" do.

#include "MemoryStream.h"
#include "RtlText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a search reads of the messages it verifies: the subject alone, or every text it searches
// (addresses, subject and body).
enum class TMdoSearchTexts : uint8_t { Subject, All };

class TMdoSearch {
public:
    // The prefix of a term: the part before its first "*".
    static std::string StripWildcard(const std::string& term);
    static bool HasWildcard(const std::string& term);

    // The lower-case words of a text as the word index cuts them: the runs of word characters.
    static Rtl::TStringList SplitWords(const std::string& text);

    // Whole-word occurrence of word (or of a phrase's words side by side) in the lowered text.
    bool MatchWord(const std::string& word, const std::string& text) const;
    bool MatchTerm(const std::string& term, const std::string& text, bool fuzzy) const;
    // Exactly two terms, both matching.
    bool MatchTwoTermsInText(const Rtl::TStringList& terms, const std::string& text, bool fuzzy) const;
    // Every term matches; an empty list does not.
    bool MatchAllTerms(const Rtl::TStringList& terms, const std::string& text, bool fuzzy) const;
    // Some word of the text is similar to the term.
    bool MatchSimilar(const std::string& term, const std::string& text) const;
    // Some word of the text begins with the prefix of a wildcard term.
    bool MatchPrefixWord(const std::string& term, const std::string& text) const;

    // The stream searches start at the stream's position and leave it after what they matched.
    bool MatchWordInStream(const std::string& word, TMemoryStream& stream) const;
    bool MatchPrefixInStream(const std::string& term, TMemoryStream& stream) const;
    bool MatchSimilarInStream(const std::string& term, TMemoryStream& stream) const;
    // How far apart in bytes the places after two terms' matches may stand for MatchNear.
    static constexpr int64_t NearBytes = 60;
    // Exactly two terms found within NearBytes of each other; the caller rewinds the stream first.
    bool MatchNear(const Rtl::TStringList& terms, TMemoryStream& stream, bool fuzzy) const;

    // Ratcliff/Obershelp similarity as a rounded percentage; 0 when a string is empty or longer
    // than 255 characters.
    static int Similarity(std::u32string_view a, std::u32string_view b);
    // Inline for ASCII, which word splitting meets at nearly every character.
    static bool IsWordChar(char32_t ch) {
        if (ch < 0x80) return (ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z');
        return IsOtherWordChar(ch);
    }

private:
    static bool IsOtherWordChar(char32_t ch);
    // The words of a phrase (one for a word), split once for the many texts it is matched against.
    const std::vector<std::u32string>& PhraseWords(const std::string& text) const;

    mutable std::string FPhraseText;
    mutable std::vector<std::u32string> FPhraseWords;
    mutable bool FPhraseSplit = false;
};
