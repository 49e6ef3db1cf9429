#pragma once
// Entry ids of our stores: four flag bytes (0 for a long-term id, MAPI_SHORTTERM in the first byte for
// a short-term one), the store's 16-byte uid, the object type (32-bit) and the object's number in its
// store file (64-bit), all little-endian. A store's own id has type MAPI_STORE and number 1. The ids
// stay the same when the store file is reopened, because numbers are never reused.

#include <string>

#include "MapiDefs.h"

namespace Mapi {

struct TMapiEntryId {
    GUID Store;
    ULONG ObjectType = 0;
    int64_t Object = 0;
};

constexpr ULONG kMapiEntryIdSize = 32;

std::string MakeEntryId(const TMapiEntryId& id, bool shortTerm = false);
// False for anything that is not one of our ids.
bool ParseEntryId(const void* data, ULONG size, TMapiEntryId& id);
bool SameEntryId(const TMapiEntryId& a, const TMapiEntryId& b);

}  // namespace Mapi
