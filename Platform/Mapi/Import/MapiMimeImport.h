#pragma once
// Mail read from MIME (GMime) into message descs: plain and HTML bodies, transport headers, sender
// and recipients, attachments, embedded messages, dates; sources are Maildir folders, mbox files
// and single .eml files.

#include <string>
#include <vector>

#include "MapiMessageDesc.h"

namespace Mapi {

struct TMailImportOptions {
    bool HtmlAsRtf = false;  // HTML bodies also as encapsulated compressed RTF
};

// One message of a source, with the state its source gives it.
struct TMailSourceItem {
    std::string Origin;  // file (and position) for error texts
    std::string Mime;
    bool Read = true;
    bool Flagged = false;
    bool Replied = false;
};

// False, with a text that names the message, for input that is not a mail message.
bool MimeToMessageDesc(const std::string& mime, const TMailImportOptions& options, TMapiMessageDesc& desc,
                       std::string& error);
// The messages of a Maildir folder (cur and new), an mbox file or an .eml file, in name order.
bool ReadMailSource(const std::string& path, std::vector<TMailSourceItem>& items, std::string& error);

}  // namespace Mapi
