/*
 * Checks the packed string form of an address list: a two-entry fixture is encoded, decoded and
 * compared, and the encoded string is also queried directly without decoding. The same fixture is
 * then cut short or altered to provoke EQoException, and rendered as text through several name
 * formats. The last test loads the lists of a detail record, fills two of them and stores them
 * back into its slots.
 */
#include "SrvAddressList.h"

#include "QoExceptions.h"

#include <gtest/gtest.h>

namespace {

// The entries differ in number, type, address, name and flags, so a decoder that swaps entries or
// shifts a field is caught. Name and Address hold UTF-8 bytes while DisplayText is UTF-16.
TSrvAddressList TwoEntries() {
    TSrvAddressList list;
    TSrvAddressEntry& a = list.Add(7);
    a.AddressType = "SMTP";
    a.Address = "jose@example.com";
    a.Name = "Jos\xC3\xA9 Mart\xC3\xADnez";
    a.DisplayText = u"Mart\u00EDnez, Jos\u00E9";
    TSrvAddressEntry& b = list.Add(9);
    b.AddressType = "EX";
    b.Address = "\xE5\xB1\xB1\xE7\x94\xB0";  // no e-mail address: the display name
    b.Name = "\xE5\xB1\xB1\xE7\x94\xB0";
    b.EntryFlag1 = 1;
    b.EntryFlag2 = 2;
    b.DisplayText = u"\u5C71\u7530";
    return list;
}

TEST(AddressListTest, EncodesCountNumbersThenEntryParts) {
    TSrvAddressList list = TwoEntries();
    std::string encoded = TSrvAddressList::Encode(&list);
    // The count takes two bytes and each number four, low byte first: 02 00, 07 00 00 00, 09 00 00
    // 00, so 2 + 2 * 4 = 10 bytes. The explicit length matters because the literal contains zero
    // bytes; without it the string would end after the first 02.
    EXPECT_EQ(encoded.substr(0, 10), std::string("\x02\x00\x07\x00\x00\x00\x09\x00\x00\x00", 10));
    // First entry header: flags 0, 0, 0, 0 and the length of its packed texts.
    EXPECT_EQ(encoded.substr(10, 4), std::string(4, '\0'));
    EXPECT_EQ(TSrvAddressList::EncodedCount(encoded), 2);
    EXPECT_EQ(TSrvAddressList::EncodedAddressIds(encoded), encoded.substr(2, 8));
    EXPECT_EQ(TSrvAddressList::EncodedAddressIds(""), "");
    EXPECT_EQ(list.AddressIdsOf(), encoded.substr(2, 8));

    TSrvAddressList back;
    TSrvAddressList::Decode(back, encoded);
    ASSERT_EQ(back.Count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.Entries[i]->AddressId(), list.Entries[i]->AddressId());
        EXPECT_EQ(back.Entries[i]->AddressType, list.Entries[i]->AddressType);
        EXPECT_EQ(back.Entries[i]->Address, list.Entries[i]->Address);
        EXPECT_EQ(back.Entries[i]->Name, list.Entries[i]->Name);
        EXPECT_EQ(back.Entries[i]->EntryFlag1, list.Entries[i]->EntryFlag1);
        EXPECT_EQ(back.Entries[i]->EntryFlag2, list.Entries[i]->EntryFlag2);
        // The fixture never assigns Kind, so it is checked against a fixed value instead of the
        // source list.
        EXPECT_EQ(back.Entries[i]->AddressEid.Kind, 3);
    }
    EXPECT_TRUE(TSrvAddressList::EncodedContains("EX", "\xE5\xB1\xB1\xE7\x94\xB0", encoded));
    // The stored address is lower case in its first part, so this also pins down that the
    // comparison respects case.
    EXPECT_FALSE(TSrvAddressList::EncodedContains("SMTP", "JOSE@example.com", encoded));
    EXPECT_TRUE(TSrvAddressList::EncodedContainsId(9, encoded));
    EXPECT_FALSE(TSrvAddressList::EncodedContainsId(8, encoded));
    // The bytes right after the second number are the four zero flags of the first entry header. A
    // search that ran one number too far would read them as number 0 and wrongly find it.
    EXPECT_FALSE(TSrvAddressList::EncodedContainsId(0, encoded));
}

TEST(AddressListTest, EmptyListsAreEmptyStrings) {
    TSrvAddressList empty;
    // An empty list and a null one both give no bytes at all, not a count of zero, so every reader
    // has to accept "" as a list without entries.
    EXPECT_EQ(TSrvAddressList::Encode(&empty), "");
    EXPECT_EQ(TSrvAddressList::Encode(nullptr), "");
    TSrvAddressList::Decode(empty, "");
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_EQ(TSrvAddressList::EncodedCount(""), 0);
    EXPECT_FALSE(TSrvAddressList::EncodedContains("SMTP", "a", ""));
    EXPECT_FALSE(TSrvAddressList::EncodedContainsId(5, ""));
    // An entry without texts round-trips too.
    TSrvAddressList bare;
    bare.Add(4);
    TSrvAddressList back;
    TSrvAddressList::Decode(back, TSrvAddressList::Encode(&bare));
    ASSERT_EQ(back.Count(), 1u);
    EXPECT_EQ(back.Entries[0]->Name, "");
}

TEST(AddressListTest, DamagedListsRaiseTheCorruptionError) {
    TSrvAddressList list = TwoEntries();
    std::string encoded = TSrvAddressList::Encode(&list);
    std::string threeSaidTwoGiven = encoded;
    // Byte 0 is the low byte of the count, and the third number, 11, goes in at offset 10, right
    // behind the two real ones. Count and numbers then agree, so the damage only shows when Decode
    // looks for a third entry after two whole ones.
    threeSaidTwoGiven[0] = 3;
    threeSaidTwoGiven.insert(10, std::string("\x0B\x00\x00\x00", 4));
    // The single byte at the end is half a count. The cases all have different lengths, so the
    // size printed on a failure tells which one it was.
    const std::string cases[] = {
        threeSaidTwoGiven,      encoded.substr(0, encoded.size() - 1),  // the last text cut short
        encoded.substr(0, 12),                                          // inside the first entry header
        encoded.substr(0, 5),                                           // inside the numbers
        std::string("\x01", 1),
    };
    for (const auto& bad : cases) {
        TSrvAddressList out;
        EXPECT_THROW(TSrvAddressList::Decode(out, bad), EQoException) << bad.size();
    }
    // Five bytes hold the count and three bytes of the first number. The lookup must raise here as
    // well, since answering false would pass damage off as a missing number.
    EXPECT_THROW(TSrvAddressList::EncodedContainsId(9, encoded.substr(0, 5)), EQoException);
}

TEST(AddressListTest, FormatNamesByFormat) {
    TSrvAddressList list = TwoEntries();
    TrQoNameFormat display{"%F %L", u';'};
    // With this format the result is built from each DisplayText, not from Name: "Martínez, José"
    // has the last name first.
    EXPECT_EQ(list.FormatNames(display, nullptr), u"Mart\u00EDnez, Jos\u00E9; \u5C71\u7530");
    TrQoNameFormat plain{"*n", u','};
    EXPECT_EQ(list.FormatNames(plain, nullptr), u"Jos\u00E9 Mart\u00EDnez, \u5C71\u7530");
    // N gives the name and A adds whatever the formatter returns for the entry's type and address;
    // the separator is followed by a space but not written after the last entry.
    TrQoNameFormat withAddress{"*NA", u';'};
    auto formatter = [](const std::string& type, const std::string& address, int mode) {
        EXPECT_EQ(mode, 2);
        return "<" + type + ":" + address + ">";
    };
    EXPECT_EQ(list.FormatNames(withAddress, formatter),
              u"Jos\u00E9 Mart\u00EDnez <SMTP:jose@example.com>; \u5C71\u7530 <EX:\u5C71\u7530>");
    TrQoNameFormat bad{"*X", u';'};
    EXPECT_THROW(list.FormatNames(bad, nullptr), EQoException);
    // Here each name and each address is followed by a space, the last one included. The second
    // entry's text appears twice because its address equals its name.
    EXPECT_EQ(list.NamesAndAddresses(),
              "Jos\xC3\xA9 Mart\xC3\xADnez jose@example.com \xE5\xB1\xB1\xE7\x94\xB0 \xE5\xB1\xB1\xE7\x94\xB0 ");
}

}  // namespace

namespace {

TEST(AddressesTest, SixListsOfADetailRecord) {
    TDbDataDetail detail;
    TSrvAddresses empty(detail);
    for (const auto& list : empty.Lists) EXPECT_EQ(list.Count(), 0u);
    empty.StoreInto(detail);
    for (const auto& slot : detail.AddressLists) EXPECT_EQ(slot, "");

    TSrvAddresses addresses(detail);
    // Two separate indexes are filled so that reading back shows each list returning to its own
    // slot, with slot 0 still empty.
    addresses.Lists[2].Add(11).Name = "To";
    addresses.Lists[4].Add(12).Name = "Bcc";
    addresses.StoreInto(detail);
    TSrvAddresses back(detail);
    EXPECT_EQ(back.Lists[2].Count(), 1u);
    EXPECT_EQ(back.Lists[4].Entries[0]->Name, "Bcc");
    EXPECT_EQ(back.Lists[0].Count(), 0u);
}

}  // namespace
