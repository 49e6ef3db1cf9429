/*
 * Converts between the TMapiEntryId struct and its fixed 32-byte form, one function writing the
 * layout, one checking and reading it, and one comparing the parsed fields.
 */
#include "MapiEntryId.h"

#include <cstring>

namespace Mapi {

std::string MakeEntryId(const TMapiEntryId& id, bool shortTerm) {
    std::string out(kMapiEntryIdSize, '\0');
    if (shortTerm) out[0] = static_cast<char>(MAPI_SHORTTERM);
    auto uid = id.Store.ToBytes();
    std::memcpy(out.data() + 4, uid.data(), 16);
    // Shifting writes the low byte first whatever the machine's byte order; an object number of
    // 258 gives 2 in byte 24 and 1 in byte 25.
    for (int i = 0; i < 4; ++i) out[20 + i] = static_cast<char>((id.ObjectType >> (8 * i)) & 0xFF);
    auto number = static_cast<uint64_t>(id.Object);
    for (int i = 0; i < 8; ++i) out[24 + i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return out;
}

bool ParseEntryId(const void* data, ULONG size, TMapiEntryId& id) {
    if (!data || size != kMapiEntryIdSize) return false;
    const auto* b = static_cast<const uint8_t*>(data);
    // The short-term bit is accepted but not kept, so both forms of an id parse to equal structs.
    if ((b[0] & ~MAPI_SHORTTERM) != 0 || b[1] || b[2] || b[3]) return false;
    id.Store = GUID::FromBytes(b + 4);
    id.ObjectType = 0;
    for (int i = 0; i < 4; ++i) id.ObjectType |= ULONG(b[20 + i]) << (8 * i);
    uint64_t number = 0;
    for (int i = 0; i < 8; ++i) number |= uint64_t(b[24 + i]) << (8 * i);
    id.Object = static_cast<int64_t>(number);
    return id.Object > 0;
}

bool SameEntryId(const TMapiEntryId& a, const TMapiEntryId& b) {
    return a.Store == b.Store && a.ObjectType == b.ObjectType && a.Object == b.Object;
}

}  // namespace Mapi
