#include "JubHtmlUtils.h"

void TJubHtmlUtils::HtmlToText(TMemoryStream& stream) {
    // The parser reads its own copy, so the text can overwrite the stream from its start.
    const std::string document = stream.ToString();
    HtmlToText(document, stream);
}

void TJubHtmlUtils::HtmlToText(std::string_view document, TMemoryStream& stream) {
    FStream = &stream;
    FStream->SetPosition(0);
    // Style sheets are markup, not text, also when no comment hides them.
    FStyleDepth = 0;
    FParser.TagAttributes = false;
    FParser.OnTag = [this](TVopHtmlParser&, std::string_view name, const Rtl::TStringList&) {
        if (Rtl::SameText(name, "style")) ++FStyleDepth;
        else if (Rtl::SameText(name, "/style") && FStyleDepth > 0) --FStyleDepth;
    };
    FParser.OnText = [this](TVopHtmlParser&, std::string_view text) {
        if (FStyleDepth > 0) return;
        // A lone no-break space (a layout filler), as UTF-8 or as the Western byte.
        if (text == "\xC2\xA0" || text == "\xA0") return;
        FStream->Write(text);
        FStream->Write(" ", 1);
    };
    FParser.Parse(document);
    FStream->SetSize(FStream->Position());
    FStream->SetPosition(0);
    FStream = nullptr;
}
