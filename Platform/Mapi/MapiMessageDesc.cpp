/*
 * Fills an open message from a plain description and saves it. WriteMessageDesc sets the short
 * properties in one call, writes the bodies through streams, then adds recipients and attachments,
 * and stops at the first failure. An attachment that holds a message calls WriteMessageDesc again,
 * so nested messages are written and saved from the inside out. HTML can also be stored as RTF
 * that carries the original markup, which EncapsulateHtmlInRtf builds from tags and text runs.
 */
#include "MapiMessageDesc.h"

#include "MapiMemory.h"
#include "MapiRtf.h"
#include "MapiTags.h"
#include "RtlText.h"

namespace Mapi {

namespace {

// Values in the order they are set; the views keep the strings alive.
class TValues {
public:
    // An empty text leaves the property out altogether instead of storing an empty string; Time
    // treats 0 the same way, while Long stores a zero.
    void Text(ULONG tag, const std::string& text) {
        if (text.empty()) return;
        Add(TMapiValue::String(tag, text));
    }
    void Long(ULONG tag, int64_t value) { Add(TMapiValue::Long(tag, value)); }
    void Time(ULONG tag, uint64_t value) {
        if (value) Add(TMapiValue::Long(tag, static_cast<int64_t>(value)));
    }
    void Add(TMapiValue value) { FValues.push_back(std::move(value)); }
    void AddAll(const TMapiPropBag& bag) {
        for (const auto& [propId, value] : bag) Add(value);
    }

    HRESULT SetOn(IMAPIProp* object) {
        TMapiPropViews views;
        for (const TMapiValue& value : FValues) views.Add(value.Tag, &value, false);
        // The copies are shallow: their strings still belong to the views and FValues, so both
        // must stay unchanged until SetProps returns.
        std::vector<SPropValue> props(views.Data(), views.Data() + views.Count());
        if (props.empty()) return S_OK;
        return object->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr);
    }

private:
    std::vector<TMapiValue> FValues;
};

// Creates or replaces the property, even when the data is empty. The stream is released whether or
// not writing succeeded, and Commit is skipped after a failed write.
HRESULT WriteStream(IMAPIProp* object, ULONG tag, const std::string& data) {
    LPUNKNOWN unknown = nullptr;
    if (HRESULT hr = object->OpenProperty(tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, &unknown); FAILED(hr))
        return hr;
    auto* stream = static_cast<IStream*>(unknown);
    HRESULT hr = stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
    if (SUCCEEDED(hr)) hr = stream->Commit(0);
    stream->Release();
    return hr;
}

HRESULT WriteRecipients(IMessage* message, const std::vector<TMapiRecipientDesc>& recipients) {
    if (recipients.empty()) return S_OK;
    void* block = nullptr;
    // ADRLIST ends in an array of entries, so the size is the offset of that array plus one
    // ADRENTRY per recipient.
    size_t size = offsetof(ADRLIST, aEntries) + sizeof(ADRENTRY) * recipients.size();
    if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(size), &block); FAILED(sc)) return sc;
    // Frees the list block alone. FreePadrlist must not be used here: it would also free each
    // entry's value array, and those belong to the vectors below, not to MAPI memory.
    TMapiBuffer<void> owner(block);
    auto* list = static_cast<ADRLIST*>(block);
    list->cEntries = static_cast<ULONG>(recipients.size());
    std::vector<std::vector<SPropValue>> values(recipients.size());
    for (size_t i = 0; i < recipients.size(); ++i) {
        const TMapiRecipientDesc& r = recipients[i];
        auto text = [&](ULONG tag, const std::string& s) {
            SPropValue v{};
            v.ulPropTag = tag;
            // Points straight into the description's strings. This holds for the name fallback
            // below too, since both of its branches are existing strings and no temporary is made.
            v.Value.lpszA = const_cast<char*>(s.c_str());
            values[i].push_back(v);
        };
        SPropValue type{};
        type.ulPropTag = PR_RECIPIENT_TYPE;
        type.Value.l = static_cast<LONG>(r.Type);
        values[i].push_back(type);
        text(PR_DISPLAY_NAME, r.Name.empty() ? r.Address : r.Name);
        text(PR_EMAIL_ADDRESS, r.Address);
        text(PR_ADDRTYPE, r.AddrType);
        text(PR_RECIPIENT_DISPLAY_NAME, r.Name.empty() ? r.Address : r.Name);
        list->aEntries[i].ulReserved1 = 0;
        // The count and pointer are taken after the last push_back, because a growing vector may
        // move its values.
        list->aEntries[i].cValues = static_cast<ULONG>(values[i].size());
        list->aEntries[i].rgPropVals = values[i].data();
    }
    return message->ModifyRecipients(MODRECIP_ADD, list);
}

HRESULT WriteAttachment(IMessage* message, const TMapiAttachmentDesc& desc) {
    ULONG number = 0;
    IAttach* attach = nullptr;
    if (HRESULT hr = message->CreateAttach(nullptr, 0, &number, &attach); FAILED(hr)) return hr;
    TValues values;
    // Whether Embedded is set decides the kind of attachment, and further down also whether a
    // message or a byte stream is written.
    values.Long(PR_ATTACH_METHOD, desc.Embedded ? ATTACH_EMBEDDED_MSG : ATTACH_BY_VALUE);
    values.Text(PR_ATTACH_LONG_FILENAME, desc.FileName);
    values.Text(PR_ATTACH_FILENAME, desc.FileName);
    // An embedded message without a file name is shown under its subject.
    values.Text(PR_DISPLAY_NAME, desc.FileName.empty() && desc.Embedded ? desc.Embedded->Subject : desc.FileName);
    values.Text(PR_ATTACH_MIME_TAG, desc.MimeTag);
    values.Text(PR_ATTACH_CONTENT_ID, desc.ContentId);
    values.Text(PR_ATTACH_CONTENT_LOCATION, desc.ContentLocation);
    if (desc.Inline) values.Long(PR_ATTACH_FLAGS, 0);
    values.Long(PR_RENDERING_POSITION, desc.RenderingPosition);
    HRESULT hr = values.SetOn(attach);
    if (SUCCEEDED(hr) && desc.Embedded) {
        LPUNKNOWN unknown = nullptr;
        hr = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, &unknown);
        if (SUCCEEDED(hr)) {
            auto* embedded = static_cast<IMessage*>(unknown);
            // The embedded message is filled and saved before the attachment itself is saved
            // below, so the attachment's save finds its content in place.
            hr = WriteMessageDesc(embedded, *desc.Embedded);
            embedded->Release();
        }
    } else if (SUCCEEDED(hr)) {
        // Written even for empty data, so that an empty file still has its data property.
        hr = WriteStream(attach, PR_ATTACH_DATA_BIN, desc.Data);
    }
    if (SUCCEEDED(hr)) hr = attach->SaveChanges(KEEP_OPEN_READWRITE);
    attach->Release();
    return hr;
}

// `\uN` with its one-character fallback; in a group of its own, because readers of encapsulated HTML
// skip what follows `\uN` up to the next control word or brace.
void AppendUnicodeGroup(std::string& out, char32_t c) {
    out += '{';
    if (c < 0x10000) {
        out += "\\u" + Rtl::IntToStr(static_cast<int64_t>(c)) + "?";
    } else {
        // Characters past 0xFFFF are split into a UTF-16 surrogate pair: U+1F600 leaves 0xF600,
        // which gives 0xD83D and 0xDE00. Each half has its own fallback character.
        char32_t v = c - 0x10000;
        out += "\\u" + Rtl::IntToStr(static_cast<int64_t>(0xD800 + (v >> 10))) + "?";
        out += "\\u" + Rtl::IntToStr(static_cast<int64_t>(0xDC00 + (v & 0x3FF))) + "?";
    }
    out += '}';
}

// HTML bytes in the form that a reader of encapsulated HTML gives back unchanged: raw tabs and line
// ends are dropped by such readers, so they become `\tab`, `\par` (CR LF) or `\uN`. Text runs also
// write characters past ASCII as `\uN`; tags keep their UTF-8 bytes, which readers copy.
std::string EscapeRtf(std::string_view text, bool unicode) {
    std::string out;
    std::u32string chars = Rtl::Utf8ToUtf32(text);
    for (size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        // These three have a meaning in RTF and need a backslash to stand for themselves.
        if (c == U'\\' || c == U'{' || c == U'}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\t') {
            // The blank ends the control word and is swallowed by the reader; without it, a
            // following letter would become part of the word.
            out += "\\tab ";
        } else if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') {
            out += "\\par ";
            ++i;
        } else if (c < 0x20 && !unicode) {
            // Inside a tag a brace would end it; the tag reader copies what follows the delimiter.
            out += "\\u" + Rtl::IntToStr(static_cast<int64_t>(c)) + " ";
        } else if (c < 0x20) {
            AppendUnicodeGroup(out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (!unicode) {
            Rtl::AppendUtf8(out, c);
        } else {
            AppendUnicodeGroup(out, c);
        }
    }
    return out;
}

}  // namespace

std::string EncapsulateHtmlInRtf(const std::string& html) {
    // `\fromhtml1` tells readers that the RTF carries HTML, and `\ansicpg65001` names UTF-8, in
    // which the tags keep their bytes.
    std::string rtf = "{\\rtf1\\ansi\\ansicpg65001\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n";
    size_t pos = 0;
    while (pos < html.size()) {
        if (html[pos] == '<') {
            // A comment runs to "-->", so a '>' inside it does not end it.
            size_t end = html.compare(pos, 4, "<!--") == 0 ? html.find("-->", pos) : html.find('>', pos);
            // Steps past the terminator: "<br>" has its '>' at 3 and ends at 4, while "<!--a-->"
            // has its "-->" at 5 and ends at 8. A tag that is never closed takes the rest of the
            // HTML.
            end = end == std::string::npos ? html.size() : end + (html[end] == '-' ? 3 : 1);
            rtf += "{\\*\\htmltag64 " + EscapeRtf(html.substr(pos, end - pos), false) + "}";
            pos = end;
        } else {
            size_t end = html.find('<', pos);
            if (end == std::string::npos) end = html.size();
            // HTML readers skip what lies between `\htmlrtf` and `\htmlrtf0`, here the braces of
            // the group, and keep the text itself.
            rtf += "\\htmlrtf {\\htmlrtf0 " + EscapeRtf(html.substr(pos, end - pos), true) + "\\htmlrtf }\\htmlrtf0 ";
            pos = end;
        }
    }
    rtf += "}";
    return rtf;
}

HRESULT WriteMessageDesc(IMessage* message, const TMapiMessageDesc& desc) {
    if (!message) return MAPI_E_INVALID_PARAMETER;
    TValues values;
    values.Text(PR_MESSAGE_CLASS, desc.MessageClass);
    values.Text(PR_SUBJECT, desc.Subject);
    values.Text(PR_CONVERSATION_TOPIC, desc.Subject);
    values.Text(PR_SENDER_NAME, desc.SenderName);
    values.Text(PR_SENDER_EMAIL_ADDRESS, desc.SenderAddress);
    if (!desc.SenderAddress.empty()) values.Text(PR_SENDER_ADDRTYPE, desc.SenderAddrType);
    values.Text(PR_SENT_REPRESENTING_NAME, desc.SenderName);
    values.Text(PR_SENT_REPRESENTING_EMAIL_ADDRESS, desc.SenderAddress);
    if (!desc.SenderAddress.empty()) values.Text(PR_SENT_REPRESENTING_ADDRTYPE, desc.SenderAddrType);
    values.Text(PR_TRANSPORT_MESSAGE_HEADERS, desc.TransportHeaders);
    values.Text(PR_INTERNET_MESSAGE_ID, desc.InternetMessageId);
    values.Time(PR_CLIENT_SUBMIT_TIME, desc.SubmitTime);
    values.Time(PR_MESSAGE_DELIVERY_TIME, desc.DeliveryTime);
    values.Long(PR_MESSAGE_FLAGS, desc.Flags);
    if (desc.CodePage) values.Long(PR_INTERNET_CPID, desc.CodePage);
    // Goes in last, so a tag that repeats one from above follows it in the array.
    values.AddAll(desc.Extra);
    if (HRESULT hr = values.SetOn(message); FAILED(hr)) return hr;
    if (!desc.Body.empty())
        if (HRESULT hr = WriteStream(message, PR_BODY, desc.Body); FAILED(hr)) return hr;
    if (!desc.Html.empty())
        if (HRESULT hr = WriteStream(message, PR_BODY_HTML, desc.Html); FAILED(hr)) return hr;
    // Given RTF takes precedence over RTF made from the HTML.
    std::string rtf = !desc.Rtf.empty() ? desc.Rtf : (desc.HtmlAsRtf ? EncapsulateHtmlInRtf(desc.Html) : std::string());
    if (!rtf.empty())
        if (HRESULT hr = WriteStream(message, PR_RTF_COMPRESSED, RtfCompress(rtf)); FAILED(hr)) return hr;
    if (HRESULT hr = WriteRecipients(message, desc.Recipients); FAILED(hr)) return hr;
    for (const TMapiAttachmentDesc& attachment : desc.Attachments)
        if (HRESULT hr = WriteAttachment(message, attachment); FAILED(hr)) return hr;
    // Saving comes last so that the derived values, such as display lists and size, take in the
    // recipients and attachments just written. The message stays open, and the caller keeps its
    // reference.
    return message->SaveChanges(KEEP_OPEN_READWRITE);
}

}  // namespace Mapi
