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

std::unique_ptr<TMemoryStream> ReadWhole(Mapi::IStream& stream) {
    auto memory = std::make_unique<TMemoryStream>();
    if (!CopyStreamToMemory(stream, *memory)) throw EMdoError(MdoViewsResourceString::SCannotReadBody);
    memory->SetPosition(0);
    return memory;
}

// The fixed text of a delivery report, or null for any other message class.
const char* ReportText(const std::string& messageClass) {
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

TMdoBodyChoice ChooseMessageBody(TMdoMessage& message) {
    TMdoBodyChoice choice;
    if (message.Bodies) {
        for (const char* subtype : {"html", "rtf", "plain"}) {
            TMdoBody* body = FindBody(*message.Bodies, subtype);
            if (!body) continue;
            choice.Subtype = body->MediaSubtype;
            if (Mapi::IStream* stream = body->GetStream()) {
                choice.Charset = body->Charset;
                choice.Stream = ReadWhole(*stream);
                return choice;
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
                choice.Subtype = subtype;
                choice.Stream = ReadWhole(*stream);
                return choice;
            }
        }
    }
    if (const char* text = ReportText(message.MessageClass)) {
        choice.Stream = std::make_unique<TMemoryStream>();
        choice.Stream->Write(text);
        choice.Stream->SetPosition(0);
    }
    return choice;
}

TMdoViewKind ViewKindOf(const std::string& subtype) {
    if (Rtl::SameText(subtype, "html")) return TMdoViewKind::Html;
    if (Rtl::SameText(subtype, "rtf")) return TMdoViewKind::Rtf;
    return TMdoViewKind::Text;
}
