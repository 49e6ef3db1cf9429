/*
 * Keeps a set of index numbers as 64-bit words and turns it into a header plus bytes and back.
 * Operations that set bits report the words they touched, and counting, scanning, clearing and And
 * then walk only that window. SaveTo finds the lowest and highest member and hands the bytes
 * between them to the run-length encoder, falling back to the raw bytes when encoding does not
 * pay. LoadFrom checks the header, empties the set and decodes straight into the words, so the
 * layout in memory must match the stored one.
 */
#include "SeBitmap.h"

#include "QoExceptions.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

// Bit i is bit (i mod 8) of byte (i div 8): the words' bytes are the stored bytes as they lie.
static_assert(std::endian::native == std::endian::little);

namespace {

// The count shares its byte with the run flag, which leaves seven bits. StoredFormFits relies on
// the same limit.
constexpr size_t kMaxRun = 127;
constexpr const char* kCorrupt = "The stored bitmap of a word is corrupt.";

[[noreturn]] void RaiseCorrupt() { throw EQoException(kCorrupt); }

// How many bytes from in[at] on, up to end, equal it: eight at a time, as a posting bitmap is
// mostly long runs of zero bytes.
size_t RunAt(const uint8_t* in, size_t at, size_t end) {
    // The multiplication copies the byte into all eight positions, so one XOR compares eight bytes
    // at once.
    const uint64_t repeated = uint64_t{in[at]} * 0x0101010101010101ull;
    size_t j = at + 1;
    for (; j + 8 <= end; j += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, in + j, sizeof bytes);
        // On a little-endian machine the lowest set bit lies in the first byte that differs: if
        // three bytes match, it is one of bits 24 to 31, and dividing by 8 gives 3.
        if (const uint64_t differ = bytes ^ repeated) return j - at + static_cast<size_t>(std::countr_zero(differ)) / 8;
    }
    while (j < end && in[j] == in[at]) ++j;
    return j - at;
}

// Run-length encoding: a control byte with the high bit set and a count of 2 to 127 is followed
// by the byte it repeats; one with the high bit clear and a count of 1 to 127 by that many literal
// bytes. Gives 0 (store raw) when the encoded form would reach n - 1 bytes.
size_t RleEncode(const uint8_t* in, size_t n, uint8_t* out) {
    // Also keeps n - 1 from wrapping around when n is 0.
    if (n <= 1) return 0;
    const size_t limit = n - 1;
    size_t used = 0;
    size_t literalStart = 0, literalCount = 0;
    auto flushLiterals = [&]() -> bool {
        while (literalCount > 0) {
            size_t take = std::min(literalCount, kMaxRun);
            // Checked before writing. With n = 10 the limit is 9, so an accepted encoding has at
            // most 8 bytes.
            if (used + 1 + take >= limit) return false;
            out[used++] = static_cast<uint8_t>(take);
            std::memcpy(out + used, in + literalStart, take);
            used += take;
            literalStart += take;
            literalCount -= take;
        }
        return true;
    };
    size_t i = 0;
    while (i < n) {
        // Longer runs are split: 300 zero bytes become runs of 127, 127 and 46, six encoded bytes
        // in all.
        const size_t run = RunAt(in, i, std::min(n, i + kMaxRun));
        if (run >= 2) {
            if (!flushLiterals() || used + 2 >= limit) return 0;
            out[used++] = static_cast<uint8_t>(0x80 | run);
            out[used++] = in[i];
            i += run;
            literalStart = i;
        } else {
            if (literalCount == 0) literalStart = i;
            ++literalCount;
            ++i;
        }
    }
    if (!flushLiterals()) return 0;
    return used;
}

// Decodes into exactly n bytes; input that ends early leaves the rest zero (a record that came
// back short), a block that would write past n or a count the encoder never writes is corrupt.
void RleDecode(std::span<const uint8_t> in, uint8_t* out, size_t n) {
    size_t at = 0, written = 0;
    while (at < in.size()) {
        uint8_t control = in[at++];
        size_t count = control & 0x7F;
        if (control & 0x80) {
            if (count < 2) RaiseCorrupt();
            // The input ended between a control byte and its value; the fill at the end supplies
            // zeros.
            if (at >= in.size()) break;
            if (written + count > n) RaiseCorrupt();
            std::memset(out + written, in[at++], count);
        } else {
            if (count == 0) RaiseCorrupt();
            // A literal block may be cut off by the end of the input; what is there is still used.
            size_t available = std::min(count, in.size() - at);
            if (written + available > n) RaiseCorrupt();
            std::memcpy(out + written, in.data() + at, available);
            at += available;
            count = available;
        }
        written += count;
    }
    std::memset(out + written, 0, n - written);
}

}  // namespace

// The highest index is itself a valid member, hence the + 1: 63 needs one word, 64 needs two.
TSeBitmap::TSeBitmap(uint32_t HighestIndex) : FHighest(HighestIndex), FWords(HighestIndex / 64 + 1, 0) {}

void TSeBitmap::Include(uint32_t Index) {
    if (Index > FHighest) throw EQoException(QoResourceString::SBitmapOverflow);
    FWords[Index / 64] |= uint64_t{1} << (Index % 64);
    Touch(Index / 64, Index / 64 + 1);
}

// The window is not narrowed, so words inside it may be zero and readers must expect that.
void TSeBitmap::Exclude(uint32_t Index) {
    if (Index <= FHighest) FWords[Index / 64] &= ~(uint64_t{1} << (Index % 64));
}

bool TSeBitmap::Contains(uint32_t Index) const {
    return Index <= FHighest && (FWords[Index / 64] >> (Index % 64) & 1) != 0;
}

int32_t TSeBitmap::Count() const {
    int64_t count = 0;
    // Most words of a word's set are empty, and a count of bits is a call of its own here.
    for (size_t i = FLow; i < FHigh; ++i)
        if (FWords[i] != 0) count += std::popcount(FWords[i]);
    return static_cast<int32_t>(count);
}

int64_t TSeBitmap::NextMember(uint32_t From) const {
    if (From > FHighest) return -1;
    size_t word = From / 64;
    // Drops the members below From within its word: for From = 70 that is word 1 with its lowest 6
    // bits masked off.
    uint64_t bits = FWords[word] & (~uint64_t{0} << (From % 64));
    // Words before the window are zero, so the search jumps to its first word, which then counts
    // in full.
    if (word < FLow) {
        word = FLow;
        bits = word < FHigh ? FWords[word] : 0;
    }
    for (;;) {
        if (bits != 0) return static_cast<int64_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
        if (++word >= FHigh) return -1;
        bits = FWords[word];
    }
}

// Scans down from the top of the window. If word 1 holds only bit 4, countl_zero is 59 and the
// result is 64 + 63 - 59 = 68.
int64_t TSeBitmap::LastMember() const {
    for (size_t word = FHigh; word-- > FLow;)
        if (FWords[word] != 0)
            return static_cast<int64_t>(word * 64 + 63 - static_cast<size_t>(std::countl_zero(FWords[word])));
    return -1;
}

void TSeBitmap::Clear() {
    if (FLow < FHigh)
        std::fill(FWords.begin() + static_cast<std::ptrdiff_t>(FLow),
                  FWords.begin() + static_cast<std::ptrdiff_t>(FHigh), 0);
    FLow = FHigh = 0;
}

void TSeBitmap::Reset(uint32_t HighestIndex) {
    // Must come before the resize: the window refers to the old size, and resize zeroes only the
    // words it adds, not those it keeps.
    Clear();
    FHighest = HighestIndex;
    FWords.resize(HighestIndex / 64 + 1);
}

void TSeBitmap::SetAll() {
    std::fill(FWords.begin(), FWords.end(), ~uint64_t{0});
    TrimTail();
    Touch(0, FWords.size());
}

void TSeBitmap::Invert() {
    for (uint64_t& w : FWords) w = ~w;
    // Inverting also sets the unused bits past the highest index, which Count and LastMember would
    // take for members.
    TrimTail();
    Touch(0, FWords.size());
}

void TSeBitmap::And(const TSeBitmap& Other) {
    size_t shared = std::min(FWords.size(), Other.FWords.size());
    // Words outside this set's window are zero already and stay so, whatever Other holds there.
    for (size_t i = FLow; i < FHigh; ++i) FWords[i] = i < shared ? FWords[i] & Other.FWords[i] : 0;
}

void TSeBitmap::Or(const TSeBitmap& Other) {
    size_t high = std::min(FWords.size(), Other.FHigh);
    if (Other.FLow >= high) return;
    for (size_t i = Other.FLow; i < high; ++i) FWords[i] |= Other.FWords[i];
    // Other may reach higher within the shared last word: with a highest index of 70 here, its
    // member 100 lies in word 1 too and must be dropped.
    TrimTail();
    Touch(Other.FLow, high);
}

void TSeBitmap::TrimTail() {
    // For a highest index of 70, used is 7 and the mask 0x7F keeps 64 to 70. A full word is
    // skipped because shifting by 64 is undefined.
    uint32_t used = FHighest % 64 + 1;
    if (used < 64) FWords.back() &= (uint64_t{1} << used) - 1;
}

void TSeBitmap::SaveTo(TSeBitmapHeader& Header, std::span<uint8_t> Buffer) const {
    Header = {};
    int64_t first = NextMember(1);
    if (first < 0) return;
    int64_t last = LastMember();
    int32_t count = Count() - (Contains(0) ? 1 : 0);
    Header.BitCount = count;
    Header.FirstBit = static_cast<int32_t>(first);
    Header.LastBit = static_cast<int32_t>(last);
    // One or two members are fully described by FirstBit and LastBit, which are equal for a single
    // member, so no bytes are stored.
    if (count <= 2) return;

    const size_t firstByte = static_cast<size_t>(first / 8);
    const size_t n = static_cast<size_t>(last / 8) - firstByte + 1;
    if (Buffer.size() < n) Rtl::RaiseAssertion("Software error.");
    const uint8_t* range = Bytes() + firstByte;
    std::unique_ptr<uint8_t[]> masked;
    // Index 0 shares its byte with 1 to 7. It is cleared in a copy because saving must not change
    // the set.
    if (firstByte == 0 && (range[0] & 1)) {
        masked.reset(new uint8_t[n]);
        std::memcpy(masked.get(), range, n);
        masked[0] &= 0xFE;
        range = masked.get();
    }
    size_t encoded = RleEncode(range, n, Buffer.data());
    if (encoded > 0) {
        Header.StoredLength = static_cast<int32_t>(encoded);
        return;
    }
    std::memcpy(Buffer.data(), range, n);
    // A negative FirstBit marks raw bytes. The sign is free for this because first is at least 1
    // here.
    Header.FirstBit = -Header.FirstBit;
    Header.StoredLength = static_cast<int32_t>(n);
}

bool TSeBitmap::StoredFormFits(const TSeBitmapHeader& Header, size_t BytesRead) {
    if (Header.BitCount < 0 || Header.LastBit < 0 || Header.StoredLength < 0) return false;
    // Widened first, since the smallest 32-bit value has no positive counterpart in 32 bits.
    const int64_t first = std::abs(static_cast<int64_t>(Header.FirstBit));
    const int64_t last = Header.LastBit;
    if (first > last) return false;
    if (Header.StoredLength == 0) return Header.BitCount <= 2;
    if (first == 0 || Header.BitCount < 3) return false;
    const int64_t span = last / 8 - first / 8 + 1;
    if (Header.BitCount > 8 * span) return false;
    if (Header.FirstBit < 0) return Header.StoredLength == span;
    // Every two encoded bytes stand for at most 127 of the span.
    const int64_t present = std::min<int64_t>(Header.StoredLength, static_cast<int64_t>(BytesRead));
    // The + 1 allows for an odd length. With 4 bytes present the span may be at most 317, so a few
    // bytes cannot claim a huge range.
    return 2 * span <= static_cast<int64_t>(kMaxRun) * (present + 1);
}

void TSeBitmap::LoadFrom(const TSeBitmapHeader& Header, std::span<const uint8_t> Stored) {
    // Only a positive LastBit is compared: a negative one would turn into a huge unsigned number
    // and be reported as an overflow rather than as corrupt.
    if (Header.LastBit > 0 && static_cast<uint32_t>(Header.LastBit) > FHighest)
        throw EQoException(QoResourceString::SBitmapOverflow);
    if (!StoredFormFits(Header, Stored.size())) RaiseCorrupt();
    const bool raw = Header.FirstBit < 0;
    const int64_t first = raw ? -static_cast<int64_t>(Header.FirstBit) : Header.FirstBit;
    const int64_t last = Header.LastBit;
    // Comes after both header checks, so a refused header leaves the set as it was. Raw bytes that
    // were not read back also stay zero because of it.
    Clear();
    if (Header.StoredLength == 0) {
        // Zero means no member here. For a single member both calls include the same index, which
        // does no harm.
        if (first != 0) Include(static_cast<uint32_t>(first));
        if (last != 0) Include(static_cast<uint32_t>(last));
        return;
    }
    const size_t firstByte = static_cast<size_t>(first / 8);
    const size_t n = static_cast<size_t>(last / 8) - firstByte + 1;
    std::span<const uint8_t> in = Stored.first(std::min(Stored.size(), static_cast<size_t>(Header.StoredLength)));
    uint8_t* out = Bytes() + firstByte;
    if (raw) std::memcpy(out, in.data(), in.size());
    else RleDecode(in, out, n);
    // Converts the byte range to words, rounding the end up: 20 bytes from byte 10 touch words 1
    // to 3, given as 1 and 4.
    Touch(firstByte / 8, (firstByte + n + 7) / 8);
    TrimTail();
}

TDbIndexBitmapFactory TSeBitmap::Factory() {
    return [](uint32_t highestIndex) -> std::unique_ptr<TDbIndexBitmap> {
        return std::make_unique<TSeBitmap>(highestIndex);
    };
}
