#pragma once
// Which body of a message a preview shows: the HTML, rich-text or plain body, else a lone HTML or
// text attachment, else a fixed text for delivery reports; and the view kind that shows it.

#include "MdoDriver.h"
#include "MemoryStream.h"

#include <memory>
#include <string>

enum class TMdoViewKind : uint8_t { Text, Rtf, Html };

struct TMdoBodyChoice {
    // "html", "rtf", "plain" (or the subtype of the body found, in its own case).
    std::string Subtype = "plain";
    std::string Charset;
    // The bytes to show, rewound; null when there is nothing to show.
    std::unique_ptr<TMemoryStream> Stream;
};

// Reads the chosen body or attachment whole. EMdoError when its stream cannot be read.
TMdoBodyChoice ChooseMessageBody(TMdoMessage& message);
// By the subtype, ignoring case: "html" the HTML view, "rtf" the rich-text view, else the text view.
TMdoViewKind ViewKindOf(const std::string& subtype);
