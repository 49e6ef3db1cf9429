// Feeds arbitrary bytes to the HTML tokenizer, the reference decoder and the HTML-to-text
// conversion, checking what every event hands out against the input.

#include "JubHtmlUtils.h"
#include "VopHtmlParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    TVopHtmlParser parser;
    size_t rawBytes = 0;
    int64_t lastError = 0;
    auto inInput = [&](std::string_view text) {
        // A raw token is a piece of the document itself.
        Check(text.empty() || (text.data() >= input.data() && text.data() + text.size() <= input.data() + size));
    };
    parser.OnRaw = [&](TVopHtmlParser&, std::string_view text) {
        inInput(text);
        rawBytes += text.size();
    };
    parser.OnComment = [&](TVopHtmlParser&, std::string_view text) { inInput(text); };
    parser.OnScript = [&](TVopHtmlParser&, std::string_view text) { inInput(text); };
    parser.OnText = [&](TVopHtmlParser&, std::string_view text) { Check(!text.empty()); };
    parser.OnTag = [&](TVopHtmlParser&, std::string_view, const Rtl::TStringList& attributes) {
        for (const std::string& a : attributes) Check(a.find('=') != std::string::npos);
    };
    parser.OnDeclaration = [&](TVopHtmlParser&, std::string_view) {};
    parser.OnError = [&](TVopHtmlParser&, int kind, bool& abort, int64_t position) {
        Check(kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6);
        Check(position >= 1 && position <= static_cast<int64_t>(size) + 1);
        lastError = position;
        abort = size > 0 && (data[0] & 1);
    };
    parser.Parse(input);
    Check(rawBytes <= size);

    // Decoding never makes a text longer than its references allow.
    std::string decoded = parser.DecodeText(input);
    Check(decoded.size() <= size * 2 + 4);

    TMemoryStream stream;
    stream.Write(input);
    stream.SetPosition(static_cast<int64_t>(size / 2));
    TJubHtmlUtils utils;
    utils.HtmlToText(stream);
    Check(stream.Position() == 0);
    Check(stream.Size() <= static_cast<int64_t>(size) * 2);
    return 0;
}
