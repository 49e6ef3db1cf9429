#pragma once
// Conversion of text in a Windows code page (by number) to and from UTF-16 and UTF-8, through ICU.

#include "RtlException.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Rtl {

// A code page that no converter here can read or write.
class ECodePageError : public EConvertError {
public:
    explicit ECodePageError(int32_t codePage);
    const char* ClassName() const noexcept override { return "ECodePageError"; }
    int32_t CodePage() const noexcept { return FCodePage; }

private:
    int32_t FCodePage;
};

// Whether text in the code page can be converted.
bool IsValidCodePage(int32_t codePage);
// Text in the code page to UTF-16 or UTF-8; bytes the code page does not define become U+FFFD.
// ECodePageError when the code page cannot be converted (callers fall back, e.g. to 1252).
std::u16string CodePageToWide(std::string_view bytes, int32_t codePage);
std::string CodePageToUtf8(std::string_view bytes, int32_t codePage);
// UTF-16 to the code page; characters it cannot hold become "?". ECodePageError as above.
std::string WideToCodePage(std::u16string_view text, int32_t codePage);

}  // namespace Rtl
