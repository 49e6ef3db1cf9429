#include "MdoSearch.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxSimilarLength = 255;
constexpr int kSimilarAbove = 80;

// The Western code page's byte for a character it holds, else -1.
int WesternByte(char32_t ch) {
    if (ch >= 0xA0 && ch <= 0xFF) return static_cast<int>(ch);
    switch (ch) {
        // The bytes the code page leaves undefined stand for the control characters of their value.
        case 0x81:
        case 0x8D:
        case 0x8F:
        case 0x90:
        case 0x9D: return static_cast<int>(ch);
        case 0x20AC: return 128;
        case 0x201A: return 130;
        case 0x0192: return 131;
        case 0x201E: return 132;
        case 0x2026: return 133;
        case 0x2020: return 134;
        case 0x2021: return 135;
        case 0x02C6: return 136;
        case 0x2030: return 137;
        case 0x0160: return 138;
        case 0x2039: return 139;
        case 0x0152: return 140;
        case 0x017D: return 142;
        case 0x2018: return 145;
        case 0x2019: return 146;
        case 0x201C: return 147;
        case 0x201D: return 148;
        case 0x2022: return 149;
        case 0x2013: return 150;
        case 0x2014: return 151;
        case 0x02DC: return 152;
        case 0x2122: return 153;
        case 0x0161: return 154;
        case 0x203A: return 155;
        case 0x0153: return 156;
        case 0x017E: return 158;
        case 0x0178: return 159;
        default: return -1;
    }
}

bool IsWesternWordByte(int b) {
    return b == 128 || b == 131 || b == 138 || (b >= 140 && b <= 144) || b == 154 || (b >= 156 && b <= 159) ||
           (b >= 192 && b <= 214) || (b >= 216 && b <= 246) || b >= 248;
}

bool IsDelimiter(char32_t ch) { return !TMdoSearch::IsWordChar(ch); }

std::u32string Lowered(const std::string& text) { return Rtl::Utf8ToUtf32(Rtl::LowerCase(text)); }

std::u32string Wide(const std::string& text) { return Rtl::Utf8ToUtf32(text); }

// Whole-word test of the occurrences of word in an already lowered text: UTF-32, or ASCII bytes.
template <class TText>
bool WholeWordIn(const TText& word, const TText& text) {
    const size_t n = word.size();
    if (n == 0) return false;
    for (size_t i = text.find(word); i != TText::npos; i = text.find(word, i + 1)) {
        if (text.size() == n) return true;
        if (i == 0) {
            if (IsDelimiter(text[n])) return true;
            continue;
        }
        if (i + n == text.size()) return IsDelimiter(text[i - 1]);
        if (IsDelimiter(text[i - 1]) && IsDelimiter(text[i + n])) return true;
    }
    return false;
}

std::vector<std::u32string> WordsOf(const std::u32string& text) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t ch : text) {
        if (IsDelimiter(ch)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Whether the words stand side by side somewhere in the text's words.
bool WordsSideBySide(const std::vector<std::u32string>& words, const std::vector<std::u32string>& text) {
    return !words.empty() && std::search(text.begin(), text.end(), words.begin(), words.end()) != text.end();
}

// Characters in the matching blocks of Ratcliff/Obershelp.
size_t MatchingCharacters(std::u32string_view a, std::u32string_view b) {
    if (a.empty() || b.empty()) return 0;
    size_t best = 0, bestA = 0, bestB = 0;
    std::vector<size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : 0;
            if (current[j] > best) {
                best = current[j];
                bestA = i - best;
                bestB = j - best;
            }
        }
        std::swap(previous, current);
    }
    if (best == 0) return 0;
    return best + MatchingCharacters(a.substr(0, bestA), b.substr(0, bestB)) +
           MatchingCharacters(a.substr(bestA + best), b.substr(bestB + best));
}

// ---- Reading a body stream one character at a time

// A character of the stream: UTF-8, a byte that does not start a whole sequence being U+FFFD.
struct TDecoded {
    char32_t Ch = 0;
    int64_t Length = 1;
};

TDecoded DecodeAt(const uint8_t* data, int64_t size, int64_t pos) {
    const uint8_t* p = data + pos;
    const int64_t left = size - pos;
    const uint8_t b = p[0];
    if (b < 0x80) return {b, 1};
    const int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (extra > 0 && extra < left) {
        char32_t value = b & (0x3F >> extra);
        int k = 1;
        for (; k <= extra && (p[k] & 0xC0) == 0x80; ++k) value = (value << 6) | (p[k] & 0x3F);
        if (k > extra) return {value, extra + 1};
    }
    return {0xFFFD, 1};
}

struct TStreamChar {
    char32_t Ch = 0;
    int64_t Start = 0;
};

bool ReadChar(TMemoryStream& stream, TStreamChar& out) {
    const int64_t pos = stream.Position();
    if (pos >= stream.Size()) return false;
    const TDecoded c = DecodeAt(stream.Memory(), stream.Size(), pos);
    out.Ch = c.Ch;
    out.Start = pos;
    stream.SetPosition(pos + c.Length);
    return true;
}

char32_t FoldAscii(char32_t ch) { return ch >= U'A' && ch <= U'Z' ? ch + (U'a' - U'A') : ch; }

// A to Z folded inline; other characters by their simple lower case, as the word index lowers them.
char32_t Fold(char32_t ch) {
    return ch < 0x80 ? FoldAscii(ch) : static_cast<char32_t>(u_tolower(static_cast<UChar32>(ch)));
}

// The word characters of ASCII, as IsWordChar gives them, for the loops over a body's bytes.
const auto kAsciiWord = [] {
    std::array<bool, 0x80> word{};
    for (char32_t ch = 0; ch < 0x80; ++ch) word[ch] = TMdoSearch::IsWordChar(ch);
    return word;
}();

// The first characters of a word, all ASCII and folded, that a place must hold for the word to
// match there.
struct TLead {
    uint8_t Bytes[3] = {};
    size_t Count = 0;
};

// The stream's bytes, read by offset: a body is searched without a call per character.
struct TStreamBytes {
    const uint8_t* Data;
    int64_t Size;

    explicit TStreamBytes(TMemoryStream& stream) : Data(stream.Memory()), Size(stream.Size()) {}
    TDecoded At(int64_t pos) const { return DecodeAt(Data, Size, pos); }

    // Where the word compared at `start` ends, or -1. The comparison starts at a word character,
    // folds A to Z only and stops at a carriage return.
    int64_t WordEnd(const std::u32string& word, int64_t start) const {
        if (start >= Size) return -1;
        TDecoded c = At(start);
        if (IsDelimiter(c.Ch)) return -1;
        int64_t at = start;
        for (size_t i = 0;;) {
            if (i == word.size()) return at;
            if (c.Ch == U'\r' || Fold(c.Ch) != Fold(word[i])) return -1;
            ++i;
            at += c.Length;
            if (at >= Size) return i == word.size() ? at : -1;
            c = At(at);
        }
    }

    // Where the words after the first of a phrase, the first ending at `end`, end in turn with a
    // delimiter or the stream's end behind the last: the position after that delimiter, or -1.
    // Any run of delimiters stands between two words.
    int64_t PhraseEnd(const std::vector<std::u32string>& words, int64_t end) const {
        for (size_t k = 1; k < words.size(); ++k) {
            int64_t at = end;
            for (; at < Size; at += At(at).Length)
                if (!IsDelimiter(At(at).Ch)) break;
            if (at == end || at >= Size) return -1;
            end = WordEnd(words[k], at);
            if (end < 0) return -1;
        }
        if (end >= Size) return Size;
        const TDecoded after = At(end);
        return IsDelimiter(after.Ch) ? end + after.Length : -1;
    }

    // The first word start behind `from` (a word character after a delimiter read from `from` on)
    // where the word's lead can stand; -1 when there is none. Without a lead every start is let
    // through, and so are starts that are not ASCII; a lead that begins with an ASCII word
    // character is looked for directly.
    int64_t NextWordStart(int64_t from, const TLead& lead) const {
        const char32_t first = lead.Count > 0 ? lead.Bytes[0] : 0;
        if (first != 0 && kAsciiWord[first]) return NextStartWith(from, lead);
        bool delimited = false;
        for (int64_t x = from; x < Size;) {
            const uint8_t b = Data[x];
            if (b < 0x80) {
                const bool word = kAsciiWord[b];
                if (word && delimited && (first == 0 || FoldAscii(b) == first)) return x;
                delimited = !word;
                ++x;
                continue;
            }
            const TDecoded c = At(x);
            const bool word = !IsDelimiter(c.Ch);
            if (word && delimited) return x;
            delimited = !word;
            x += c.Length;
        }
        return -1;
    }

private:
    // Whether the character that ends at `x` (an ASCII byte, so a character boundary) is a
    // delimiter; it starts at or after `from`, itself a boundary. Only lead bytes start
    // sequences, so the character is the sequence of the nearest lead byte when that sequence
    // reaches `x`, else a lone byte.
    bool DelimiterBefore(int64_t x, int64_t from) const {
        const uint8_t b = Data[x - 1];
        if (b < 0x80) return !kAsciiWord[b];
        int64_t lead = x - 1;
        while (lead > from && lead > x - 4 && (Data[lead] & 0xC0) == 0x80) --lead;
        if ((Data[lead] & 0xC0) == 0x80) return true;
        const TDecoded c = At(lead);
        return lead + c.Length != x || IsDelimiter(c.Ch);
    }

    // NextWordStart for a lead that begins with an ASCII letter or digit: its places are found
    // sixteen bytes at a time, then each is checked for a delimiter before it.
    int64_t NextStartWith(int64_t from, const TLead& lead) const {
        for (int64_t x = FindLead(from + 1, lead); x >= 0; x = FindLead(x + 1, lead))
            if (DelimiterBefore(x, from)) return x;
        return -1;
    }

    // The first place at or after `from` where the lead's bytes stand, A to Z folded; -1 when there
    // is none. A place too near the end for the lead cannot hold the word, so none is given there.
    int64_t FindLead(int64_t from, const TLead& lead) const {
        const auto n = static_cast<int64_t>(lead.Count);
        int64_t x = from;
        for (; x + 15 + n <= Size; x += 16) {
            auto hit = Folded(Data + x) == lead.Bytes[0];
            if (n > 1) hit &= Folded(Data + x + 1) == lead.Bytes[1];
            if (n > 2) hit &= Folded(Data + x + 2) == lead.Bytes[2];
            uint64_t halves[2];
            std::memcpy(halves, &hit, sizeof halves);
            if ((halves[0] | halves[1]) == 0) continue;
            for (int k = 0; k < 16; ++k)
                if (hit[k]) return x + k;
        }
        for (; x + n <= Size; ++x) {
            int64_t k = 0;
            while (k < n && FoldAscii(Data[x + k]) == lead.Bytes[k]) ++k;
            if (k == n) return x;
        }
        return -1;
    }

    // Sixteen bytes from `p` with A to Z folded.
    using TBytes = uint8_t __attribute__((vector_size(16)));
    static TBytes Folded(const uint8_t* p) {
        TBytes v;
        std::memcpy(&v, p, sizeof v);
        const TBytes upper = (TBytes)((v >= 'A') & (v <= 'Z'));
        return (TBytes)(v + (upper & 0x20));
    }
};

// What a word start must begin with for the word to match there, as NextWordStart takes it: its
// first characters up to the first that is not ASCII, folded.
TLead LeadOf(const std::u32string& word) {
    TLead lead;
    while (lead.Count < std::size(lead.Bytes) && lead.Count < word.size() && word[lead.Count] < 0x80) {
        lead.Bytes[lead.Count] = static_cast<uint8_t>(FoldAscii(word[lead.Count]));
        ++lead.Count;
    }
    return lead;
}

std::u32string ReadNextWord(TMemoryStream& stream) {
    std::u32string word;
    TStreamChar c;
    while (ReadChar(stream, c)) {
        if (!IsDelimiter(c.Ch)) {
            word += c.Ch;
        } else if (!word.empty()) {
            break;
        }
    }
    return word;
}

}  // namespace

std::string TMdoSearch::StripWildcard(const std::string& term) { return term.substr(0, term.find('*')); }

bool TMdoSearch::HasWildcard(const std::string& term) { return term.find('*') != std::string::npos; }

bool TMdoSearch::IsOtherWordChar(char32_t ch) {
    int b = WesternByte(ch);
    if (b >= 0) return IsWesternWordByte(b);
    return u_isalnum(static_cast<UChar32>(ch));
}

int TMdoSearch::Similarity(std::u32string_view a, std::u32string_view b) {
    if (a.empty() || b.empty() || a.size() > kMaxSimilarLength || b.size() > kMaxSimilarLength) return 0;
    double percent = 200.0 * static_cast<double>(MatchingCharacters(a, b)) / static_cast<double>(a.size() + b.size());
    return static_cast<int>(std::nearbyint(percent));
}

Rtl::TStringList TMdoSearch::SplitWords(const std::string& text) {
    Rtl::TStringList words;
    for (const std::u32string& word : WordsOf(Lowered(text))) words.push_back(Rtl::Utf32ToUtf8(word));
    return words;
}

const std::vector<std::u32string>& TMdoSearch::PhraseWords(const std::string& text) const {
    if (text != FPhraseText || !FPhraseSplit) {
        FPhraseWords = WordsOf(Lowered(text));
        FPhraseText = text;
        FPhraseSplit = true;
    }
    return FPhraseWords;
}

bool TMdoSearch::MatchWord(const std::string& word, const std::string& text) const {
    const std::vector<std::u32string>& words = PhraseWords(word);
    if (words.size() != 1) return WordsSideBySide(words, WordsOf(Lowered(text)));
    // ASCII, as most subjects and addresses are, is lowered and compared as it stands.
    const auto ascii = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    const std::u32string& wanted = words.front();
    if (ascii(text) && std::all_of(wanted.begin(), wanted.end(), [](char32_t c) { return c < 0x80; })) {
        std::string lowered(text);
        for (char& c : lowered) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
        return WholeWordIn(std::string(wanted.begin(), wanted.end()), lowered);
    }
    return WholeWordIn(wanted, Lowered(text));
}

bool TMdoSearch::MatchTerm(const std::string& term, const std::string& text, bool fuzzy) const {
    if (fuzzy) return MatchSimilar(term, text);
    const std::u32string prefix = Wide(StripWildcard(term));
    if (prefix.empty()) return !text.empty();
    const std::u32string lowered = Lowered(text);
    size_t i = lowered.find(prefix);
    if (i == std::u32string::npos) return false;
    if (WholeWordIn(prefix, lowered)) return true;
    if (!HasWildcard(term)) return false;
    for (; i != std::u32string::npos; i = lowered.find(prefix, i + 1)) {
        size_t after = i + prefix.size();
        if (after >= lowered.size() || IsDelimiter(lowered[after])) return true;
    }
    return false;
}

bool TMdoSearch::MatchTwoTermsInText(const Rtl::TStringList& terms, const std::string& text, bool fuzzy) const {
    return terms.size() == 2 && MatchTerm(terms[0], text, fuzzy) && MatchTerm(terms[1], text, fuzzy);
}

bool TMdoSearch::MatchAllTerms(const Rtl::TStringList& terms, const std::string& text, bool fuzzy) const {
    if (terms.empty()) return false;
    for (const std::string& term : terms) {
        bool matched = HasWildcard(term) ? MatchPrefixWord(term, text)
                       : fuzzy           ? MatchSimilar(term, text)
                                         : MatchWord(term, text);
        if (!matched) return false;
    }
    return true;
}

bool TMdoSearch::MatchSimilar(const std::string& term, const std::string& text) const {
    const std::u32string wanted = Wide(term);
    for (const std::u32string& word : WordsOf(Lowered(text)))
        if (Similarity(wanted, word) > kSimilarAbove) return true;
    return false;
}

bool TMdoSearch::MatchPrefixWord(const std::string& term, const std::string& text) const {
    if (!HasWildcard(term)) return false;
    const std::u32string prefix = Wide(StripWildcard(term));
    if (prefix.empty()) return true;
    const std::u32string lowered = Lowered(text);
    for (size_t i = lowered.find(prefix); i != std::u32string::npos; i = lowered.find(prefix, i + 1)) {
        if (lowered.size() == prefix.size() || i == 0) return true;
        if (i + prefix.size() == lowered.size()) return IsDelimiter(lowered[i - 1]);
        if (IsDelimiter(lowered[i - 1])) return true;
    }
    return false;
}

bool TMdoSearch::MatchWordInStream(const std::string& word, TMemoryStream& stream) const {
    const std::vector<std::u32string>& words = PhraseWords(word);
    const TStreamBytes bytes(stream);
    if (words.empty()) {
        stream.SetPosition(bytes.Size);
        return false;
    }
    const std::u32string& wanted = words.front();
    const TLead lead = LeadOf(wanted);
    if (words.size() > 1) {
        // A phrase is tried at the first position as it stands, then at each word start.
        for (int64_t at = stream.Position(); at >= 0; at = bytes.NextWordStart(at, lead)) {
            const int64_t end = bytes.WordEnd(wanted, at);
            const int64_t after = end >= 0 ? bytes.PhraseEnd(words, end) : -1;
            if (after >= 0) {
                stream.SetPosition(after);
                return true;
            }
        }
        stream.SetPosition(bytes.Size);
        return false;
    }
    // The first position is tried as it stands, then each word start; after a match that a word
    // character follows, the search goes on behind that character.
    for (int64_t at = stream.Position();;) {
        int64_t resume = at;
        const int64_t end = bytes.WordEnd(wanted, at);
        if (end >= bytes.Size) {
            stream.SetPosition(bytes.Size);
            return true;
        }
        if (end >= 0) {
            const TDecoded after = bytes.At(end);
            if (IsDelimiter(after.Ch)) {
                stream.SetPosition(end + after.Length);
                return true;
            }
            resume = end + after.Length;
        }
        at = bytes.NextWordStart(resume, lead);
        if (at < 0) {
            stream.SetPosition(bytes.Size);
            return false;
        }
    }
}

bool TMdoSearch::MatchPrefixInStream(const std::string& term, TMemoryStream& stream) const {
    if (!HasWildcard(term)) return false;
    const std::u32string prefix = Wide(StripWildcard(term));
    if (prefix.empty()) return true;
    const TStreamBytes bytes(stream);
    const TLead lead = LeadOf(prefix);
    for (int64_t at = stream.Position();;) {
        const int64_t end = bytes.WordEnd(prefix, at);
        if (end >= 0) {
            stream.SetPosition(end);
            return true;
        }
        at = bytes.NextWordStart(at, lead);
        if (at < 0) {
            stream.SetPosition(bytes.Size);
            return false;
        }
    }
}

bool TMdoSearch::MatchSimilarInStream(const std::string& term, TMemoryStream& stream) const {
    const std::u32string wanted = Wide(term);
    for (;;) {
        std::u32string word = ReadNextWord(stream);
        if (word.empty()) return false;
        if (Similarity(wanted, Lowered(Rtl::Utf32ToUtf8(word))) > kSimilarAbove) return true;
    }
}

bool TMdoSearch::MatchNear(const Rtl::TStringList& terms, TMemoryStream& stream, bool fuzzy) const {
    if (terms.size() != 2) return false;
    auto positions = [&](const std::string& term) {
        std::vector<int64_t> found;
        for (;;) {
            const int64_t before = stream.Position();
            bool matched = HasWildcard(term) ? MatchPrefixInStream(term, stream)
                           : fuzzy           ? MatchSimilarInStream(term, stream)
                                             : MatchWordInStream(term, stream);
            if (!matched) break;
            found.push_back(stream.Position());
            // A match that consumes nothing (an empty prefix) would be found again forever.
            if (stream.Position() == before) break;
        }
        return found;
    };
    std::vector<int64_t> first = positions(terms[0]);
    if (first.empty()) return false;
    stream.SetPosition(0);
    std::vector<int64_t> second = positions(terms[1]);
    // Both lists ascend: walk them together.
    for (size_t i = 0, j = 0; i < first.size() && j < second.size();) {
        if (std::llabs(first[i] - second[j]) <= NearBytes) return true;
        if (first[i] < second[j]) ++i;
        else ++j;
    }
    return false;
}
