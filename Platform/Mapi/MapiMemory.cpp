/*
 * Hands out zeroed buffers that can own further buffers, so that one MAPIFreeBuffer call releases
 * a whole structure. A hidden header before the data marks a block as a head or as an addition and
 * links additions to their head. GChainLock guards the links, and an atomic counter tracks live
 * heads only.
 */
#include "MapiMemory.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace Mapi {

namespace {

constexpr uint64_t kHeadMagic = 0x4D41504948454144ull;  // "MAPIHEAD"
constexpr uint64_t kMoreMagic = 0x4D4150494D4F5245ull;  // "MAPIMORE"

// Sits in front of every block; 32 bytes keep the data 16-byte aligned.
struct alignas(16) TBlockHeader {
    uint64_t Magic;
    TBlockHeader* Head;  // the chain's head (itself for a head)
    TBlockHeader* Next;  // next block of the chain (heads only link their blocks)
    uint64_t Size;
};
static_assert(sizeof(TBlockHeader) == 32);

std::mutex GChainLock;
std::atomic<size_t> GLiveHeads{0};

TBlockHeader* HeaderOf(void* p) { return static_cast<TBlockHeader*>(p) - 1; }
void* DataOf(TBlockHeader* h) { return h + 1; }

TBlockHeader* NewBlock(ULONG size, uint64_t magic) {
    // At least one data byte is requested, so even a zero-size block gives a pointer inside its
    // own allocation.
    void* raw = std::calloc(1, sizeof(TBlockHeader) + (size ? size : 1));
    if (!raw) return nullptr;
    auto* h = static_cast<TBlockHeader*>(raw);
    h->Magic = magic;
    h->Head = h;
    h->Next = nullptr;
    h->Size = size;
    return h;
}

}  // namespace

extern "C" SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
    if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    TBlockHeader* h = NewBlock(cbSize, kHeadMagic);
    if (!h) return MAPI_E_NOT_ENOUGH_MEMORY;
    ++GLiveHeads;
    *lppBuffer = DataOf(h);
    return S_OK;
}

extern "C" SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
    if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    if (!lpObject) return MAPIAllocateBuffer(cbSize, lppBuffer);
    TBlockHeader* link = HeaderOf(lpObject);
    if (link->Magic != kHeadMagic && link->Magic != kMoreMagic) return MAPI_E_INVALID_PARAMETER;
    TBlockHeader* h = NewBlock(cbSize, kMoreMagic);
    if (!h) return MAPI_E_NOT_ENOUGH_MEMORY;
    {
        std::lock_guard lock(GChainLock);
        // lpObject may itself be an addition, so the new block goes to that block's head. Adding B
        // to A and then C to B gives the chain A, C, B, and freeing A releases all three.
        TBlockHeader* head = link->Head;
        h->Head = head;
        h->Next = head->Next;
        head->Next = h;
    }
    *lppBuffer = DataOf(h);
    return S_OK;
}

extern "C" ULONG MAPIFreeBuffer(LPVOID lpBuffer) {
    if (!lpBuffer) return S_OK;
    TBlockHeader* head = HeaderOf(lpBuffer);
    // An addition is refused here because its head still links to it; freeing it alone would leave
    // a dangling link in the chain.
    if (head->Magic != kHeadMagic) return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
    TBlockHeader* chain;
    {
        std::lock_guard lock(GChainLock);
        chain = head->Next;
        head->Next = nullptr;
    }
    while (chain) {
        TBlockHeader* next = chain->Next;
        chain->Magic = 0;
        std::free(chain);
        chain = next;
    }
    head->Magic = 0;
    std::free(head);
    --GLiveHeads;
    return S_OK;
}

extern "C" void FreeProws(LPSRowSet lpRows) {
    if (!lpRows) return;
    // Rows are freed before the set because their pointers are read from it. Null lpProps is
    // harmless, as MAPIFreeBuffer accepts null.
    for (ULONG i = 0; i < lpRows->cRows; ++i) MAPIFreeBuffer(lpRows->aRow[i].lpProps);
    MAPIFreeBuffer(lpRows);
}

extern "C" void FreePadrlist(LPADRLIST lpAdrList) {
    if (!lpAdrList) return;
    for (ULONG i = 0; i < lpAdrList->cEntries; ++i) MAPIFreeBuffer(lpAdrList->aEntries[i].rgPropVals);
    MAPIFreeBuffer(lpAdrList);
}

// Additions are not counted: one head with three additions counts as 1.
size_t MapiLiveBufferCount() { return GLiveHeads.load(); }

}  // namespace Mapi
