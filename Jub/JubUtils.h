#pragma once
// Small text routines shared by the mail access layer, the catalog and the client: MIME charset
// names and code pages, conversion of text in a code page, lower-casing, hex dumps, varints.

#include "JubExceptions.h"
#include "RtlCodePage.h"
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
// Appends n in 7-bit groups, lowest first, each but the last with its high bit set.
void AppendVarint(std::string& out, uint64_t n);

// The code-page converters live in the runtime; the mail layer and the catalog name them from here.
using EJubCodePageError = Rtl::ECodePageError;
using Rtl::CodePageToUtf8;
using Rtl::CodePageToWide;
using Rtl::IsValidCodePage;
using Rtl::WideToCodePage;
