/*
 * Finds addresses in text, resolves HTML link sources against a base, and decides which targets
 * may be opened. FindTextLinks gives positions only; the caller cuts out the link and passes it to
 * TextLinkTarget. Both link kinds rest on IsHtmlLinkOpenable, which compares the LinkScheme of the
 * target with the list in kOpenable.
 */
#include "MdoLinks.h"

#include "RtlText.h"

namespace {

const std::u16string_view kPrefixes[] = {u"http://", u"https://", u"ftp://", u"mailto:", u"www."};

// The prefix must be in lower case, as only the text is lowered. at must not exceed the text's
// length, or the unsigned subtraction would wrap.
bool StartsAt(std::u16string_view text, size_t at, std::u16string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Rtl::AsciiLower(text[at + i]) != prefix[i]) return false;
    return true;
}

bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'@' ||
           c == u'.' || c == u'/' || c == u'-' || c > 0x7F;
}

bool EndsLink(char16_t c) {
    return c <= 0x20 || c == 0x7F || c == u'"' || c == u'<' || c == u'>' || c == 0x00A0 || c == 0x2028 || c == 0x2029 ||
           c == 0xFFFC;
}

bool IsTrailingPunctuation(char16_t c) {
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u'\'' || c == u')' ||
           c == u']' || c == u'}';
}

const char* const kOpenable[] = {"http", "https", "ftp", "mailto"};

}  // namespace

std::vector<TMdoTextLink> FindTextLinks(std::u16string_view text) {
    std::vector<TMdoTextLink> links;
    size_t i = 0;
    while (i < text.size()) {
        size_t prefixLength = 0;
        if (i == 0 || !IsWordChar(text[i - 1])) {
            for (std::u16string_view prefix : kPrefixes)
                if (StartsAt(text, i, prefix)) prefixLength = prefix.size();
        }
        if (prefixLength == 0) {
            ++i;
            continue;
        }
        size_t end = i + prefixLength;
        while (end < text.size() && !EndsLink(text[end])) ++end;
        // A closing bracket stays when the link opened one.
        while (end > i + prefixLength && IsTrailingPunctuation(text[end - 1])) {
            char16_t c = text[end - 1];
            if (c == u')' && text.substr(i, end - i).find(u'(') != std::u16string_view::npos) break;
            --end;
        }
        if (end > i + prefixLength) links.push_back({i, end - i});
        i = end;
    }
    return links;
}

std::string TextLinkTarget(const std::string& link) {
    if (Rtl::StartsText("www.", link)) return "http://" + link;
    return IsHtmlLinkOpenable(link) ? link : std::string();
}

std::string LinkScheme(const std::string& target) {
    size_t colon = target.find(':');
    return colon == std::string::npos ? std::string() : Rtl::LowerCase(target.substr(0, colon));
}

std::string LinkTargetText(const std::string& source, const std::string& base) {
    if (source.empty()) return {};
    if (source.find(':') != std::string::npos) return source;
    size_t slash = base.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    return directory + (source[0] == '/' ? source.substr(1) : source);
}

bool IsHtmlLinkOpenable(const std::string& target) {
    // A source without a colon has an empty scheme and is refused, so relative links must go
    // through LinkTargetText first.
    std::string scheme = LinkScheme(target);
    for (const char* allowed : kOpenable)
        if (scheme == allowed) return true;
    return false;
}
