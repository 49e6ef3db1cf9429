/*
 * Runs the address transactions against a test catalog: adding, listing, reading by number,
 * importing and moving addresses, and merging two name folders. Each test fills a transaction's
 * fields, passes it to Run and then checks either the answer left in the transaction or the stored
 * records read back through the fixture. The later tests sync a message first, because that is
 * what brings a correspondent's address and name folder into the catalog. Folder numbers are
 * unsigned in the records but signed in an entry id's keys, which is why they are cast both ways.
 */
#include "TxnAddress.h"
#include "TxnNameFolder.h"

#include "AppRulesSupport.h"
#include "MessageRulesSupport.h"
#include "QoExceptions.h"

#include <gtest/gtest.h>

namespace {

using namespace MessageTest;
using AppTest::MessageOf;

class TxnAddressTest : public TMessageFixture {
protected:
    TrQoEid FolderEid(uint32_t folderId) {
        TrQoEid eid;
        MakeFolderEid(int32_t(folderId), Server->CatalogGuid, eid);
        return eid;
    }
    // Only the address text is used for the lookup, so a caller may leave the display name empty.
    uint32_t FolderOf(const TAddress& a) { return StoredAddress(a.Address).FolderId; }
    std::vector<std::string> Listed(uint32_t folderId, bool sort = false, bool pending = false) {
        TTxnAddressRead read;
        read.FolderEid = FolderEid(folderId);
        read.Sort = sort;
        read.IncludePending = pending;
        Run(read);
        std::vector<std::string> listed;
        for (const auto& a : read.Addresses) listed.push_back(a->EmailAddress);
        return listed;
    }
};

TEST_F(TxnAddressTest, AddsAndListsTheAddressesOfANameFolder) {
    TTxnNameFolderAdd folder;
    MakeFolderEid(ftNameRoot, Server->CatalogGuid, folder.ParentEid);
    folder.First = u"Team";
    folder.Last = u"Work";
    folder.UserChanged = Rtl::NowUtc();
    Run(folder);
    const uint32_t team = static_cast<uint32_t>(folder.Folder->FolderEid.Key1);
    // Added with "zed" first, so the unsorted list (order of adding) and the sorted one differ.
    for (const char* email : {"zed@work.example", "Amy@work.example"}) {
        TTxnAddressAdd add;
        add.FolderEid = folder.Folder->FolderEid;
        add.AddressClass = acCorrespondent;
        add.AddrType = "SMTP";
        add.EmailAddress = email;
        add.DisplayName = u"Someone";
        Run(add);
        EXPECT_EQ(FolderOf({"", email}), team);
    }
    EXPECT_EQ(Listed(team), (std::vector<std::string>{"zed@work.example", "Amy@work.example"}));
    EXPECT_EQ(Listed(team, true), (std::vector<std::string>{"Amy@work.example", "zed@work.example"}));
    // Each copy shows its address as the address rules format it.
    TTxnAddressRead withType;
    // Display flag 1 puts the address type in front, giving "SMTP: " and then the address. The
    // first entry is "zed" again, as in the unsorted list above.
    withType.FolderEid = FolderEid(team);
    withType.DisplayFlags = 1;
    Run(withType);
    EXPECT_EQ(withType.Addresses[0]->FormattedName, "SMTP: zed@work.example");
    EXPECT_EQ(withType.Addresses[0]->NameFolderEid.Key1, int32_t(team));
}

TEST_F(TxnAddressTest, ReadsOneAddressByItsNumberWithTheFolderThatHoldsIt) {
    OwnAddress(kMe.Address);
    Sync(*Message("m1", "Hello", kAnn, {kMe}));
    TTxnAddressReadById read;
    // An address entry id carries the address number in its third key, the one overwritten below.
    MakeEid(eidAddress, 0, Server->CatalogGuid, read.AddressEid,
            {0, 0, int32_t(StoredAddress(kAnn.Address).AddressId)});
    Run(read);
    ASSERT_NE(read.Address, nullptr);
    EXPECT_EQ(read.Address->EmailAddress, kAnn.Address);
    EXPECT_EQ(read.Address->NameFolderEid.Key1, int32_t(FolderOf(kAnn)));
    // A number the catalog does not hold gives none, and a stale answer does not stay.
    read.AddressEid.Key3 = 99999;
    // The same transaction object runs again while it still holds Ann's address, so a null answer
    // shows that Run clears the old one.
    Run(read);
    EXPECT_EQ(read.Address, nullptr);
}

TEST_F(TxnAddressTest, ImportNamesKnownCorrespondentsButNotTheUser) {
    OwnAddress(kMe.Address);
    Sync(*Message("m1", "Hello", kAnn, {kMe}));
    const uint32_t ann = FolderOf(kAnn);
    TTxnAddressImport contact;
    contact.AddrType = "SMTP";
    contact.EmailAddress = kAnn.Address;
    contact.First = u"Annie";
    contact.Last = u"Able";
    // The import strips the enclosing quotes and the "(E-mail)" suffix, so this text is stored as
    // "Work".
    contact.Other = u"'Work (E-mail)'";
    Run(contact);
    EXPECT_EQ(Folder(ann).First, u"Annie");
    EXPECT_EQ(Folder(ann).Other, u"Work");
    EXPECT_GT(Folder(ann).UserChanged, 0);

    // A copy taken before the import. Comparing Version as well as the name shows that the user's
    // own folder record is left as it was.
    TDbDataFolder me = Folder(ftMyAddresses);
    contact.EmailAddress = kMe.Address;
    Run(contact);
    EXPECT_EQ(Folder(ftMyAddresses).First, me.First);
    EXPECT_EQ(Folder(ftMyAddresses).Version, me.Version);
    // Unknown addresses and contacts without names change nothing.
    contact.EmailAddress = "nobody@else.example";
    Run(contact);
    TTxnAddressImport nameless;
    nameless.AddrType = "SMTP";
    nameless.EmailAddress = kAnn.Address;
    Run(nameless);
    // Still the name from the first import: the contact without names did not blank it.
    EXPECT_EQ(Folder(ann).First, u"Annie");
}

TEST_F(TxnAddressTest, MovesOneAddressWithItsMessages) {
    OwnAddress(kMe.Address);
    uint32_t fromAnn = Sync(*Message("m1", "Hello", kAnn, {kMe}));
    Sync(*Message("m2", "Hi", kBob, {kMe}));
    const uint32_t ann = FolderOf(kAnn), bob = FolderOf(kBob);
    TTxnAddressMove move;
    MakeEid(eidAddress, 0, Server->CatalogGuid, move.AddressEid,
            {0, 0, int32_t(StoredAddress(kAnn.Address).AddressId)});
    move.SourceEid = FolderEid(ann);
    move.TargetEid = FolderEid(bob);
    Run(move);
    EXPECT_EQ(FolderOf(kAnn), bob);
    // The message synced under Ann's folder follows her address: it is now in Bob's folder and no
    // longer in hers.
    EXPECT_EQ(FoldersOf(fromAnn).count(bob), 1u);
    EXPECT_EQ(FoldersOf(fromAnn).count(ann), 0u);

    TTxnAddressMove intoMe;
    intoMe.AddressId = -1;
    intoMe.SourceEid = FolderEid(bob);
    intoMe.TargetEid = FolderEid(ftMyAddresses);
    // The target alone decides here: a move into the user's own address folder is refused with
    // this exact text.
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(intoMe); }),
              "Please use the Move Address button on the Name Properties form to move addresses to this folder.");
}

TEST_F(TxnAddressTest, MergingNamesakesKeepsTheFolderWithoutANumber) {
    OwnAddress(kMe.Address);
    uint32_t fromAnn = Sync(*Message("m1", "Hello", kAnn, {kMe}));
    const uint32_t ann = FolderOf(kAnn);
    TDbDataFolder original = Folder(ann);
    TTxnNameFolderAdd twin;
    MakeFolderEid(ftNameRoot, Server->CatalogGuid, twin.ParentEid);
    twin.First = original.First;
    twin.Last = original.Last;
    // The twin has the same first and last name as Ann's folder; with UniqueName set it is added
    // with a name number instead of clashing.
    twin.UniqueName = true;
    twin.UserChanged = Rtl::NowUtc();
    Run(twin);
    const uint32_t numbered = static_cast<uint32_t>(twin.Folder->FolderEid.Key1);
    // Asserted, since the merge below only tests its rule if the target really is the numbered
    // folder.
    ASSERT_EQ(Folder(numbered).NameNumber, 1);

    TTxnNameFolderMerge merge;
    merge.SourceEid = FolderEid(ann);
    merge.TargetEid = FolderEid(numbered);
    Run(merge);
    // Ann's folder was the source, yet it survives with its address and message, and the numbered
    // target goes.
    EXPECT_EQ(FolderOf(kAnn), ann);
    EXPECT_EQ(FoldersOf(fromAnn).count(ann), 1u);
    TDbDataFolder gone;
    gone.FolderId = numbered;
    EXPECT_FALSE(TAppFolder::ReadFolderFixedById(Tables, gone, MissingAllowed, BtrLockNone));
}

}  // namespace
