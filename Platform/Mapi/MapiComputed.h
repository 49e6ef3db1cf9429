#pragma once
// Properties that our stores compute instead of keeping: identities (entry ids, record keys, object
// type), folder counts and the access rights.

#include "MapiStoreFile.h"

namespace Mapi {

// Ids and keys of any object and of its store; with `wanted`, only the wanted ones.
void AddIdentityProps(TMapiStoreFile& file, const TMapiStoreObject& object, TMapiPropBag& bag,
                      const std::set<ULONG>* wanted = nullptr);
// Folder counts, subfolder flag and access; with `wanted`, the counts only when one of them is wanted.
HRESULT AddFolderProps(TMapiStoreFile& file, const TMapiStoreObject& folder, TMapiPropBag& bag,
                       const std::set<ULONG>* wanted = nullptr);
// What a contents-table row of a message carries besides its own values; with `wanted`, the message
// flags and the wanted ones.
void AddMessageRowProps(TMapiStoreFile& file, const TMapiStoreObject& message, TMapiPropBag& bag,
                        const std::set<ULONG>* wanted = nullptr);
// What a row of a recipient or attachment table carries besides its own values: row id or
// attachment number, instance key and object type.
void AddChildRowProps(const TMapiStoreObject& child, TMapiPropBag& bag);
// Properties that callers cannot set or delete.
bool IsComputedProp(ULONG objectType, ULONG propId);

}  // namespace Mapi
