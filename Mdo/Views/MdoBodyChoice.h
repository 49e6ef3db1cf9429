#pragma once
// Which body of a message a preview shows: the HTML, rich-text or plain body, else a lone HTML or
// text attachment, else a fixed text for delivery reports; and the view kind that shows it.

#include "MdoDriver.h"
#include "MdoStreamCopy.h"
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

// The body or attachment chosen, before it is read.
struct TMdoBodySource {
    std::string Subtype = "plain";
    std::string Charset;
    // The message's stream, not owned; null when a fixed text or nothing shows.
    Mapi::IStream* Stream = nullptr;
    // The fixed text of a delivery report.
    const char* Text = nullptr;
};

// Reads a chosen body into memory a slice at a time, so that a large one can be read between other
// work. The source's stream must live until the reader is done with it.
class TMdoBodyReader {
public:
    explicit TMdoBodyReader(const TMdoBodySource& source);
    // Reads about maxBytes more. true when the body is read whole; EMdoError when it cannot be read.
    bool ReadSlice(uint64_t maxBytes);
    TMdoBodyChoice Take();

private:
    TMdoBodyChoice FChoice;
    std::unique_ptr<TMdoStreamReader> FReader;
};

// Opens the body that a preview shows without reading it. EMdoError when the message cannot be read.
TMdoBodySource FindMessageBody(TMdoMessage& message);
// Reads the chosen body or attachment whole. EMdoError when its stream cannot be read.
TMdoBodyChoice ChooseMessageBody(TMdoMessage& message);
// By the subtype, ignoring case: "html" the HTML view, "rtf" the rich-text view, else the text view.
TMdoViewKind ViewKindOf(const std::string& subtype);
