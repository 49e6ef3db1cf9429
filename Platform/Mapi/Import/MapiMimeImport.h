#pragma once
// Mail read from MIME (GMime) into message descs: plain and HTML bodies, transport headers, sender
// and recipients, attachments, embedded messages, dates; sources are Maildir folders, mbox files
// and single .eml files.

#include <functional>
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

// Called with each message of a source in order; false stops the walk.
using TMailItemHandler = std::function<bool(TMailSourceItem& item)>;
// Called with a file of a source that cannot be read (its path, the reason); the walk goes on.
using TMailSkipHandler = std::function<void(const std::string& origin, const std::string& reason)>;

// False, with a text that names it, for a source that is neither a Maildir folder (cur and new) nor
// a readable file.
bool CheckMailSource(const std::string& path, std::string& error);
// The messages of a Maildir folder (cur and new), an mbox file or an .eml file, in name order, one
// at a time, so that a large folder is never held in memory. False, with `error`, when the source
// itself cannot be read or `handle` stopped the walk.
bool ReadMailSource(const std::string& path, const TMailItemHandler& handle, const TMailSkipHandler& skipped,
                    std::string& error);

}  // namespace Mapi
