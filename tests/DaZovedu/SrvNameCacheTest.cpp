/*
 * Runs the name cache, the resolving of address lists and the numbering of catalog GUIDs against a
 * Btrieve database in a temporary directory. The fixture stores one name folder and two addresses,
 * and a lookup by address number has to follow the address to its folder to succeed. The list test
 * reaches the cache through the session's services, while the catalog map test works only with
 * GUIDs it creates itself.
 */
#include "SrvCatalogMap.h"
#include "SrvNameCache.h"

#include "BtrDatabase.h"
#include "BtrSession.h"
#include "BtrTableAddress.h"
#include "BtrTableClasses.h"
#include "BtrTableFolder.h"
#include "DbTables.h"
#include "SrvAddressList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class NameCacheTest : public testing::Test {
protected:
    void SetUp() override {
        RegisterBtrTableClasses();
        Database =
            std::make_unique<TBtrDatabase>(TestSupport::MakeTempDir("names"), TestSupport::BinDir() + "libwbtrv32.so");
        Session = std::make_unique<TBtrSession>(Database.get(), 1, 0, "DbControl");
        // The table files have to exist before the inserts below and before the tests read from
        // them.
        for (int index : {DbTableAddress, DbTableFolder, DbTableCatalog})
            CreateBtrTableFile(Session.get(), index, false);
        TDbDataFolder folder;
        folder.FolderId = 1200;
        folder.ParentId = 27;
        folder.FolderType = ftMyAddresses;
        folder.First = u"Jos\u00e9";
        folder.Last = u"Mart\u00edn";
        folder.Name = u"Martin,Jose 0";
        Session->GetTable(DbTableFolder)->Insert(folder, KeyFolderId);
        Session->GetTable(DbTableFolder)->CheckStatus();
        TDbDataAddress address;
        address.AddressId = 7;
        // This number links the address to the folder inserted above; the cache takes the person's
        // name from there.
        address.FolderId = 1200;
        address.AddrType = "SMTP";
        address.EmailAddress = "jose@example.com";
        Session->GetTable(DbTableAddress)->Insert(address, KeyAddressId);
        Session->GetTable(DbTableAddress)->CheckStatus();
        // The record is reused, so address 8 has the same type and e-mail as 7 and differs only in
        // its number and folder.
        address.AddressId = 8;
        address.FolderId = 4444;  // its name folder is gone
        Session->GetTable(DbTableAddress)->Insert(address, KeyAddressId);
    }
    void TearDown() override {
        // The session was built on a raw pointer to the database, so it must go first.
        Session.reset();
        Database.reset();
    }

    std::unique_ptr<TBtrDatabase> Database;
    std::unique_ptr<TBtrSession> Session;
};

TEST_F(NameCacheTest, LooksUpFormatsAndForgets) {
    TSrvNameCache cache(*Session);
    TSrvCacheAddressEntry address;
    TSrvCacheNameEntry name;
    // Three different misses, each answered with false: number 0, an address whose folder is
    // absent, and a number with no address at all.
    EXPECT_FALSE(cache.Lookup(0, address, name));
    EXPECT_FALSE(cache.Lookup(8, address, name));
    EXPECT_FALSE(cache.Lookup(99, address, name));
    ASSERT_TRUE(cache.Lookup(7, address, name));
    EXPECT_EQ(address.EmailAddress, "jose@example.com");
    EXPECT_EQ(name.Last, u"Mart\u00edn");

    std::u16string shown;
    std::string email, type;
    // The text kept in shown serves below as the expected form of number 7 in the formatted list.
    ASSERT_TRUE(cache.GetDisplayName(7, "+2,0", shown, email, type));
    EXPECT_EQ(type, "SMTP");
    EXPECT_FALSE(shown.empty());

    // The same number twice is formatted once and written twice; each number becomes its length.
    std::string ids(12, '\0');
    int32_t numbers[3] = {7, 99, 7};
    std::memcpy(ids.data(), numbers, 12);
    std::u16string list = cache.FormatAddressList("+2,0", u';', ids, 3);
    int32_t lengths[3];
    std::memcpy(lengths, ids.data(), 12);
    // An unknown number is written as "AddressId 99" instead of being dropped, so the lengths stay
    // in step with the numbers. Every item, the last included, is followed by the separator and a
    // space.
    EXPECT_EQ(list, shown + u"; AddressId 99; " + shown + u"; ");
    EXPECT_EQ(lengths[0], static_cast<int32_t>(shown.size() + 2));
    // "AddressId 99" has 12 characters, and the separator with its space makes 14. A caller can
    // cut the list apart by adding up these lengths.
    EXPECT_EQ(lengths[1], 14);
    EXPECT_EQ(lengths[2], lengths[0]);

    cache.RemoveNameFolder(1200);
    EXPECT_TRUE(cache.Lookup(7, address, name));  // read again from the tables
}

TEST_F(NameCacheTest, AddressListsResolveThroughTheCache) {
    TSrvNameCache cache(*Session);
    TDbServices services;
    services.NameCache = &cache;
    // The services are attached before the tables object is made from the session.
    Session->Services = &services;
    TDbTables tables(Session.get());
    TSrvAddressList list;
    list.Add(7).Name = "Jose";
    list.Add(99).Name = "Someone";
    Rtl::TGUID catalog = Rtl::CreateGuid();
    TrQoNameFormat format{"+2,0", u';'};
    list.ResolveEntries(tables, catalog, format);
    EXPECT_EQ(list.Entries[0]->AddressEid.Catalog, catalog);
    // Number 7 is known to the cache, so its text comes from the name folder and not from the
    // entry's own "Jose". Number 99 is unknown and falls back to the name in the entry.
    EXPECT_NE(list.Entries[0]->DisplayText, u"Jose");
    EXPECT_EQ(list.Entries[1]->DisplayText, u"Someone");
    std::string ids = list.AddressIdsOf();
    // Only numbers are passed here, so 99 has no name to fall back on and shows as its number.
    // Unlike the cache's own list, this one has no separator at the end.
    EXPECT_EQ(TSrvAddressList::FormatAddressIds(tables, format, ids), list.Entries[0]->DisplayText + u"; AddressId 99");
    // services and cache are locals of this test, while the session lives on until TearDown; the
    // pointer must not outlast them.
    Session->Services = nullptr;
}

TEST_F(NameCacheTest, CatalogMapNumbersGuids) {
    Rtl::TGUID own = Rtl::CreateGuid();
    TSrvMemTableCatalog map(*Session, own);
    // 0 stands for the map's own catalog, so other GUIDs get numbers above it.
    EXPECT_EQ(map.NumberOf(own), 0);
    Rtl::TGUID other = Rtl::CreateGuid();
    int32_t number = map.NumberOf(other);
    EXPECT_GT(number, 0);
    EXPECT_EQ(map.NumberOf(other), number);
    EXPECT_EQ(map.GuidOf(number), other);
    // A second map reads the stored number back.
    TSrvMemTableCatalog again(*Session, own);
    // Asked by number first, before NumberOf could assign anything in this map, so the answer must
    // come from what the first map stored.
    EXPECT_EQ(again.GuidOf(number), other);
    EXPECT_EQ(again.NumberOf(other), number);
}

}  // namespace
