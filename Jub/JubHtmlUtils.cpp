#include "JubHtmlUtils.h"

void TJubHtmlUtils::HtmlToText(TMemoryStream& stream) {
    // The parser reads its own copy, so the text can overwrite the stream from its start.
    const std::string document = stream.ToString();
    FStream = &stream;
    FStream->SetPosition(0);
    // Style sheets are markup, not text, also when no comment hides them.
    int styleDepth = 0;
    FParser.OnTag = [&styleDepth](TVopHtmlParser&, std::string_view name, const Rtl::TStringList&) {
        if (Rtl::SameText(name, "style")) ++styleDepth;
        else if (Rtl::SameText(name, "/style") && styleDepth > 0) --styleDepth;
    };
    FParser.OnText = [this, &styleDepth](TVopHtmlParser&, std::string_view text) {
        if (styleDepth > 0) return;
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
