#pragma once
// Stream objects over store streams: TOleStream reads, writes and seeks a counted IStream in the
// manner of the runtime's own streams, and CopyBodyStream makes the memory copy of a body.

#include "MemoryStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Mapi {
class IStream;
}

class TOleStream {
public:
    // Takes a reference of its own on the stream.
    explicit TOleStream(Mapi::IStream* stream);
    ~TOleStream();
    TOleStream(const TOleStream&) = delete;
    TOleStream& operator=(const TOleStream&) = delete;

    // Bytes moved; 0 when the stream fails.
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    // The new position; -1 when the stream refuses the move.
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    int64_t Size();
    Mapi::IStream* Stream() const { return FStream; }

private:
    Mapi::IStream* FStream;
};

// The whole stream from its start in a new memory stream, left at its end; an "HTML" body
// (subtype compared ignoring case) is replaced by its text form. Null when reading fails, so that
// a partial copy is never taken for the whole body.
std::unique_ptr<TMemoryStream> CopyBodyStream(Mapi::IStream* stream, const std::string& mediaSubtype);
