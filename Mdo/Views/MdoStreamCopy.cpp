/*
 * Reads a store stream in pieces of up to 64 KB and hands each one to a sink. Both copy functions
 * rest on TMdoStreamReader, which keeps its running total between calls, so a caller can pause
 * after a successful Next and go on later.
 */
#include "MdoStreamCopy.h"

#include "MapiInterfaces.h"
#include "MemoryStream.h"

#include <algorithm>
#include <vector>

TMdoStreamReader::TMdoStreamReader(Mapi::IStream& stream, uint64_t limit)
    : FStream(stream), FLimit(limit), FBuffer(64 * 1024) {
    Mapi::LARGE_INTEGER start{};
    Mapi::ULARGE_INTEGER end{};
    if (Mapi::SUCCEEDED(stream.Seek(start, Mapi::STREAM_SEEK_END, &end))) FSize = std::min(end.QuadPart, limit);
    // A stream that cannot seek is read from where it stands.
    stream.Seek(start, Mapi::STREAM_SEEK_SET, nullptr);
}

bool TMdoStreamReader::Next(const TSink& sink, uint64_t maxBytes) {
    uint64_t handed = 0;
    // The allowance is checked before each read, so a call may exceed maxBytes by less than one
    // buffer.
    while (!FDone && handed < maxBytes) {
        // With a limit of 100000, full reads ask for 65536 and then 34464 bytes.
        auto wanted = static_cast<Mapi::ULONG>(std::min<uint64_t>(FBuffer.size(), FLimit - FTotal));
        Mapi::ULONG read = 0;
        if (Mapi::FAILED(FStream.Read(FBuffer.data(), wanted, &read))) return false;
        read = std::min(read, wanted);
        FTotal += read;
        handed += read;
        FDone = read == 0 || FTotal >= FLimit;
        if (read > 0 && !sink(FBuffer.data(), read)) return false;
    }
    return true;
}

bool CopyStreamTo(Mapi::IStream& stream, const std::function<bool(const char* data, size_t size)>& sink,
                  uint64_t limit) {
    TMdoStreamReader reader(stream, limit);
    while (!reader.Done())
        if (!reader.Next(sink, limit)) return false;
    return true;
}

bool CopyStreamToMemory(Mapi::IStream& stream, TMemoryStream& memory, uint64_t limit) {
    return CopyStreamTo(
        stream,
        [&memory](const char* data, size_t size) {
            memory.Write(data, static_cast<int64_t>(size));
            return true;
        },
        limit);
}
