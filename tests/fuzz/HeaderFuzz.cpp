// Feeds arbitrary bytes as transport headers to the own-address extraction (and through it to the
// header grammar), and as a body to the text matcher's stream searches.

#include "MdoMyAddress.h"
#include "MdoSearch.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One container for every message, as the summary collections keep it.
    static TExpContainer container;
    static TMdoMyAddress finder(container);

    TMemoryStream headers;
    headers.Write(data, static_cast<int64_t>(size));
    headers.SetPosition(0);
    const Rtl::TStringList& lines = finder.FromHeaders(headers, headers.Size());
    size_t total = 0;
    for (const std::string& line : lines) {
        Check(line.compare(0, 5, "SMTP ") == 0);
        total += line.size() - 5;
    }
    // Every address is a piece of the headers; lower-casing may lengthen a few characters.
    Check(total <= size * 3);
    Check(headers.Position() == headers.Size());

    // The first bytes name two terms; the rest is the body.
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\n');
    if (split == std::string::npos || split > 64) return 0;
    std::string terms = input.substr(0, split);
    size_t blank = terms.find(' ');
    Rtl::TStringList pair{terms.substr(0, blank), blank == std::string::npos ? "" : terms.substr(blank + 1)};
    TMemoryStream body;
    body.Write(input.substr(split + 1));
    TMdoSearch matcher;
    for (bool fuzzy : {false, true}) {
        body.SetPosition(0);
        matcher.MatchNear(pair, body, fuzzy);
        Check(body.Position() <= body.Size());
        body.SetPosition(0);
        matcher.MatchWordInStream(pair[0], body);
        matcher.MatchTerm(pair[1], input, fuzzy);
        matcher.MatchAllTerms(pair, input, fuzzy);
    }
    return 0;
}
