/*
 * Keeps the bytes in a vector and the position apart from it, so the position may lie past the
 * end. Read then returns 0, while Write first grows the vector up to the position. Seek goes
 * through SetPosition, which rejects negative results.
 */
#include "MemoryStream.h"

#include "RtlException.h"

#include <algorithm>
#include <cstring>

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw Rtl::EInOutError("Invalid stream size");
    FData.resize(static_cast<size_t>(size));
}

void TMemoryStream::SetCapacity(int64_t capacity) {
    if (capacity > 0) FData.reserve(static_cast<size_t>(capacity));
}

void TMemoryStream::SetPosition(int64_t position) {
    if (position < 0) throw Rtl::EInOutError("Invalid stream position");
    FPosition = position;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = FPosition;
    else if (origin == TSeekOrigin::soEnd) base = Size();
    // With 10 bytes, an offset of -4 from the end gives 6. A negative sum throws and leaves the
    // position as it was.
    SetPosition(base + offset);
    return FPosition;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition >= Size()) return 0;
    int64_t n = std::min(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    auto position = static_cast<size_t>(FPosition);
    auto n = static_cast<size_t>(count);
    // Afterwards the position is at most the size, so the subtraction below cannot wrap.
    if (position > FData.size()) FData.resize(position);
    // Overwrite what lies under the position, append the rest (appending needs no zero fill).
    size_t over = std::min(n, FData.size() - position);
    // With 10 bytes, position 8 and 5 to write, 2 are overwritten and 3 appended.
    if (over > 0) std::memcpy(FData.data() + position, bytes, over);
    FData.insert(FData.end(), bytes + over, bytes + n);
    FPosition += count;
    return count;
}

void TMemoryStream::Clear() {
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<uint8_t>().swap(FData);
    FPosition = 0;
}
