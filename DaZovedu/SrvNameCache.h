#pragma once
// Addresses and their name folders as the catalog shows them, cached by number. One lock guards
// every operation, so all sessions share the cache.

#include "QoUtils.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class TDbSession;

struct TSrvCacheAddressEntry {
    int32_t AddressId = 0;
    int32_t FolderId = 0;
    std::string AddrType;
    std::string EmailAddress;
};

struct TSrvCacheNameEntry {
    int32_t FolderId = 0;
    std::u16string First, Middle, Last, Title, Suffix, Other;
    uint16_t NameNumber = 0;
};

class TSrvNameCache {
public:
    // Reads through the tables of this session (the server's control session).
    explicit TSrvNameCache(TDbSession& session) : FSession(session) {}

    // False for 0, or when the address or its name folder is missing.
    bool Lookup(int32_t addressId, TSrvCacheAddressEntry& address, TSrvCacheNameEntry& name);
    bool GetDisplayName(int32_t addressId, const std::string& nameFormat, std::u16string& displayName,
                        std::string& address, std::string& addressType);
    // Formats `count` address numbers (4 bytes each in `addressIds`) as names joined by the
    // separator and a blank; each number is replaced by the length of its text and separator.
    std::u16string FormatAddressList(const std::string& nameFormat, char16_t separator, std::string& addressIds,
                                     size_t count);
    // Forgets the name folder and every address filed under it.
    void RemoveNameFolder(int32_t folderId);

private:
    bool LookupLocked(int32_t addressId, TSrvCacheAddressEntry*& address, TSrvCacheNameEntry*& name);
    std::u16string NameText(int32_t addressId, const std::string& nameFormat);

    std::mutex FLock;
    TDbSession& FSession;
    std::unordered_map<int32_t, std::unique_ptr<TSrvCacheAddressEntry>> FAddresses;
    std::unordered_map<int32_t, std::unique_ptr<TSrvCacheNameEntry>> FNames;
};
