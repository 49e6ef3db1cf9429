/*
 * Finds the base address and charset declared in an HTML head, and turns body bytes into UTF-16.
 * ScanHtmlHead parses just the bytes before the body tag, and its Charset is meant to be passed to
 * DecodeHtmlBody as the second choice after the message's own charset. DecodeHtmlBody lets a byte
 * order mark overrule both names and falls back to DecodePlainText when neither gives a usable
 * code page.
 */
#include "MdoHtmlText.h"

#include "JubUtils.h"
#include "VopHtmlParser.h"

#include "RtlText.h"

namespace {

// The value of name=value among the attributes; "" when absent.
std::string Attribute(const Rtl::TStringList& attributes, std::string_view name) {
    // The first entry with the name wins; an entry without "=" is passed over.
    for (const std::string& a : attributes) {
        size_t eq = a.find('=');
        if (eq != std::string::npos && Rtl::SameText(std::string_view(a).substr(0, eq), name)) return a.substr(eq + 1);
    }
    return {};
}

// "text/html; charset=iso-8859-1" gives "iso-8859-1".
std::string CharsetOfContentType(const std::string& contentType) {
    // The search runs on the lower-cased copy but the value is cut from the original, so its case
    // is kept. In "text/html; charset=iso-8859-1" the match is at 11 and the value starts at 19,
    // after the 8 characters of "charset=".
    std::string lower = Rtl::LowerCase(contentType);
    size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = contentType.substr(at + 8);
    size_t end = value.find_first_of("; \t\"'");
    return Rtl::Trim(end == std::string::npos ? value : value.substr(0, end));
}

// Finds lowerWord without regard to ASCII case, or gives npos. The word must be in lower case and
// begin with "<", since only positions holding "<" are tried.
size_t FindAsciiNoCase(std::string_view text, std::string_view lowerWord) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (text.size() - at < lowerWord.size()) break;
        size_t i = 0;
        while (i < lowerWord.size() && lower(text[at + i]) == lowerWord[i]) ++i;
        if (i == lowerWord.size()) return at;
    }
    return std::string_view::npos;
}

std::u16string DecodeInCodePage(std::string_view bytes, int32_t codePage) {
    try {
        // A code page that the conversion refuses is replaced by 1252, so a bad charset still
        // yields text.
        return CodePageToWide(bytes, codePage);
    } catch (const EJubCodePageError&) {
        return CodePageToWide(bytes, 1252);
    }
}

}  // namespace

TMdoHtmlHead ScanHtmlHead(std::string_view html) {
    // The head ends where the body begins; nothing after it is read.
    size_t body = FindAsciiNoCase(html, "<body");
    TMdoHtmlHead head;
    TVopHtmlParser parser;
    bool haveBase = false;
    parser.OnTag = [&](TVopHtmlParser&, std::string_view name, const Rtl::TStringList& attributes) {
        // A BASE without an href leaves haveBase false, so a later one can still supply the
        // address.
        if (!haveBase && Rtl::SameText(name, "base")) {
            head.Base = Attribute(attributes, "href");
            haveBase = !head.Base.empty();
        } else if (head.Charset.empty() && Rtl::SameText(name, "meta")) {
            // The charset attribute comes before the http-equiv form. A META that names no charset
            // leaves the field empty, and the next META is tried.
            std::string charset = Rtl::Trim(Attribute(attributes, "charset"));
            if (charset.empty() && Rtl::SameText(Attribute(attributes, "http-equiv"), "content-type"))
                charset = CharsetOfContentType(Attribute(attributes, "content"));
            head.Charset = charset;
        }
    };
    parser.Parse(html.substr(0, body == std::string::npos ? html.size() : body));
    return head;
}

std::u16string DecodeHtmlBody(std::string_view html, const std::string& bodyCharset, const std::string& metaCharset) {
    if (html.size() >= 3 && html.substr(0, 3) == "\xEF\xBB\xBF") return Rtl::Utf8ToUtf16(html.substr(3));
    // The mark is stripped and picks the byte order: FF FE is little-endian (1200), FE FF
    // big-endian (1201).
    if (html.size() >= 2 && (html.substr(0, 2) == "\xFF\xFE" || html.substr(0, 2) == "\xFE\xFF"))
        return DecodeInCodePage(html.substr(2), html[0] == '\xFF' ? 1200 : 1201);
    // The body's charset is tried before the META one. A name that is empty, unknown (code page 0)
    // or not valid here moves on to the next instead of failing.
    for (const std::string& charset : {bodyCharset, metaCharset}) {
        if (charset.empty()) continue;
        int32_t codePage = CharsetToCodePage(charset);
        if (codePage == 65001) return Rtl::Utf8ToUtf16(html);
        if (codePage != 0 && IsValidCodePage(codePage)) return DecodeInCodePage(html, codePage);
    }
    return DecodePlainText(html);
}

std::u16string DecodePlainText(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Validity is tested on the whole text, so a single malformed sequence sends all of it through
    // 1252.
    return Rtl::IsValidUtf8(text) ? Rtl::Utf8ToUtf16(text) : DecodeInCodePage(text, 1252);
}

int HtmlFontPoints(int sizeIndex) {
    // The high bit is masked off before the choice: 0x83 counts as 3 and gives 14. An index above
    // 4 gives 12, the same as index 2.
    switch (sizeIndex & 0x7F) {
        case 0: return 6;
        case 1: return 10;
        case 2: return 12;
        case 3: return 14;
        case 4: return 18;
        default: return 12;
    }
}
