#pragma once
// Reading a store stream whole: the bodies and attachments that the views show or write to files.

#include <cstdint>
#include <functional>

class TMemoryStream;
namespace Mapi {
class IStream;
}

// At most this much of one stream is read.
inline constexpr uint64_t kMdoMaxStreamBytes = 2147483647;

// Hands the stream's bytes from its start to its end, piece by piece, to sink. false when a read
// fails or sink refuses a piece.
bool CopyStreamTo(Mapi::IStream& stream, const std::function<bool(const char* data, size_t size)>& sink,
                  uint64_t limit = kMdoMaxStreamBytes);
// The stream's bytes appended to memory; false when a read fails.
bool CopyStreamToMemory(Mapi::IStream& stream, TMemoryStream& memory, uint64_t limit = kMdoMaxStreamBytes);
