#pragma once
// The MD5 message digest (RFC 1321) and the text digest that the catalog's long-text keys use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using TMD5Digest = std::array<uint8_t, 16>;

struct TMD5Context {
    uint64_t Count = 0;  // bits taken so far
    uint32_t State[4] = {};
    uint8_t Buffer[64] = {};
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Data, size_t Length);
// Pads, gives the digest and wipes the context.
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);
TMD5Digest MD5Buffer(const void* Data, size_t Length);

// The digest of Text without its bytes of 128 and above, so that keys do not depend on how
// accented letters were written.
TMD5Digest StringDigest(std::string_view Text);
