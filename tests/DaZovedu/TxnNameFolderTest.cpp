/*
 * Adds and changes name folders and checks what follows from it: type and class, the number that
 * tells namesakes apart, the class of the addresses and the events. An update starts from a folder
 * that was read before, because its eid carries the version. Whether a clash of names is refused
 * or settled by renumbering depends on the state of the folder that already has the name, so the
 * tests set up a hidden and a shown one.
 */
#include "TxnNameFolder.h"

#include "AppFolderTypes.h"
#include "BtrTableAddress.h"
#include "QoExceptions.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace TxnTest;

class TxnNameFolderTest : public TCheckedTxnFixture {
protected:
    std::unique_ptr<TTxnDataFolder> AddName(const std::u16string& first, const std::u16string& last, bool bulk = false,
                                            bool unique = false, TAppNameState state = nsShown) {
        TTxnNameFolderAdd add;
        add.ParentEid = FolderEid(ftNameRoot);
        add.Bulk = bulk;
        add.First = first;
        add.Last = last;
        add.UniqueName = unique;
        add.NameState = state;
        Run(add);
        return std::move(add.Folder);
    }
    // Passes the folder's own state along, so a rename does not alter it by accident. The result
    // is the folder after the update, whose eid fits the next one.
    std::unique_ptr<TTxnDataFolder> Rename(const TTxnDataFolder& folder, const std::u16string& first,
                                           const std::u16string& last, TAppFolderType type = ftCorrespondent) {
        TTxnNameFolderUpdate update;
        update.FolderEid = folder.FolderEid;
        update.FolderType = type;
        update.NameState = folder.NameState;
        update.First = first;
        update.Last = last;
        Run(update);
        return std::move(update.Folder);
    }
};

TEST_F(TxnNameFolderTest, AddsCorrespondentsAndBulkFolders) {
    ClearSeen();
    auto smith = AddName(u"John", u"Smith");
    EXPECT_EQ(smith->FolderType, ftCorrespondent);
    EXPECT_EQ(smith->NameClass, ncCorrespondent);
    EXPECT_EQ(FolderSeen, (std::vector<std::pair<uint8_t, int32_t>>{{QoEventFolderAdded, smith->FolderEid.Key1}}));
    // The Bulk flag alone decides both the type and the class of the new folder.
    auto list = AddName(u"", u"Newsletter", true);
    EXPECT_EQ(list->FolderType, ftBulkMail);
    EXPECT_EQ(list->NameClass, ncBulkMail);
    EXPECT_THROW(AddName(u"John", u"Smith"), EQoErrorDuplicateFolderName);
    // With UniqueName set, the namesake is accepted and told apart by NameNumber 1, while both
    // names stay as given.
    auto second = AddName(u"John", u"Smith", false, true);
    EXPECT_EQ(Folder(second->FolderEid.Key1).NameNumber, 1);
}

TEST_F(TxnNameFolderTest, RenamesPastAHiddenNamesakeOnly) {
    auto smith = AddName(u"John", u"Smith");
    // The tentative state makes this folder the hidden namesake, which has to give way in the
    // rename below.
    auto hidden = AddName(u"Ann", u"Jones", false, false, nsTentative);
    // An empty folder that the user never changed would go at its next rewrite.
    File(hidden->FolderEid.Key1, PutMessage(u"m", 45000));
    auto shown = AddName(u"Bob", u"Brown");
    File(shown->FolderEid.Key1, PutMessage(u"m", 45000));
    // The renamed folder takes over the name with number 0, and the hidden Ann Jones is the one
    // that moves, to number 1.
    auto renamed = Rename(*smith, u"Ann", u"Jones");
    ASSERT_NE(dynamic_cast<TTxnDataFolderDetail*>(renamed.get()), nullptr);
    EXPECT_EQ(Folder(smith->FolderEid.Key1).Last, u"Jones");
    EXPECT_EQ(Folder(smith->FolderEid.Key1).NameNumber, 0);
    // The hidden one takes the number after the renamed folder's old one.
    EXPECT_EQ(Folder(hidden->FolderEid.Key1).NameNumber, 1);
    // Bob Brown is shown, so the rename is refused and his number stays 0. It starts from renamed,
    // because the eid in smith is out of date and would be refused for that reason instead.
    EXPECT_THROW(Rename(*renamed, u"Bob", u"Brown"), EQoErrorDuplicateFolderName);
    EXPECT_EQ(Folder(shown->FolderEid.Key1).NameNumber, 0);
    // Unchanged values write nothing and keep the version.
    auto same = Rename(*renamed, u"Ann", u"Jones");
    EXPECT_EQ(same->FolderEid.Version, renamed->FolderEid.Version);

    TTxnNameFolderUpdate notName;
    // The current version is passed in, so the refusal can only be due to the folder's type.
    notName.FolderEid = FolderEid(ftToday, Folder(ftToday).Version);
    notName.FolderType = ftCorrespondent;
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(notName); }), "This operation can only be performed on name folders.");
}

TEST_F(TxnNameFolderTest, TypeChangeReclassesTheAddresses) {
    uint32_t folderId = 0;
    // Returns the address id and stores the folder's id through the pointer; the test needs both
    // to compare the two records.
    uint32_t address = PutName(u"John", u"Smith", "john@example.com", &folderId);
    TDbDataFolder stored = Folder(folderId);
    TTxnDataFolder folder;
    // Builds the folder as a client would have read it, so that the eid carries the stored
    // version.
    folder.SetFrom(stored, Catalog, ConfiguredFolderNameFormat());
    ClearSeen();
    TTxnNameFolderUpdate update;
    update.FolderEid = folder.FolderEid;
    update.FolderType = ftBulkMail;
    // The update writes the whole name, so the old values are given again and the type and Hot
    // remain the only changes.
    update.First = u"John";
    update.Last = u"Smith";
    update.Hot = 1;
    Run(update);
    EXPECT_EQ(Folder(folderId).NameClass, ncBulkMail);
    TDbDataAddress record;
    Server([&](TDbTables& tables) {
        record.AddressId = address;
        TDbTable* addresses = tables.Table(DbTableAddress);
        addresses->Read(record, KeyAddressId, BtrLockNone, BtrGetEqual);
        addresses->CheckStatus();
    });
    // The update named only the folder, yet the class stored in its address record has to follow
    // the new type.
    EXPECT_EQ(record.AddressClass, 4);
    // Only the last event is compared, so the test fixes that the hot event comes at the end and
    // leaves open what precedes it.
    EXPECT_EQ(FolderSeen.back(), (std::pair<uint8_t, int32_t>{QoEventFolderHot, int32_t(folderId)}));
}

}  // namespace
