#include "MimeStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kGrowStep = 8192;

bool IsBlankOrTab(uint8_t ch) { return ch == ' ' || ch == '\t'; }

// The byte at index; 0 outside the buffer, so a missing end mark still ends the text.
uint8_t At(const TMimeStream& stream, int64_t index) {
    return index >= 0 && index < stream.Size() ? stream.Memory()[index] : 0;
}

uint8_t Current(const TMimeStream& stream) {
    uint8_t ch = At(stream, stream.Position());
    if (ch == 0) throw EMimeEndOfMessage();
    return ch;
}

// Header text comes with CRLF line ends or, from some stores and files, with bare LF.
bool IsLineEndChar(uint8_t ch) { return ch == '\r' || ch == '\n'; }

// The length of the line end at index: 2 for CR LF, 1 for a bare CR or LF, 0 for none.
int64_t LineEndAt(const TMimeStream& stream, int64_t index) {
    uint8_t ch = At(stream, index);
    if (ch == '\r') return At(stream, index + 1) == '\n' ? 2 : 1;
    return ch == '\n' ? 1 : 0;
}

// A line end at index that starts a fold: CR LF or LF, then a blank or tab. A bare CR ends the
// field whatever follows.
int64_t FoldAt(const TMimeStream& stream, int64_t index) {
    int64_t length = LineEndAt(stream, index);
    if (length == 0 || (length == 1 && At(stream, index) == '\r')) return 0;
    return IsBlankOrTab(At(stream, index + length)) ? length : 0;
}

char ToLowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace

TMimeStream::~TMimeStream() { std::free(FMemory); }

void TMimeStream::SetCapacity(int64_t capacity) {
    if (capacity <= 0) {
        std::free(FMemory);
        FMemory = nullptr;
        FCapacity = 0;
        return;
    }
    if (capacity > std::numeric_limits<int64_t>::max() - kGrowStep)
        throw EStreamError("Out of memory while expanding memory stream");
    int64_t rounded = (capacity + kGrowStep - 1) / kGrowStep * kGrowStep;
    if (rounded == FCapacity) return;
    void* block = std::realloc(FMemory, static_cast<size_t>(rounded));
    if (!block) throw EStreamError("Out of memory while expanding memory stream");
    FMemory = static_cast<uint8_t*>(block);
    FCapacity = rounded;
}

int64_t TMimeStream::Read(void* buffer, int64_t count) {
    if (FPosition < 0 || count < 0 || FPosition >= FSize) return 0;
    int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMimeStream::Write(const void* buffer, int64_t count) {
    if (FPosition < 0 || count < 0) return 0;
    if (count > std::numeric_limits<int64_t>::max() - FPosition)
        throw EStreamError("Out of memory while expanding memory stream");
    int64_t end = FPosition + count;
    if (end > FCapacity) SetCapacity(end);
    // Bytes between the old size and a position set beyond it read as zero.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    if (end > FSize) FSize = end;
    if (count > 0) std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMimeStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soCurrent ? FPosition : origin == TSeekOrigin::soEnd ? FSize : 0;
    FPosition = base + offset;
    return FPosition;
}

void TMimeStream::SetSize(int64_t size) {
    if (size < 0) size = 0;
    int64_t old = FSize;
    SetCapacity(size);
    if (size > old) std::memset(FMemory + old, 0, static_cast<size_t>(size - old));
    FSize = size;
    if (FPosition > size) FPosition = size;
}

void TMimeStream::Clear() {
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

void PeekChar(TMimeStream& stream, char& ch) { ch = static_cast<char>(Current(stream)); }

void NextChar(TMimeStream& stream, char& ch) {
    ch = static_cast<char>(Current(stream));
    stream.Seek(1, TSeekOrigin::soCurrent);
}

bool ReadUnfolded(TMimeStream& stream, char& ch) {
    uint8_t c = Current(stream);
    int64_t pos = stream.Position();
    if (!IsLineEndChar(c)) {
        ch = static_cast<char>(c);
        stream.Seek(1, TSeekOrigin::soCurrent);
        return true;
    }
    int64_t fold = FoldAt(stream, pos);
    if (fold == 0) return false;
    pos += fold;
    while (IsBlankOrTab(At(stream, pos))) ++pos;
    stream.Seek(pos, TSeekOrigin::soBeginning);
    ch = ' ';
    return true;
}

bool MatchKeyword(TMimeStream& stream, std::string_view keyword) {
    int64_t start = stream.Position();
    if (IsLineEndChar(Current(stream))) {
        int64_t fold = FoldAt(stream, start);
        if (fold == 0) return false;
        // A fold reads as one blank: compare from its last blank or tab.
        start += fold;
        while (IsBlankOrTab(At(stream, start + 1))) ++start;
    }
    for (size_t i = 0; i < keyword.size(); ++i) {
        uint8_t c = At(stream, start + static_cast<int64_t>(i));
        if (c == 0) throw EMimeEndOfMessage();
        if (IsLineEndChar(c) || ToLowerAscii(static_cast<char>(c)) != ToLowerAscii(keyword[i])) return false;
    }
    stream.Seek(start + static_cast<int64_t>(keyword.size()), TSeekOrigin::soBeginning);
    return true;
}

void SkipToEndOfLine(TMimeStream& stream) {
    char ch;
    while (ReadUnfolded(stream, ch)) {}
    stream.Seek(LineEndAt(stream, stream.Position()), TSeekOrigin::soCurrent);
}

bool IsEndOfHeaderField(TMimeStream& stream) {
    int64_t pos = stream.Position();
    return IsLineEndChar(At(stream, pos)) && FoldAt(stream, pos) == 0;
}
