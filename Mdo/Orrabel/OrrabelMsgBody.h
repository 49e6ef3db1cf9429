#pragma once
// Message bodies as streams: the plain text, the rich text (decompressed while read) and HTML,
// taken out of the rich text when that encapsulates it, else the store's own HTML body.

#include "OrrabelTypes.h"

// 0 also without a rich-text body (no stream, size 0); the size is the compressed size.
ORRABEL_EXPORT int32_t OrrabelMsgGetBodyRTFStream(Mapi::IMessage* message, Mapi::IStream** stream, uint32_t* size);
// 0 with no stream for an empty body.
ORRABEL_EXPORT int32_t OrrabelMsgGetBodyTextStream(Mapi::IMessage* message, Mapi::IStream** stream);
// The code page names the charset of the META line that starts HTML taken out of rich text.
ORRABEL_EXPORT int32_t OrrabelMsgGetBodyHTMLStream(Mapi::IMessage* message, int32_t codePage, Mapi::IStream** stream);
// The plain text as far as GetProps gives it; 0 characters without one.
ORRABEL_EXPORT int32_t OrrabelMsgGetBodyText(Mapi::IMessage* message, int32_t size, char* buffer);
