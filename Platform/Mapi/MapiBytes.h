#pragma once
// Little-endian integers as the store file and compressed RTF write them.

#include <cstdint>
#include <string>

namespace Mapi {

inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace Mapi
