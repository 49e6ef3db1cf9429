/*
 * Wraps a counted store stream for reading, writing and seeking, and copies message bodies into
 * memory. TOleStream holds its own reference from constructor to destructor but shares the
 * stream's position with every other user of it. A null stream is accepted: reads and writes then
 * move 0 bytes and seeks give -1.
 */
#include "MdoOleStream.h"

#include "JubHtmlUtils.h"
#include "MapiInterfaces.h"
#include "RtlText.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t kChunk = 65536;

Mapi::ULONG ChunkOf(int64_t count) {
    // Limits a 64-bit count to what one call can take, where a plain cast would drop the high
    // bits. With a 32-bit ULONG, 5,000,000,000 bytes go as 4,294,967,295 and then 705,032,705,
    // provided each call moves all it is asked to.
    return static_cast<Mapi::ULONG>(std::min<int64_t>(count, std::numeric_limits<Mapi::ULONG>::max()));
}

}  // namespace

TOleStream::TOleStream(Mapi::IStream* stream) : FStream(stream) {
    if (FStream) FStream->AddRef();
}

TOleStream::~TOleStream() {
    if (FStream) FStream->Release();
}

int64_t TOleStream::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (FStream && total < count) {
        Mapi::ULONG got = 0;
        // A call may deliver less than asked, so the loop goes on until the count is met, the call
        // fails or nothing more comes.
        if (Mapi::FAILED(FStream->Read(bytes + total, ChunkOf(count - total), &got)) || got == 0) break;
        total += got;
    }
    return total;
}

int64_t TOleStream::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    auto* bytes = static_cast<const uint8_t*>(buffer);
    while (FStream && total < count) {
        Mapi::ULONG put = 0;
        if (Mapi::FAILED(FStream->Write(bytes + total, ChunkOf(count - total), &put)) || put == 0) break;
        total += put;
    }
    return total;
}

int64_t TOleStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (!FStream) return -1;
    Mapi::LARGE_INTEGER move;
    move.QuadPart = offset;
    Mapi::ULARGE_INTEGER position;
    Mapi::DWORD from = origin == TSeekOrigin::soBeginning ? Mapi::STREAM_SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? Mapi::STREAM_SEEK_CUR
                                                          : Mapi::STREAM_SEEK_END;
    if (Mapi::FAILED(FStream->Seek(move, from, &position))) return -1;
    return static_cast<int64_t>(position.QuadPart);
}

int64_t TOleStream::Size() {
    // The size is found by moving to the end, so the old position is noted first and restored
    // afterwards.
    int64_t here = Seek(0, TSeekOrigin::soCurrent);
    int64_t end = Seek(0, TSeekOrigin::soEnd);
    if (here >= 0) Seek(here, TSeekOrigin::soBeginning);
    return end;
}

std::unique_ptr<TMemoryStream> CopyBodyStream(Mapi::IStream* stream, const std::string& mediaSubtype) {
    if (!stream) return nullptr;
    TOleStream source(stream);
    if (source.Seek(0, TSeekOrigin::soBeginning) != 0) return nullptr;
    auto copy = std::make_unique<TMemoryStream>();
    uint8_t buffer[kChunk];
    for (;;) {
        Mapi::ULONG got = 0;
        // Read directly and not through source.Read, whose byte count looks the same for a failure
        // and for the end of the stream.
        if (Mapi::FAILED(stream->Read(buffer, sizeof buffer, &got))) return nullptr;
        if (got == 0) break;
        copy->Write(buffer, got);
    }
    if (Rtl::SameText(mediaSubtype, "HTML")) {
        TJubHtmlUtils html;
        html.HtmlToText(*copy);
        copy->Seek(0, TSeekOrigin::soEnd);
    }
    return copy;
}
