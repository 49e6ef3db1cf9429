#pragma once
// A message described as plain values, and the writer that turns it into a message of a store
// through the message interfaces: properties, recipients, attachments and embedded messages, the
// bodies (plain text, HTML, compressed RTF, HTML encapsulated in compressed RTF). The test builder
// and the mail import both write messages this way.

#include <memory>
#include <string>
#include <vector>

#include "MapiInterfaces.h"
#include "MapiProps.h"

namespace Mapi {

struct TMapiMessageDesc;

struct TMapiRecipientDesc {
    ULONG Type = MAPI_TO;  // MAPI_TO, MAPI_CC, MAPI_BCC
    std::string Name;
    std::string Address;
    std::string AddrType = "SMTP";
};

struct TMapiAttachmentDesc {
    std::string FileName;
    std::string MimeTag;
    std::string ContentId;
    std::string ContentLocation;
    std::string Data;                            // ATTACH_BY_VALUE data
    std::shared_ptr<TMapiMessageDesc> Embedded;  // set: ATTACH_EMBEDDED_MSG
    bool Inline = false;                         // PR_ATTACH_FLAGS 0 (inline) rather than absent
    LONG RenderingPosition = -1;
};

struct TMapiMessageDesc {
    std::string MessageClass = "IPM.Note";  // empty: no PR_MESSAGE_CLASS
    std::string Subject;
    std::string Body;        // PR_BODY; empty: none
    std::string Html;        // PR_BODY_HTML; empty: none
    bool HtmlAsRtf = false;  // also PR_RTF_COMPRESSED with the HTML encapsulated
    std::string Rtf;         // PR_RTF_COMPRESSED from this RTF; empty: none (unless HtmlAsRtf)
    std::string SenderName, SenderAddress, SenderAddrType = "SMTP";
    std::vector<TMapiRecipientDesc> Recipients;
    std::vector<TMapiAttachmentDesc> Attachments;
    std::string TransportHeaders;
    std::string InternetMessageId;
    uint64_t SubmitTime = 0;  // FILETIME values; 0: none
    uint64_t DeliveryTime = 0;
    ULONG Flags = MSGFLAG_READ;  // PR_MESSAGE_FLAGS
    LONG CodePage = 0;           // PR_INTERNET_CPID; 0: none
    TMapiPropBag Extra;          // any further values, written last
};

// Writes the message description into a message that the caller made (CreateMessage) and saves it.
HRESULT WriteMessageDesc(IMessage* message, const TMapiMessageDesc& desc);
// RTF that carries the HTML as \fromhtml encapsulation: tags in \*\htmltag groups, text in
// \htmlrtf0 runs with \uN escapes.
std::string EncapsulateHtmlInRtf(const std::string& html);

}  // namespace Mapi
