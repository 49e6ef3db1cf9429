#pragma once
// Copies between store files: an object with everything below it gets new ids in the other file,
// and its named properties are carried over by their names.

#include "MapiStoreFile.h"

namespace Mapi {

// Both files are locked by the caller; nothing is journalled.
HRESULT CopyTreeAcross(TMapiStoreFile& from, int64_t id, TMapiStoreFile& to, int64_t newParent, bool withSubfolders,
                       int64_t& newId);

}  // namespace Mapi
