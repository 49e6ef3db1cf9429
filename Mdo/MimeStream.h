#pragma once
// The message buffer of the header grammar and its character readers. The header text is held in
// memory and ends with a byte 0; every reader that meets it (or the end of the buffer) raises
// EMimeEndOfMessage, so no reader runs past the text.

#include "MemoryStream.h"
#include "MimeGlobal.h"
#include "RtlException.h"

#include <cstdint>
#include <string_view>

RTL_DECLARE_EXCEPTION(EStreamError, Rtl::Exception);

// A growable in-memory byte buffer, allocated in steps of 8192 bytes.
class TMimeStream {
public:
    TMimeStream() = default;
    ~TMimeStream();
    TMimeStream(const TMimeStream&) = delete;
    TMimeStream& operator=(const TMimeStream&) = delete;

    const uint8_t* Memory() const { return FMemory; }
    int64_t Size() const { return FSize; }
    int64_t Position() const { return FPosition; }
    int64_t Capacity() const { return FCapacity; }

    // Both return the count of bytes moved and advance the position by it.
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    int64_t Write(std::string_view bytes) { return Write(bytes.data(), static_cast<int64_t>(bytes.size())); }
    // Returns the new position.
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    // Sets capacity and size; a position beyond the new size moves to the end.
    void SetSize(int64_t size);
    void Clear();

private:
    void SetCapacity(int64_t capacity);

    uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    int64_t FCapacity = 0;
};

// The byte at the position, without advancing.
void PeekChar(TMimeStream& stream, char& ch);
// The byte at the position; advances by one.
void NextChar(TMimeStream& stream, char& ch);
// Line ends are CR LF or a bare LF (a bare CR ends a field too, but never folds).
// One character of a header field with unfolding: a line end followed by blanks or tabs reads as
// one blank. False at the line end that ends the field; the position stays on its first character.
bool ReadUnfolded(TMimeStream& stream, char& ch);
// The keyword at the position, ignoring ASCII case, never across a line end; advances past it.
bool MatchKeyword(TMimeStream& stream, std::string_view keyword);
// Reads to the end of the field and past its line end.
void SkipToEndOfLine(TMimeStream& stream);
// Whether the position is on the line end that ends the field; false at the end of the text.
bool IsEndOfHeaderField(TMimeStream& stream);
