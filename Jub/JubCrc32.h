#pragma once
// The CRC-32 of the catalog: the reflected polynomial 0xEDB88320 with its usual table, the register
// started at all ones and never inverted at the end ("abc" gives 0xCADBBE3D, the ones' complement
// of the common CRC-32). Keys, content checks and change values all chain the same register.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint32_t kJubCrc32Start = 0xFFFFFFFFu;

// Continues the register over the bytes.
uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Length);
inline uint32_t Crc32Update(uint32_t Crc, std::string_view Bytes) {
    return Crc32Update(Crc, Bytes.data(), Bytes.size());
}
// The register over the bytes from the start value.
inline uint32_t Crc32(std::string_view Bytes) { return Crc32Update(kJubCrc32Start, Bytes); }
