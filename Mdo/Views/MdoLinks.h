#pragma once
// Links of the views: web and mail addresses found in plain or rich text, the target of an HTML
// link against the document's base, and which targets may be handed to the shell.

#include <string>
#include <string_view>
#include <vector>

struct TMdoTextLink {
    size_t Start = 0;
    size_t Length = 0;
};

// Addresses that begin with http://, https://, ftp://, mailto: or www. at the start of a word and
// run to the next blank, control character, quote or angle bracket; trailing punctuation is not
// part of them.
std::vector<TMdoTextLink> FindTextLinks(std::u16string_view text);
// What the shell is given for a link found in text ("www." addresses as http); "" when the link
// must not be opened: only http, https, ftp and mailto are.
std::string TextLinkTarget(const std::string& link);

// The lower-cased part before the first ":", "" without one.
std::string LinkScheme(const std::string& target);
// An HTML link source against the document base: relative sources (no ":") are joined to the
// base's folder, a leading "/" dropped; others stay as they are.
std::string LinkTargetText(const std::string& source, const std::string& base);
// The HTML view opens http, https, ftp and mailto links; no other.
bool IsHtmlLinkOpenable(const std::string& target);
