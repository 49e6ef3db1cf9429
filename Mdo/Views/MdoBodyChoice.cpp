/*
 * Picks what a preview shows for a message and brings it into memory. FindMessageBody only opens a
 * source, which is a body's stream, a lone attachment's stream or a fixed report text.
 * TMdoBodyReader then copies that source slice by slice into its own memory stream, and Take hands
 * the result over. ChooseMessageBody runs the whole path in one call. A source only borrows its
 * stream, so that stream has to outlive the reading.
 */
#include "MdoBodyChoice.h"

#include "MdoStreamCopy.h"
#include "MdoViewsResourceString.h"

#include "RtlText.h"

namespace {

TMdoBody* FindBody(TMdoBodyCollection& bodies, const char* subtype) {
    TMdoBodyVisitor visitor;
    visitor.WantedType = "text";
    visitor.WantedSubtype = subtype;
    AcceptBodyVisitor(bodies, visitor);
    return visitor.IsFound ? visitor.Found : nullptr;
}

TMdoAttach* FindAttachByExtension(TMdoAttachCollection& attachments, const char* extension) {
    TMdoAttachVisitor visitor;
    visitor.ByExtension = true;
    visitor.WantedType = extension;
    AcceptAttachVisitor(attachments, visitor);
    return visitor.IsFound ? visitor.Found : nullptr;
}

// The fixed text of a delivery report, or null for any other message class.
const char* ReportText(const std::string& messageClass) {
    // Splits the class at its dots: "REPORT.IPM.Note.NDR" gives four words, so words[3] is "NDR"
    // and SNdrText is returned, while "REPORT.IPM.Note.DR" gets SReportText. An empty class still
    // gives one empty word, so words[0] exists.
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        size_t dot = messageClass.find('.', start);
        words.push_back(messageClass.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (!Rtl::SameText(words[0], "REPORT")) return nullptr;
    if (words.size() > 3 && Rtl::SameText(words[3], "NDR")) return MdoViewsResourceString::SNdrText;
    return MdoViewsResourceString::SReportText;
}

}  // namespace

TMdoBodySource FindMessageBody(TMdoMessage& message) {
    TMdoBodySource source;
    if (message.Bodies) {
        // The order is the preference. A body without a stream does not end the search; the next
        // subtype is tried.
        for (const char* subtype : {"html", "rtf", "plain"}) {
            TMdoBody* body = FindBody(*message.Bodies, subtype);
            if (!body) continue;
            source.Subtype = body->MediaSubtype;
            if (Mapi::IStream* stream = body->GetStream()) {
                source.Charset = body->Charset;
                source.Stream = stream;
                return source;
            }
        }
    }
    if (message.Attachments && message.Attachments->Count == 1) {
        // A lone HTML attachment stands in for the body in the HTML view, a text one in the text view.
        TMdoAttach* attach = FindAttachByExtension(*message.Attachments, "html");
        const char* subtype = "html";
        if (!attach) {
            attach = FindAttachByExtension(*message.Attachments, "txt");
            subtype = "plain";
        }
        if (attach) {
            if (Mapi::IStream* stream = attach->GetStream()) {
                source.Subtype = subtype;
                source.Stream = stream;
                return source;
            }
        }
    }
    // Null for a class that is no report, which leaves the source with neither stream nor text.
    source.Text = ReportText(message.MessageClass);
    return source;
}

TMdoBodyReader::TMdoBodyReader(const TMdoBodySource& source) {
    FChoice.Subtype = source.Subtype;
    FChoice.Charset = source.Charset;
    // With nothing to show both pointers stay null: ReadSlice then answers true at once and Take
    // returns a choice with a null Stream.
    if (!source.Stream && !source.Text) return;
    FChoice.Stream = std::make_unique<TMemoryStream>();
    if (source.Text) {
        FChoice.Stream->Write(source.Text);
        return;
    }
    // Made only for a stream. A fixed text is complete already, and the missing reader is how
    // ReadSlice knows that.
    FReader = std::make_unique<TMdoStreamReader>(*source.Stream);
    // Room for the whole body at once, so that no slice copies what the ones before it read.
    FChoice.Stream->SetCapacity(static_cast<int64_t>(FReader->Size()));
}

bool TMdoBodyReader::ReadSlice(uint64_t maxBytes) {
    if (!FReader || FReader->Done()) return true;
    TMemoryStream& memory = *FChoice.Stream;
    if (!FReader->Next(
            [&memory](const char* data, size_t size) {
                memory.Write(data, static_cast<int64_t>(size));
                return true;
            },
            maxBytes))
        throw EMdoError(MdoViewsResourceString::SCannotReadBody);
    return FReader->Done();
}

TMdoBodyChoice TMdoBodyReader::Take() {
    // Writing left the position at the end, and the caller expects to read from the start.
    if (FChoice.Stream) FChoice.Stream->SetPosition(0);
    FReader.reset();
    return std::move(FChoice);
}

TMdoBodyChoice ChooseMessageBody(TMdoMessage& message) {
    TMdoBodyReader reader(FindMessageBody(message));
    // Ends when the body is whole; a failed read leaves the loop through the exception.
    while (!reader.ReadSlice(kMdoMaxStreamBytes)) {}
    return reader.Take();
}

TMdoViewKind ViewKindOf(const std::string& subtype) {
    if (Rtl::SameText(subtype, "html")) return TMdoViewKind::Html;
    if (Rtl::SameText(subtype, "rtf")) return TMdoViewKind::Rtf;
    return TMdoViewKind::Text;
}
