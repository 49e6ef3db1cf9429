#pragma once
// A growable in-memory byte stream with a size and a position, as the runtime's memory streams
// behave: writing past the end grows the stream, reading stops at its size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TMemoryStream {
public:
    TMemoryStream() = default;
    virtual ~TMemoryStream() = default;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    int64_t Size() const { return static_cast<int64_t>(FData.size()); }
    int64_t Position() const { return FPosition; }

    // A new size keeps the bytes below it; new bytes are zero. The position is not moved.
    void SetSize(int64_t size);
    // Room for this many bytes without reallocating; never shrinks the stream.
    void SetCapacity(int64_t capacity);
    // Positions past the end are allowed; a later write fills the gap with zeros.
    void SetPosition(int64_t position);
    int64_t Seek(int64_t offset, TSeekOrigin origin);

    // Both return the number of bytes moved and advance the position by it.
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    int64_t Write(std::string_view bytes) { return Write(bytes.data(), static_cast<int64_t>(bytes.size())); }

    // Empties the stream and frees its memory.
    void Clear();

    // The whole content as bytes, independent of the position.
    std::string_view View() const {
        return std::string_view(reinterpret_cast<const char*>(FData.data()), FData.size());
    }
    std::string ToString() const { return std::string(View()); }

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};
