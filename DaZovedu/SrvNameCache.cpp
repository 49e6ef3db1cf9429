/*
 * Turns address numbers into names and e-mail addresses, reading an address and its name folder
 * from the tables on first use and keeping them in two maps. An address entry leads to its name
 * through FolderId, so several addresses can share one name entry. The public methods take the
 * lock once and then work through LookupLocked and NameText, which must not lock again because the
 * mutex is not recursive. Cached entries are not compared with the tables again; they stay until
 * RemoveNameFolder drops them.
 */
#include "SrvNameCache.h"

#include "BtrTableAddress.h"
#include "BtrTableFolder.h"
#include "DbBase.h"

#include "RtlFormat.h"
#include "RtlText.h"

#include <cstring>

// The caller must hold FLock, and the two pointers are good only as long as it does, since
// RemoveNameFolder frees the entries. When just the folder is missing, address is already set
// although the result is false.
bool TSrvNameCache::LookupLocked(int32_t addressId, TSrvCacheAddressEntry*& address, TSrvCacheNameEntry*& name) {
    if (addressId == 0) return false;
    auto a = FAddresses.find(addressId);
    if (a == FAddresses.end()) {
        TDbDataAddress record;
        record.AddressId = static_cast<uint32_t>(addressId);
        TDbTable* table = FSession.GetTable(DbTableAddress);
        table->ReadNoLock(record, KeyAddressId, BtrGetEqual);
        // A miss is not cached, so an address added later is found by the next call.
        if (table->EndOrCheck()) return false;
        auto entry = std::make_unique<TSrvCacheAddressEntry>();
        entry->AddressId = addressId;
        entry->FolderId = static_cast<int32_t>(record.FolderId);
        entry->AddrType = record.AddrType;
        entry->EmailAddress = record.EmailAddress;
        // Cached before the folder is read: if the folder proves missing, the next call repeats
        // only the folder read.
        a = FAddresses.emplace(addressId, std::move(entry)).first;
    }
    address = a->second.get();
    auto n = FNames.find(address->FolderId);
    if (n == FNames.end()) {
        TDbDataFolder folder;
        folder.FolderId = static_cast<uint32_t>(address->FolderId);
        TDbTable* table = FSession.GetTable(DbTableFolder);
        table->ReadNoLock(folder, KeyFolderId, BtrGetEqual);
        if (table->EndOrCheck()) return false;
        auto entry = std::make_unique<TSrvCacheNameEntry>();
        entry->FolderId = address->FolderId;
        entry->First = folder.First;
        entry->Middle = folder.Middle;
        entry->Last = folder.Last;
        entry->Title = folder.Title;
        entry->Suffix = folder.Suffix;
        entry->Other = folder.Other;
        entry->NameNumber = folder.NameNumber;
        n = FNames.emplace(address->FolderId, std::move(entry)).first;
    }
    name = n->second.get();
    return true;
}

bool TSrvNameCache::Lookup(int32_t addressId, TSrvCacheAddressEntry& address, TSrvCacheNameEntry& name) {
    std::lock_guard<std::mutex> guard(FLock);
    TSrvCacheAddressEntry* a = nullptr;
    TSrvCacheNameEntry* n = nullptr;
    if (!LookupLocked(addressId, a, n)) return false;
    // Copied out, because the entries may be freed once the lock is released.
    address = *a;
    name = *n;
    return true;
}

bool TSrvNameCache::GetDisplayName(int32_t addressId, const std::string& nameFormat, std::u16string& displayName,
                                   std::string& address, std::string& addressType) {
    std::lock_guard<std::mutex> guard(FLock);
    // Cleared first, so a failed lookup leaves no text from an earlier call.
    displayName.clear();
    address.clear();
    addressType.clear();
    TSrvCacheAddressEntry* a = nullptr;
    TSrvCacheNameEntry* n = nullptr;
    if (!LookupLocked(addressId, a, n)) return false;
    addressType = a->AddrType;
    address = a->EmailAddress;
    displayName = FormatName(nameFormat, n->First, n->Middle, n->Last, n->Title, n->Suffix, n->Other,
                             static_cast<int16_t>(n->NameNumber));
    return true;
}

// Under the lock.
std::u16string TSrvNameCache::NameText(int32_t addressId, const std::string& nameFormat) {
    if (addressId == 0) return std::u16string();
    TSrvCacheAddressEntry* a = nullptr;
    TSrvCacheNameEntry* n = nullptr;
    // An unknown number still gets a text, such as "AddressId 7", so its place in a list stays
    // visible.
    if (!LookupLocked(addressId, a, n)) return Rtl::Utf8ToUtf16(Rtl::Format("AddressId %d", {addressId}));
    return FormatName(nameFormat, n->First, n->Middle, n->Last, n->Title, n->Suffix, n->Other,
                      static_cast<int16_t>(n->NameNumber));
}

std::u16string TSrvNameCache::FormatAddressList(const std::string& nameFormat, char16_t separator,
                                                std::string& addressIds, size_t count) {
    std::lock_guard<std::mutex> guard(FLock);
    // Keeps the loop inside the buffer: 10 bytes hold 2 whole numbers, so a count of 5 becomes 2.
    count = std::min(count, addressIds.size() / 4);
    std::u16string out;
    out.reserve(count * 50);
    std::u16string gap{separator, u' '};
    // A number met twice in one call is formatted once.
    std::unordered_map<int32_t, std::u16string> made;
    for (size_t i = 0; i < count; ++i) {
        int32_t id;
        std::memcpy(&id, addressIds.data() + 4 * i, 4);
        auto it = made.find(id);
        if (it == made.end()) it = made.emplace(id, NameText(id, nameFormat)).first;
        out += it->second;
        out += gap;
        // "Ann" with its separator and blank gives 3 + 2 = 5, counted in UTF-16 units. The last
        // name gets its gap too, so the lengths add up to the size of the result and their running
        // sum gives the start of each name.
        int32_t length = static_cast<int32_t>(it->second.size() + gap.size());
        std::memcpy(addressIds.data() + 4 * i, &length, 4);
    }
    return out;
}

void TSrvNameCache::RemoveNameFolder(int32_t folderId) {
    std::lock_guard<std::mutex> guard(FLock);
    // Addresses go along with the folder because each entry holds its FolderId: one that stayed
    // would still lead to the removed folder after its record was filed elsewhere.
    for (auto it = FAddresses.begin(); it != FAddresses.end();) {
        if (it->second->FolderId == folderId) it = FAddresses.erase(it);
        else ++it;
    }
    FNames.erase(folderId);
}
