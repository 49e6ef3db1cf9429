#pragma once
// Text of mail as readers show it: bytes of a declared charset turned into UTF-8, and header fields
// with their encoded words decoded.

#include <string>
#include <string_view>

namespace Mapi {

// `bytes` of `charset` as UTF-8. Text declared us-ascii (or with no charset) that carries 8-bit
// bytes is read as UTF-8 when it is valid UTF-8 and as windows-1252 otherwise, as mail readers do;
// so is text of a charset the converter does not know. In a charset it knows, bytes that are no
// character of it become U+FFFD and the rest is kept.
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

// A raw header field value: folding undone, every encoded word decoded (adjacent words of one
// charset joined before they are converted, blanks between encoded words dropped), other 8-bit text
// read as CharsetToUtf8 reads undeclared text.
std::string DecodeHeaderText(std::string_view raw);

}  // namespace Mapi
