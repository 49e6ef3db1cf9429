#pragma once
// MAPI's memory model: a buffer from MAPIAllocateBuffer heads a chain; MAPIAllocateMore adds blocks
// to the chain of a buffer; MAPIFreeBuffer frees the head and every block of its chain at once.
// Every value array that our MAPI hands out keeps its strings and binaries in its own chain.

#include <memory>

#include "MapiDefs.h"

namespace Mapi {

extern "C" {
SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
// lpObject is any block of a chain; the new block joins that chain.
SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
// Only a chain's head may be freed; null is accepted.
ULONG MAPIFreeBuffer(LPVOID lpBuffer);
// Frees each row's value array, then the row set.
void FreeProws(LPSRowSet lpRows);
// Frees each entry's value array, then the list.
void FreePadrlist(LPADRLIST lpAdrList);
}

// Owning pointer for a chain head.
struct TMapiBufferDeleter {
    void operator()(void* p) const { MAPIFreeBuffer(p); }
};
template <class T>
using TMapiBuffer = std::unique_ptr<T, TMapiBufferDeleter>;

struct TMapiRowsDeleter {
    void operator()(SRowSet* p) const { FreeProws(p); }
};
using TMapiRows = std::unique_ptr<SRowSet, TMapiRowsDeleter>;

// Live chain heads, for tests that prove nothing leaks.
size_t MapiLiveBufferCount();

}  // namespace Mapi
