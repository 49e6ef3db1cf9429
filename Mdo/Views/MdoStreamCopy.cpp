#include "MdoStreamCopy.h"

#include "MapiInterfaces.h"
#include "MemoryStream.h"

#include <algorithm>
#include <vector>

bool CopyStreamTo(Mapi::IStream& stream, const std::function<bool(const char* data, size_t size)>& sink,
                  uint64_t limit) {
    Mapi::LARGE_INTEGER start{};
    // A stream that cannot seek is read from where it stands.
    stream.Seek(start, Mapi::STREAM_SEEK_SET, nullptr);
    std::vector<char> buffer(64 * 1024);
    uint64_t total = 0;
    while (total < limit) {
        auto wanted = static_cast<Mapi::ULONG>(std::min<uint64_t>(buffer.size(), limit - total));
        Mapi::ULONG read = 0;
        if (Mapi::FAILED(stream.Read(buffer.data(), wanted, &read))) return false;
        if (read == 0) break;
        read = std::min(read, wanted);
        if (!sink(buffer.data(), read)) return false;
        total += read;
    }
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
