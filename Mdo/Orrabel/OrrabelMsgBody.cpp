/*
 * Opens the bodies of a message as streams, or copies the plain text into a caller's buffer. The
 * stream exports check the session and the message, open a body property through
 * OpenPropertyStream, take a size of 0 as no body and rewind the stream before using it. HTML
 * builds on the rich text: OrrabelMsgGetBodyHTMLStream calls the rich-text export, converts its
 * stream and turns to the store's HTML property when there is no rich text or the conversion
 * fails. A returned stream belongs to the caller, who must release it.
 */
#include "OrrabelMsgBody.h"

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiRtf.h"
#include "MapiTags.h"
#include "OrrabelRtfHtml.h"
#include "OrrabelUtil.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

bool CheckMessage(IMessage* message) {
    if (!State().Session) return Failed(false, "MAPI Session not started");
    if (!message) return Failed(false, "pMessage is NULL");
    return true;
}

// MAPI_DEFERRED_ERRORS lets the provider report a missing property later than this call, so
// success alone does not prove that there is a body; the callers also test the size.
HRESULT OpenPropertyStream(IMessage* message, ULONG tag, TInterfacePtr<IStream>& stream) {
    LPUNKNOWN unknown = nullptr;
    HRESULT hr = message->OpenProperty(tag, &IID_IStream, 0, MAPI_DEFERRED_ERRORS, &unknown);
    if (SUCCEEDED(hr)) stream.reset(static_cast<IStream*>(unknown));
    return hr;
}

// The stream's size; 0 when it cannot be told.
uint64_t StreamSize(IStream* stream) {
    STATSTG stat{};
    return SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : 0;
}

HRESULT SeekToStart(IStream* stream) { return stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr); }

// The store's own HTML body; -1 (not recorded) when there is none.
int32_t OpenHtmlBodyStream(IMessage* message, IStream** stream) {
    if (!CheckMessage(message)) return -1;
    *stream = nullptr;
    TInterfacePtr<IStream> html;
    // The order matters: html is null until the open succeeds, and the || stops before a null
    // stream is used.
    if (FAILED(OpenPropertyStream(message, PR_BODY_HTML, html)) || StreamSize(html.get()) == 0 ||
        FAILED(SeekToStart(html.get())))
        return -1;
    *stream = html.release();
    return 0;
}

}  // namespace

ORRABEL_EXPORT int32_t OrrabelMsgGetBodyRTFStream(IMessage* message, IStream** stream, uint32_t* size) {
    if (!CheckMessage(message)) return -1;
    if (!stream) return Failed(-1, "Output argument not defined");
    *stream = nullptr;
    if (size) *size = 0;
    TInterfacePtr<IStream> raw;
    if (FAILED(OpenPropertyStream(message, PR_RTF_COMPRESSED, raw))) return 0;
    uint64_t compressed = StreamSize(raw.get());
    if (compressed == 0) return 0;
    if (HRESULT hr = SeekToStart(raw.get()); FAILED(hr)) return Failed(-1, hr);
    IStream* wrapper = nullptr;
    if (HRESULT hr = WrapCompressedRTFStream(raw.get(), 0, &wrapper); FAILED(hr)) return Failed(-1, hr);
    *stream = wrapper;
    if (size) *size = static_cast<uint32_t>(compressed);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgGetBodyTextStream(IMessage* message, IStream** stream) {
    if (!CheckMessage(message)) return -1;
    if (!stream) return Failed(-1, "Output argument not defined");
    *stream = nullptr;
    TInterfacePtr<IStream> body;
    // A PR_BODY that cannot be opened is a recorded failure with -1 here, whereas the rich-text
    // export gives 0 for its missing property.
    if (HRESULT hr = OpenPropertyStream(message, PR_BODY, body); FAILED(hr)) return Failed(-1, hr);
    if (StreamSize(body.get()) == 0) return 0;
    if (HRESULT hr = SeekToStart(body.get()); FAILED(hr)) return Failed(-1, hr);
    *stream = body.release();
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgGetBodyHTMLStream(IMessage* message, int32_t codePage, IStream** stream) {
    if (!CheckMessage(message)) return -1;
    if (!stream) return Failed(-1, "Output argument not defined");
    *stream = nullptr;
    IStream* rtf = nullptr;
    uint32_t size = 0;
    if (OrrabelMsgGetBodyRTFStream(message, &rtf, &size) == 0 && size > 0 && rtf) {
        TInterfacePtr<IStream> rtfOwner(rtf);
        IStream* html = nullptr;
        if (ConvertRtfStreamToHtml(rtf, codePage, &html) == 0) {
            TInterfacePtr<IStream> htmlOwner(html);
            // A conversion that succeeds without output ends with 0 and no stream; the store's
            // HTML is not tried after it.
            if (StreamSize(html) > 0) *stream = htmlOwner.release();
            return 0;
        }
    }
    return OpenHtmlBodyStream(message, stream);
}

ORRABEL_EXPORT int32_t OrrabelMsgGetBodyText(IMessage* message, int32_t size, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!message) return Failed(-1, "pMessage is NULL");
    TTagList<1> tags = {1, {PR_BODY}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = message->GetProps(tags.Get(), 0, &count, &values);
    // Takes the array before the result is checked, so that it is freed on both paths.
    TMapiBuffer<SPropValue> owner(values);
    // The failure is recorded, but the caller gets 0 characters, as for a message without text.
    if (FAILED(hr)) return Failed(0, hr);
    const SPropValue* body = PropAt(values, count, 0, PR_BODY);
    if (!body) return 0;
    return CopyToBuffer(body->Value.lpszA, buffer, size);
}
