/*
 * Computes MD5 digests over data that may arrive in pieces. A context goes through MD5Init, any
 * number of MD5Update calls and then MD5Final; MD5Buffer and StringDigest run that sequence on a
 * context of their own. Count holds the bits taken so far and also tells how full Buffer is, so
 * the two must stay in step. Transform does the mixing, one block of 64 bytes at a time.
 */
#include "JubMD5.h"

#include <cstring>

namespace {

// Indexed by the step number in Transform. A changed or moved entry changes the digests, so keys
// stored earlier would no longer match.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                             14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                             4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// n must lie between 1 and 31, since a shift by 32 is undefined; kShifts stays within 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    // The words are put together byte by byte, lowest first, so the result does not depend on the
    // machine's byte order or on the block's alignment.
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                // The index walks the 16 words in another order in each round: here steps 16, 17
                // and 18 take words 1, 6 and 11.
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        uint32_t next = b + RotateLeft(a + f + kSines[i] + x[g], kShifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5Init(TMD5Context& Context) {
    Context.Count = 0;
    Context.State[0] = 0x67452301;
    Context.State[1] = 0xefcdab89;
    Context.State[2] = 0x98badcfe;
    Context.State[3] = 0x10325476;
    std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

void MD5Update(TMD5Context& Context, const void* Data, size_t Length) {
    const uint8_t* input = static_cast<const uint8_t*>(Data);
    // Count is in bits, so shifting by 3 gives bytes and the mask gives the fill of Buffer: 70
    // bytes taken leave 6 in it.
    size_t used = static_cast<size_t>((Context.Count >> 3) & 0x3F);
    Context.Count += static_cast<uint64_t>(Length) << 3;
    size_t free = 64 - used;
    size_t i = 0;
    // With 6 bytes waiting, 58 more complete the block; full blocks after that are read straight
    // from the input, and the remainder waits in Buffer.
    if (Length >= free) {
        std::memcpy(Context.Buffer + used, input, free);
        Transform(Context.State, Context.Buffer);
        for (i = free; i + 63 < Length; i += 64) Transform(Context.State, input + i);
        used = 0;
    }
    if (Length > i) std::memcpy(Context.Buffer + used, input + i, Length - i);
}

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
    uint8_t bits[8];
    // Taken before the padding, because MD5Update adds the padding to Count as well.
    for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(Context.Count >> (8 * i));
    // A 0x80 byte, zeros up to 56 bytes modulo 64, then the bit count.
    static const uint8_t kPadding[64] = {0x80};
    size_t used = static_cast<size_t>((Context.Count >> 3) & 0x3F);
    // An empty message gets 56 bytes of padding. With 60 bytes used there is no room for the
    // count, so 60 more lead to 120, and the 8 count bytes end the block at 128.
    MD5Update(Context, kPadding, used < 56 ? 56 - used : 120 - used);
    MD5Update(Context, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) Digest[i * 4 + j] = static_cast<uint8_t>(Context.State[i] >> (8 * j));
    Context = TMD5Context{};
}

TMD5Digest MD5Buffer(const void* Data, size_t Length) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, Data, Length);
    TMD5Digest digest;
    MD5Final(context, digest);
    return digest;
}

TMD5Digest StringDigest(std::string_view Text) {
    std::string_view::size_type kept = 0;
    char ascii[256];
    TMD5Context context;
    MD5Init(context);
    // In pieces, so that a long text needs no copy of its own size.
    for (char c : Text) {
        // The cast matters where char is signed, as such bytes would be negative there and pass
        // the test.
        if (static_cast<unsigned char>(c) >= 128) continue;
        ascii[kept++] = c;
        if (kept == sizeof ascii) {
            MD5Update(context, ascii, kept);
            kept = 0;
        }
    }
    MD5Update(context, ascii, kept);
    TMD5Digest digest;
    MD5Final(context, digest);
    return digest;
}
