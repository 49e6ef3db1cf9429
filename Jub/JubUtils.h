#pragma once
// Small text routines shared by the mail access layer, the catalog and the client: MIME charset
// names and code pages, conversion of text in a code page, lower-casing, hex dumps.

#include "JubExceptions.h"
#include "RtlText.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct TrJubCharset {
    const char* CharsetName;
    int32_t CodePage;
};

struct TrJubCodePage {
    int32_t CodePage;
    const char* CharsetName;
};

// The two tables in their search order.
std::span<const TrJubCharset> CharsetTable();
std::span<const TrJubCodePage> CodePageTable();

// The code page of a MIME charset name (ignoring case, first match of the table); an empty name
// gives 1252, an unknown one 0.
int32_t CharsetToCodePage(std::string_view charsetName);
// The charset name of a code page; "" when it has none.
std::string CodePageToCharset(int32_t codePage);

// The system code page is UTF-8.
std::u16string AnsiToWide(std::string_view text);
// Unicode simple lower-case mapping, length unchanged.
using Rtl::WideLowerCase;

// Each byte as two upper-case hex digits, two blanks after every fourth byte.
std::string HexDump(const void* bytes, size_t count);
// Every occurrence of the character doubled ("&" in menu captions).
std::string DoubleChar(std::string_view text, char32_t character);

// A code page that no converter here can read or write.
class EJubCodePageError : public Rtl::EConvertError {
public:
    explicit EJubCodePageError(int32_t codePage);
    const char* ClassName() const noexcept override { return "EJubCodePageError"; }
    int32_t CodePage() const noexcept { return FCodePage; }

private:
    int32_t FCodePage;
};

// Whether text in the code page can be converted.
bool IsValidCodePage(int32_t codePage);
// Text in the code page to UTF-16 or UTF-8; bytes the code page does not define become U+FFFD.
// EJubCodePageError when the code page cannot be converted (callers fall back, e.g. to 1252).
std::u16string CodePageToWide(std::string_view bytes, int32_t codePage);
std::string CodePageToUtf8(std::string_view bytes, int32_t codePage);
// UTF-16 to the code page; characters it cannot hold become "?". EJubCodePageError as above.
std::string WideToCodePage(std::u16string_view text, int32_t codePage);
