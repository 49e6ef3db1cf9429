#pragma once
// The codes of synchronisation: how a store folder or message reaches the catalog, and what the
// catalog did with it.

#include <cstdint>

// What hands a store folder or message to the catalog.
enum class TSyncPassMode : uint8_t {
    // A pass that walks every folder and then removes what it did not see.
    Full = 0,
    // A pass over the folders changed since the last one.
    Quick = 1,
    // A store notification, or a look-up outside a pass.
    StoreEvent = 2,
};

// What a synchronisation write did to the catalog's folder or message.
enum class TSyncResult : uint8_t { Unchanged = 0, Changed = 1, Added = 2 };
