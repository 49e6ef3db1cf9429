// Feeds arbitrary bytes to the mail import's reading of MIME: a message's description, decoded
// header text and text converted from a declared charset are valid UTF-8, and HTML encapsulated in
// rich text comes back out of it unchanged through the bridge's reader.

#include "MapiHeaderText.h"
#include "MapiMessageDesc.h"
#include "MapiMimeImport.h"
#include "OrrabelRtfHtml.h"
#include "RtlText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckUtf8(const std::string& text, const char* what) { Check(Rtl::IsValidUtf8(text), what); }

// The bridge reads HTML out of the rich text in one chunk, after a META line of the code page.
void CheckEncapsulation(const std::string& html) {
    const std::string rtf = Mapi::EncapsulateHtmlInRtf(html);
    char meta[256];
    const size_t metaLength = Orrabel::WriteCharsetMetaTag(65001, meta, sizeof meta);
    std::vector<char> out(metaLength + html.size() * 2 + 64);
    size_t length = 0;
    Orrabel::TRtfHtmlScanner scanner;
    Check(scanner.Extract(true, 65001, rtf.data(), rtf.size(), out.data(), out.size(), length) == 0, "not read back");
    Check(std::string(out.data(), length) == std::string(meta, metaLength) + html, "read back changed");
}

void CheckDesc(const Mapi::TMapiMessageDesc& desc) {
    CheckUtf8(desc.Subject, "subject");
    CheckUtf8(desc.Body, "body");
    CheckUtf8(desc.Html, "html");
    CheckUtf8(desc.SenderName, "sender name");
    CheckUtf8(desc.SenderAddress, "sender address");
    CheckUtf8(desc.InternetMessageId, "message id");
    for (const Mapi::TMapiRecipientDesc& recipient : desc.Recipients) {
        CheckUtf8(recipient.Name, "recipient name");
        CheckUtf8(recipient.Address, "recipient address");
    }
    for (const Mapi::TMapiAttachmentDesc& attachment : desc.Attachments) {
        CheckUtf8(attachment.FileName, "attachment name");
        CheckUtf8(attachment.MimeTag, "attachment type");
        CheckUtf8(attachment.ContentId, "content id");
        CheckUtf8(attachment.ContentLocation, "content location");
        if (attachment.Embedded) CheckDesc(*attachment.Embedded);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A short first line names the charset of the rest.
    const size_t split = input.find('\n');
    const bool named = split != std::string::npos && split <= 40;
    const std::string text =
        Mapi::CharsetToUtf8(named ? input.substr(split + 1) : input, named ? input.substr(0, split) : std::string());
    CheckUtf8(text, "converted text");
    CheckUtf8(Mapi::DecodeHeaderText(input), "header text");
    CheckEncapsulation(text);

    Mapi::TMapiMessageDesc desc;
    Mapi::TMailImportOptions options;
    options.HtmlAsRtf = size % 2 != 0;
    std::string error;
    const bool ok = Mapi::MimeToMessageDesc(input, options, desc, error);
    Check(ok == error.empty(), "error text");
    if (!ok) return 0;
    CheckDesc(desc);
    CheckEncapsulation(desc.Html);
    return 0;
}
