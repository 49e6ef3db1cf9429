/*
 * Converts address lists between entry objects and the compact text slot kept in a detail record.
 * The slot is little-endian: a 16-bit count, a 32-bit number per entry, then per entry a 6-byte
 * header and its packed texts. Decode and Encode mirror each other, so a change of layout must be
 * made in both, in CutToFit and in the Encoded functions, which read slots directly. Decoding
 * leaves DisplayText empty; ResolveEntries fills it through the name cache, and FormatNames then
 * joins the results.
 */
#include "SrvAddressList.h"

#include "DbTables.h"
#include "DbVRec.h"
#include "SrvNameCache.h"
#include "QoExceptions.h"

#include "RtlFormat.h"
#include "RtlText.h"

namespace {

// Flag 1, a zero byte, flag 2, a zero byte and the 16-bit length of the packed texts that follow.
constexpr size_t kEntryHeader = 6;

uint16_t ReadU16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// Builds the value from the highest byte down: bytes 01 02 00 00 give 0x0201, or 513. The cast to
// uint8_t keeps bytes above 0x7F from being sign-extended into the higher ones. The caller must
// have checked that four bytes are there.
int32_t ReadI32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

void AppendU16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

void AppendI32(std::string& s, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

[[noreturn]] void Corrupt() { throw EQoException(QoResourceString::SAddressListCorrupted); }

// The count and the numbers that the text really holds.
uint16_t CheckedCount(const std::string& encoded) {
    if (encoded.size() < 2) return 0;
    uint16_t n = ReadU16(encoded, 0);
    // Three entries, for example, need 2 + 3 * 4 = 14 bytes. This covers the number table alone;
    // Decode checks the headers and texts as it reaches them.
    if (2 + static_cast<size_t>(n) * 4 > encoded.size()) Corrupt();
    return n;
}

}  // namespace

// The entries are held by pointer, so the returned reference stays valid when the vector grows,
// until the entry itself is removed.
TSrvAddressEntry& TSrvAddressList::Add(int32_t addressId) {
    auto entry = std::make_unique<TSrvAddressEntry>();
    entry->AddressEid.Kind = 3;
    entry->AddressEid.Key3 = addressId;
    Entries.push_back(std::move(entry));
    return *Entries.back();
}

void TSrvAddressList::Decode(TSrvAddressList& list, const std::string& encoded) {
    if (encoded.empty()) return;
    // CheckedCount takes a single byte for an empty list, so Decode rejects it here first.
    if (encoded.size() < 2) Corrupt();
    uint16_t n = CheckedCount(encoded);
    for (uint16_t i = 0; i < n; ++i) list.Add(ReadI32(encoded, 2 + 4 * static_cast<size_t>(i)));
    size_t at = 2 + 4 * static_cast<size_t>(n);
    std::vector<std::string_view> slots;
    // Starts at the first entry just added, so that entries already in the list are not
    // overwritten.
    for (size_t i = list.Entries.size() - n; i < list.Entries.size(); ++i) {
        if (at + kEntryHeader > encoded.size()) Corrupt();
        TSrvAddressEntry& entry = *list.Entries[i];
        entry.EntryFlag1 = static_cast<uint8_t>(encoded[at]);
        entry.EntryFlag2 = static_cast<uint8_t>(encoded[at + 2]);
        size_t length = ReadU16(encoded, at + 4);
        if (at + kEntryHeader + length > encoded.size()) Corrupt();
        std::string_view part(encoded.data() + at + kEntryHeader, length);
        if (length > 0 && !TDbVRec::Unpack(part, 3, slots)) Corrupt();
        // The slots are shared by all rounds of the loop and would otherwise still hold the
        // previous entry's texts.
        if (length == 0) slots.assign(3, std::string_view());
        entry.AddressType = std::string(slots[0]);
        entry.Address = std::string(slots[1]);
        entry.Name = std::string(slots[2]);
        at += kEntryHeader + length;
    }
}

std::string TSrvAddressList::Encode(const TSrvAddressList* list) {
    if (!list || list->Entries.empty()) return std::string();
    if (list->Entries.size() > 0xFFFF) throw EQoException("Too many addresses in one list.");
    std::string out;
    AppendU16(out, static_cast<uint16_t>(list->Entries.size()));
    // All numbers come before the first variable-length part, so a search by number needs no walk
    // through the texts.
    for (const auto& entry : list->Entries) AppendI32(out, entry->AddressId());
    for (const auto& entry : list->Entries) {
        std::string part = TDbVRec::Pack({entry->AddressType, entry->Address, entry->Name});
        if (part.size() > 0xFFFF) throw EQoException("An address is too long to be stored.");
        out += static_cast<char>(entry->EntryFlag1);
        out += '\0';
        out += static_cast<char>(entry->EntryFlag2);
        out += '\0';
        AppendU16(out, static_cast<uint16_t>(part.size()));
        out += part;
    }
    return out;
}

// Keeps the longest run of leading entries that fits and stops at the first that does not, even if
// a later one is shorter. With texts packed to 30 bytes an entry takes 40, so a limit of 100 keeps
// two: 2 + 40 + 40 = 82, while a third would make 122.
size_t TSrvAddressList::CutToFit(size_t maxBytes) {
    // The count, then per entry its number, its two flags and the length of its packed texts.
    size_t bytes = 2, kept = 0;
    for (; kept < Entries.size(); ++kept) {
        const TSrvAddressEntry& entry = *Entries[kept];
        const size_t entryBytes = 4 + 4 + 2 + TDbVRec::Pack({entry.AddressType, entry.Address, entry.Name}).size();
        if (bytes + entryBytes > maxBytes) break;
        bytes += entryBytes;
    }
    const size_t dropped = Entries.size() - kept;
    Entries.resize(kept);
    return dropped;
}

std::u16string TSrvAddressList::FormatNames(const TrQoNameFormat& nameFormat,
                                            const TSrvAddressFormatter& formatter) const {
    const std::string& format = nameFormat.Format;
    bool special = !format.empty() && format[0] == '*';
    bool plain = Rtl::SameText(format, "*N");
    bool withAddress = Rtl::SameText(format, "*NA");
    // Checked before the loop, so an unknown format starting with "*" throws for an empty list
    // too.
    if (special && !plain && !withAddress)
        throw EQoException(Rtl::Format(QoResourceString::SInvalidNameFormat, {format}));
    std::u16string out;
    for (size_t i = 0; i < Entries.size(); ++i) {
        const TSrvAddressEntry& e = *Entries[i];
        if (i > 0) {
            out += nameFormat.Separator;
            out += u' ';
        }
        if (!special) out += e.DisplayText;
        else if (plain) out += Rtl::Utf8ToUtf16(e.Name);
        else out += Rtl::Utf8ToUtf16(e.Name + " " + (formatter ? formatter(e.AddressType, e.Address, 2) : e.Address));
    }
    return out;
}

std::string TSrvAddressList::NamesAndAddresses() const {
    std::string out;
    for (const auto& e : Entries) out += e->Name + " " + e->Address + " ";
    return out;
}

// The same layout as EncodedAddressIds returns: no count in front, ready for FormatAddressIds.
std::string TSrvAddressList::AddressIdsOf() const {
    std::string out;
    for (const auto& e : Entries) AppendI32(out, e->AddressId());
    return out;
}

// Reads the stored count without comparing it with the text's length, so it does not throw on a
// truncated list.
uint16_t TSrvAddressList::EncodedCount(const std::string& encoded) {
    return encoded.size() < 2 ? 0 : ReadU16(encoded, 0);
}

std::string TSrvAddressList::EncodedAddressIds(const std::string& encoded) {
    // An empty list has no count either.
    uint16_t n = CheckedCount(encoded);
    return n == 0 ? std::string() : encoded.substr(2, 4 * static_cast<size_t>(n));
}

bool TSrvAddressList::EncodedContains(const std::string& addressType, const std::string& address,
                                      const std::string& encoded) {
    if (EncodedCount(encoded) == 0) return false;
    TSrvAddressList list;
    Decode(list, encoded);
    for (const auto& e : list.Entries)
        if (e->AddressType == addressType && e->Address == address) return true;
    return false;
}

bool TSrvAddressList::EncodedContainsId(int32_t addressId, const std::string& encoded) {
    // Numbers of zero or below never match, and the text is not even checked for them.
    if (addressId <= 0) return false;
    uint16_t n = CheckedCount(encoded);
    for (uint16_t i = 0; i < n; ++i)
        if (ReadI32(encoded, 2 + 4 * static_cast<size_t>(i)) == addressId) return true;
    return false;
}

void TSrvAddressList::ResolveEntry(TDbTables& tables, const TrQoNameFormat& nameFormat, TSrvAddressEntry& entry) {
    std::u16string name;
    std::string address, type;
    TSrvNameCache* cache = tables.NameCache();
    // The cache also returns an address and type, which are dropped here; the entry keeps its own.
    if (cache && cache->GetDisplayName(entry.AddressId(), nameFormat.Format, name, address, type))
        entry.DisplayText = name;
    else entry.DisplayText = Rtl::Utf8ToUtf16(entry.Name);
}

void TSrvAddressList::ResolveEntries(TDbTables& tables, const Rtl::TGUID& catalog, const TrQoNameFormat& nameFormat) {
    for (auto& entry : Entries) {
        // The number is taken from the old id before the call rewrites it. ResolveEntry then looks
        // the name up by the number in the new id, so this must come first.
        MakeEid(3, 0, catalog, entry->AddressEid, {0, 0, entry->AddressId()});
        ResolveEntry(tables, nameFormat, *entry);
    }
}

std::u16string TSrvAddressList::FormatAddressIds(TDbTables& tables, const TrQoNameFormat& nameFormat,
                                                 const std::string& addressIds) {
    std::u16string out;
    TSrvNameCache* cache = tables.NameCache();
    // One to three bytes left over at the end are ignored.
    for (size_t i = 0; i + 4 <= addressIds.size(); i += 4) {
        int32_t id = ReadI32(addressIds, i);
        std::u16string name;
        std::string address, type;
        if (!cache || !cache->GetDisplayName(id, nameFormat.Format, name, address, type))
            name = Rtl::Utf8ToUtf16(Rtl::Format("AddressId %d", {id}));
        if (i > 0) {
            out += nameFormat.Separator;
            out += u' ';
        }
        out += name;
    }
    return out;
}

TSrvAddresses::TSrvAddresses(const TDbDataDetail& detail) {
    for (size_t i = 0; i < ListCount; ++i) TSrvAddressList::Decode(Lists[i], detail.AddressLists[i]);
}

// Call this before StoreInto: Encode checks its own 16-bit limits but not the length of a record
// field.
size_t TSrvAddresses::CutToFit() {
    size_t dropped = 0;
    for (TSrvAddressList& list : Lists) dropped += list.CutToFit(TDbVRec::MaxFieldLength);
    return dropped;
}

// Each list goes back to the slot index the constructor read it from. If Encode throws, the slots
// before that one are already replaced.
void TSrvAddresses::StoreInto(TDbDataDetail& detail) const {
    for (size_t i = 0; i < ListCount; ++i) detail.AddressLists[i] = TSrvAddressList::Encode(&Lists[i]);
}
