#pragma once
// The address lists of a message's detail record: each list is one text slot holding the entries'
// address numbers followed by each entry's own texts.

#include "DbDataRecords.h"
#include "QoUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TSrvAddressEntry {
    // Kind 3; its third key is the entry's address number.
    TrQoEid AddressEid;
    std::u16string DisplayText;
    std::string AddressType;
    // The e-mail address, or the display name when there is none.
    std::string Address;
    uint8_t EntryFlag1 = 0;
    uint8_t EntryFlag2 = 0;
    // The display name, or the e-mail address when there is none.
    std::string Name;

    int32_t AddressId() const { return AddressEid.Key3; }
};

// Formats an address type and address as the address rules do in a given mode.
using TSrvAddressFormatter =
    std::function<std::string(const std::string& addressType, const std::string& address, int mode)>;

class TDbTables;

class TSrvAddressList {
public:
    std::vector<std::unique_ptr<TSrvAddressEntry>> Entries;

    TSrvAddressEntry& Add(int32_t addressId);
    void ClearEntries() { Entries.clear(); }
    size_t Count() const { return Entries.size(); }

    // Fills an empty list; EQoException "Address list is corrupted and cannot be decoded." when the
    // text holds fewer entries than its count says. The entries read so far stay in the list.
    static void Decode(TSrvAddressList& list, const std::string& encoded);
    // The empty string for a list without entries (or no list).
    static std::string Encode(const TSrvAddressList* list);
    // Drops the entries from the end until the encoded list fits in maxBytes; the number dropped.
    size_t CutToFit(size_t maxBytes);

    // Each entry by the name format ("*N" plain names, "*NA" names with formatted addresses,
    // anything else not starting with "*" the display texts), joined by the separator and a blank.
    std::u16string FormatNames(const TrQoNameFormat& nameFormat, const TSrvAddressFormatter& formatter) const;
    // Name, blank, address, blank, for every entry: the words of the message's correspondents.
    std::string NamesAndAddresses() const;
    // The address numbers as consecutive 4-byte values.
    std::string AddressIdsOf() const;

    // Entry ids of the catalog and display texts through the name cache (the name when unknown).
    void ResolveEntries(TDbTables& tables, const Rtl::TGUID& catalog, const TrQoNameFormat& nameFormat);
    void ResolveEntry(TDbTables& tables, const TrQoNameFormat& nameFormat, TSrvAddressEntry& entry);
    // The names of 4-byte address numbers, "AddressId <n>" for unknown ones, joined as FormatNames joins.
    static std::u16string FormatAddressIds(TDbTables& tables, const TrQoNameFormat& nameFormat,
                                           const std::string& addressIds);

    static uint16_t EncodedCount(const std::string& encoded);
    static std::string EncodedAddressIds(const std::string& encoded);
    static bool EncodedContains(const std::string& addressType, const std::string& address, const std::string& encoded);
    static bool EncodedContainsId(int32_t addressId, const std::string& encoded);
};

// The six address lists of one detail record: the sender, From, To, Cc, Bcc and the sixth list.
class TSrvAddresses {
public:
    static constexpr size_t ListCount = 6;

    explicit TSrvAddresses(const TDbDataDetail& detail);
    void StoreInto(TDbDataDetail& detail) const;

    TSrvAddressList Lists[ListCount];

    // Each list cut so that it fits one field of the detail record; the entries dropped.
    size_t CutToFit();
};
