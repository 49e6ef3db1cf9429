#pragma once
// Reading a store stream whole: the bodies and attachments that the views show or write to files.

#include <cstdint>
#include <functional>
#include <vector>

class TMemoryStream;
namespace Mapi {
class IStream;
}

// At most this much of one stream is read.
inline constexpr uint64_t kMdoMaxStreamBytes = 2147483647;

// Reads a stream from its start piece by piece, as far as each call is allowed to, so that a large
// stream can be read a slice at a time between other work.
class TMdoStreamReader {
public:
    using TSink = std::function<bool(const char* data, size_t size)>;

    explicit TMdoStreamReader(Mapi::IStream& stream, uint64_t limit = kMdoMaxStreamBytes);
    // Hands sink the next pieces, about maxBytes (above 0) of them or up to the end.
    // false when a read fails or sink refuses a piece.
    bool Next(const TSink& sink, uint64_t maxBytes);
    // The end of the stream or the limit is reached.
    bool Done() const { return FDone; }
    // The stream's size, 0 when the stream cannot tell it.
    uint64_t Size() const { return FSize; }

private:
    Mapi::IStream& FStream;
    uint64_t FLimit;
    uint64_t FTotal = 0;
    uint64_t FSize = 0;
    bool FDone = false;
    std::vector<char> FBuffer;
};

// Hands the stream's bytes from its start to its end, piece by piece, to sink. false when a read
// fails or sink refuses a piece.
bool CopyStreamTo(Mapi::IStream& stream, const std::function<bool(const char* data, size_t size)>& sink,
                  uint64_t limit = kMdoMaxStreamBytes);
// The stream's bytes appended to memory; false when a read fails.
bool CopyStreamToMemory(Mapi::IStream& stream, TMemoryStream& memory, uint64_t limit = kMdoMaxStreamBytes);
