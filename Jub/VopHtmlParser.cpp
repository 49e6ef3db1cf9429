/*
 * Cuts an HTML document into tags, text, comments, declarations and script bodies and reports each
 * through a callback as it is met, without building a tree. Parse picks a routine by FState and
 * the character at FPos, and that routine moves FPos past its piece. ParseTag sets InScript after
 * a script tag, so the next turn reads the body as script and not as markup. Problems go through
 * Error, whose handler can end the loop. Names, attributes, text and declarations pass through
 * DecodeText when references are to be resolved.
 */
#include "VopHtmlParser.h"

#include <cstring>
#include <unordered_map>

// clang-format off
const char* const EntityNames[256] = {
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "quot", "", "", "", "amp", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "lt", "", "gt", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect",
    "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr",
    "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",
    "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",
    "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",
    "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
    "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
    "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
};
// clang-format on

namespace {

constexpr size_t npos = std::string_view::npos;

inline bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Maps entity names to code points. The table index is the code, so "copy" at index 169 gives
// U+00A9. The keys are views of the table's literals, and the map is built on first use and never
// freed. Lookups respect case, which keeps "Agrave" and "agrave" apart.
const std::unordered_map<std::string_view, char32_t>& EntityCodes() {
    static const auto* codes = [] {
        auto* map = new std::unordered_map<std::string_view, char32_t>;
        for (int c = 0; c < 256; ++c)
            if (*EntityNames[c]) map->emplace(EntityNames[c], static_cast<char32_t>(c));
        return map;
    }();
    return *codes;
}

// Answers -1 for a character that is no digit in the chosen base.
int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character a reference names ("#65", "#x41", "amp"); false when it names none.
bool ReferenceChar(std::string_view name, char32_t& ch) {
    if (name.empty()) return false;
    if (name[0] != '#') {
        const auto& codes = EntityCodes();
        auto it = codes.find(name);
        if (it == codes.end()) return false;
        ch = it->second;
        return true;
    }
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    // "#x41" runs through 4 to 4 * 16 + 1 = 65. A value is multiplied only while it is at most
    // 0x10FFFF, so 32 bits never overflow.
    uint32_t value = 0;
    for (char c : digits) {
        int d = DigitValue(c, hex);
        if (d < 0) return false;
        // Saturate: any number past the last code point is as invalid as the smallest one.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    // Zero, surrogates and numbers past the last code point become U+FFFD. The answer is still
    // true, so the reference is replaced and not copied as written.
    bool valid = value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    ch = valid ? static_cast<char32_t>(value) : U'\uFFFD';
    return true;
}

}  // namespace

// Replaces the references that ReferenceChar knows and copies unknown ones unchanged, with their
// "&" and ";".
std::string TVopHtmlParser::DecodeText(std::string_view text) const {
    if (!DecodeEntities || text.find('&') == npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t semicolon = 0;  // the next ";" at or after the current "&", found once per stretch
    bool noSemicolon = false;
    size_t i = 0;
    while (i < text.size()) {
        size_t amp = text.find('&', i);
        if (amp == npos) break;
        out.append(text, i, amp - i);
        // The semicolon found earlier serves until an "&" lies beyond it. Searching anew for each
        // "&" could scan a long text over and over.
        if (!noSemicolon && (semicolon <= amp)) {
            semicolon = text.find(';', amp + 1);
            noSemicolon = semicolon == npos;
        }
        // No later "&" can be closed either, so the rest is copied as it stands after the loop.
        if (noSemicolon) {
            i = amp;
            break;
        }
        size_t nextAmp = text.find('&', amp + 1);
        // Another "&" comes before the ";", so this one is plain text: in "a & b &amp; c" the
        // piece "& b " is copied and decoding resumes at "&amp;". When no "&" is left, npos is the
        // largest value and the test fails.
        if (nextAmp < semicolon) {
            out.append(text, amp, nextAmp - amp);
            i = nextAmp;
            continue;
        }
        char32_t ch;
        if (ReferenceChar(text.substr(amp + 1, semicolon - amp - 1), ch)) Rtl::AppendUtf8(out, ch);
        else out.append(text, amp, semicolon + 1 - amp);
        i = semicolon + 1;
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

// The parse reads the stream's own memory, so callbacks must not resize or rewrite the stream
// meanwhile.
void TVopHtmlParser::Parse(const TMemoryStream& stream) { Parse(stream.View()); }

void TVopHtmlParser::Parse(std::string_view document) {
    // Everything is reset here, so the parser can be used again after an aborted run.
    FDoc = document;
    FPos = 0;
    FState = TState::Normal;
    FAborted = false;
    // A script opened at the very end still needs its missing end reported.
    while (!FAborted && (FPos < FDoc.size() || FState == TState::InScript)) {
        if (FState == TState::InScript) ParseScript();
        else if (FDoc[FPos] == '<') {
            // FPos + 1 is at most the size, which compare accepts; a shorter rest simply differs.
            if (FDoc.compare(FPos + 1, 3, "!--") == 0) ParseComment();
            else ParseTag();
        } else {
            ParseText();
        }
    }
    // Drops the view, as the caller's document may not outlive the call.
    FDoc = {};
}

// Reports a zero-based position as one-based. An abort only sets the flag: the running routine
// finishes its step, and Parse stops before the next one. Without a handler, parsing goes on.
void TVopHtmlParser::Error(int kind, size_t position) {
    if (!OnError) return;
    bool abort = false;
    OnError(*this, kind, abort, static_cast<int64_t>(position) + 1);
    if (abort) FAborted = true;
}

// Drops one CR or CR LF after a tag or comment; a lone LF is left for the text that follows.
void TVopHtmlParser::SkipLineBreak() {
    if (FPos < FDoc.size() && FDoc[FPos] == '\r') {
        ++FPos;
        if (FPos < FDoc.size() && FDoc[FPos] == '\n') ++FPos;
    }
}

void TVopHtmlParser::ParseScript() {
    const size_t n = FDoc.size();
    while (FPos < n && IsWhite(FDoc[FPos])) ++FPos;
    // A body wrapped in a comment is delivered by ParseComment, which hands it to OnScript without
    // the markers and returns to Normal.
    if (FDoc.compare(FPos, 4, "<!--") == 0) {
        FState = TState::CommentInScript;
        ParseComment();
        return;
    }
    // The end tag, in any case.
    static constexpr std::string_view EndTag = "</script>";
    size_t end = FPos;
    for (;;) {
        end = FDoc.find('<', end);
        // Later "<" characters are even nearer the end, so the search can stop. The length test
        // also keeps the comparison below inside the document.
        if (end == npos || n - end < EndTag.size()) {
            end = npos;
            break;
        }
        // The "<" is already matched. OR with 0x20 turns capitals into small letters and leaves
        // "/" and ">" unchanged.
        size_t k = 1;
        while (k < EndTag.size() && (FDoc[end + k] | 0x20) == EndTag[k]) ++k;
        if (k == EndTag.size()) break;
        // This "<" belongs to the script, as in "a<b", so the search goes on behind it.
        ++end;
    }
    if (end == npos) {
        FPos = n;
        // Parse keeps looping while the state is InScript, even at the end of the document, so it
        // must be left here.
        FState = TState::Normal;
        Error(heScriptNotClosed, n);
        return;
    }
    std::string_view content = FDoc.substr(FPos, end - FPos);
    if (OnRaw) OnRaw(*this, content);
    if (OnScript) OnScript(*this, content);
    // FPos stays on the end tag itself, which the next turn reports as an ordinary tag.
    FPos = end;
    FState = TState::Normal;
}

void TVopHtmlParser::ParseComment() {
    const size_t n = FDoc.size();
    const size_t start = FPos;
    // Skips the four characters of "<!--".
    const size_t inner = start + 4;
    size_t from = inner;
    for (;;) {
        size_t dashes = FDoc.find("--", from);
        if (dashes == npos) {
            FPos = n;
            Error(heCommentNotClosed, n);
            return;
        }
        // Dashes and blanks may stand between "--" and ">". In "<!--x--->" the pair is found right
        // after "x", the third dash is skipped, and the text is "x".
        size_t e = dashes + 2;
        while (e < n && (FDoc[e] == '-' || IsWhite(FDoc[e]))) ++e;
        if (e >= n) {
            FPos = n;
            Error(heUnexpectedEnd, n);
            return;
        }
        if (FDoc[e] == '>') {
            std::string_view text = FDoc.substr(inner, dashes - inner);
            if (OnRaw) OnRaw(*this, FDoc.substr(start, e + 1 - start));
            if (FState == TState::CommentInScript) {
                if (OnScript) OnScript(*this, text);
            } else if (OnComment) {
                OnComment(*this, text);
            }
            FState = TState::Normal;
            FPos = e + 1;
            SkipLineBreak();
            return;
        }
        // The character at e is neither a dash nor a blank, so no pair is missed by resuming
        // there.
        from = e;
    }
}

// Walks the attributes from FPos and returns the index of the closing ">", or npos when the
// document ends first. The walk is needed even when nothing is collected, because a ">" inside
// quotes does not close the tag.
size_t TVopHtmlParser::ParseAttributes(bool collect) {
    const size_t n = FDoc.size();
    // A reference, so each step here moves the parser itself.
    size_t& q = FPos;
    auto skipWhite = [&] {
        while (q < n && IsWhite(FDoc[q])) ++q;
    };
    for (;;) {
        skipWhite();
        if (q >= n) return npos;
        if (FDoc[q] == '>') return q;
        size_t nameStart = q;
        while (q < n && !IsWhite(FDoc[q]) && FDoc[q] != '=' && FDoc[q] != '>') ++q;
        if (q == nameStart) {
            // An empty name ends the list; the tag still ends at its ">".
            size_t close = FDoc.find('>', q);
            q = close == npos ? n : close;
            return close;
        }
        std::string_view name = FDoc.substr(nameStart, q - nameStart);
        skipWhite();
        if (q >= n) return npos;
        if (FDoc[q] != '=') continue;  // a bare name is dropped
        ++q;
        skipWhite();
        if (q >= n) return npos;
        std::string_view value;
        char quote = FDoc[q];
        if (quote == '"' || quote == '\'') {
            // Only the same kind of quote ends the value, so it may hold blanks, ">" and the other
            // quote.
            size_t close = FDoc.find(quote, q + 1);
            if (close == npos) {
                q = n;
                return npos;
            }
            value = FDoc.substr(q + 1, close - q - 1);
            q = close + 1;
        } else {
            size_t valueStart = q;
            while (q < n && !IsWhite(FDoc[q]) && FDoc[q] != '>') ++q;
            value = FDoc.substr(valueStart, q - valueStart);
        }
        // With decoding on, href="x?a=1&amp;b=2" is stored as href=x?a=1&b=2, without its quotes.
        if (collect) FAttributes.push_back(DecodeText(name) + "=" + DecodeText(value));
    }
}

void TVopHtmlParser::ParseTag() {
    const size_t n = FDoc.size();
    const size_t start = FPos;
    FPos = start + 1;
    while (FPos < n && IsWhite(FDoc[FPos])) ++FPos;
    if (FPos >= n) {
        Error(heUnexpectedEnd, n);
        return;
    }
    bool declaration = FDoc[FPos] == '!';
    size_t close;
    std::string_view name;
    FAttributes.clear();
    if (declaration) {
        // A declaration ends at the first ">", whether quoted or not.
        close = FDoc.find('>', FPos + 1);
    } else {
        size_t nameStart = FPos;
        while (FPos < n && !IsWhite(FDoc[FPos]) && FDoc[FPos] != '>') ++FPos;
        name = FDoc.substr(nameStart, FPos - nameStart);
        close = ParseAttributes(TagAttributes && OnTag);
    }
    if (close == npos) {
        FPos = n;
        Error(heUnexpectedEnd, n);
        return;
    }
    // A "<" inside the tag means the tag was never closed: start again at that "<".
    if (const void* lt = std::memchr(FDoc.data() + start + 1, '<', close - start - 1)) {
        // Nothing of this tag has been reported yet and the new position lies past its start, so
        // the restart neither repeats output nor stalls. "<b <i>" gives an error and then the tag
        // "i".
        FPos = static_cast<size_t>(static_cast<const char*>(lt) - FDoc.data());
        Error(heLessThanInTag, FPos);
        return;
    }
    if (OnRaw) OnRaw(*this, FDoc.substr(start, close + 1 - start));
    if (declaration) {
        if (OnDeclaration) {
            // Blanks may stand between "<" and "!", so the mark is searched for.
            size_t textStart = FDoc.find('!', start) + 1;
            OnDeclaration(*this, DecodeText(FDoc.substr(textStart, close - textStart)));
        }
    } else {
        if (OnTag) {
            // Most names hold no reference and go over where they stand.
            if (DecodeEntities && name.find('&') != npos) OnTag(*this, DecodeText(name), FAttributes);
            else OnTag(*this, name, FAttributes);
        }
        // An end tag's name keeps its "/", so "</script>" does not open a script again. The state
        // is set even without an OnTag handler.
        if (Rtl::SameText(name, "script")) FState = TState::InScript;
    }
    FPos = close + 1;
    SkipLineBreak();
}

void TVopHtmlParser::ParseText() {
    const size_t n = FDoc.size();
    size_t end = FDoc.find('<', FPos);
    if (end == npos) end = n;
    // A run of text holding ">" is reported as an error at the first one and skipped whole, with
    // no OnRaw or OnText.
    if (const void* gt = std::memchr(FDoc.data() + FPos, '>', end - FPos)) {
        Error(heGreaterThanInText, static_cast<size_t>(static_cast<const char*>(gt) - FDoc.data()));
        FPos = end;
        return;
    }
    std::string_view piece = FDoc.substr(FPos, end - FPos);
    FPos = end;
    // One line break before the next tag is dropped, so "a\r\n" is passed on as "a" and a lone
    // break yields nothing.
    if (piece.ends_with("\r\n")) piece.remove_suffix(2);
    else if (piece.ends_with('\n') || piece.ends_with('\r')) piece.remove_suffix(1);
    if (piece.empty()) return;
    // OnRaw receives the piece with its outer blanks, OnText the trimmed one.
    if (OnRaw) OnRaw(*this, piece);
    if (!OnText) return;
    const std::string_view trimmed = Rtl::TrimView(piece);
    if (trimmed.empty()) return;
    // Text without references is handed over where it stands.
    if (!DecodeEntities || trimmed.find('&') == npos) {
        OnText(*this, trimmed);
        return;
    }
    // Decoding follows the trimming, so a blank written as a reference, such as "&#32;", survives
    // at either end.
    std::string text = DecodeText(trimmed);
    if (!text.empty()) OnText(*this, text);
}
