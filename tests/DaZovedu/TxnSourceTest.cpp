/*
 * Checks the transactions that read and add mail sources and change a source's store entry id.
 * Some sources are put straight into the source table, others come in through the add transaction,
 * and the read transactions then show what the catalog holds. The update takes the eid of a source
 * read just before, because that eid carries the version that is compared.
 */
#include "TxnSource.h"

#include "AppFolderTypes.h"
#include "BtrTableSource.h"
#include "QoExceptions.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace TxnTest;

class TxnSourceTest : public TCheckedTxnFixture {
protected:
    // The lambda holds the record by reference, so the number returned is the one the record
    // carries after the insert.
    uint32_t PutSource(const std::string& name) {
        TDbDataSource source;
        source.Name = name;
        source.StoreIdentity = name;
        source.StoreEntryId = "store-" + name;
        source.StoreKey[0] = static_cast<uint8_t>(name[0]);
        source.RootFolderId = 1001;
        Server([&](TDbTables& tables) {
            TDbTable* sources = tables.Table(DbTableSource);
            sources->Insert(source, KeySourceNumber);
            sources->CheckStatus();
        });
        return source.SourceNumber;
    }
    TrQoEid SourceEid(uint32_t number) {
        TrQoEid eid;
        MakeEid(eidSource, 0, Catalog, eid, {0, 0, static_cast<int32_t>(number)});
        return eid;
    }
};

TEST_F(TxnSourceTest, ReadsOneOrAllSources) {
    uint32_t first = PutSource("Alpha");
    uint32_t second = PutSource("Beta");
    TTxnSourceReadAll all;
    Run(all);
    ASSERT_EQ(all.Sources.size(), 2u);
    EXPECT_EQ(all.Sources[0]->SourceEid.Key3, int32_t(first));
    EXPECT_EQ(all.Sources[1]->Name, "Beta");

    TTxnSourceRead read;
    read.SourceEid = SourceEid(second);
    Run(read);
    ASSERT_TRUE(read.Source);
    EXPECT_EQ(read.Source->StoreEntryId, "store-Beta");
    EXPECT_EQ(read.Source->RootFolderEid.Key1, 1001);

    // The same read object still holds Beta from the run before, so the empty Source shows that a
    // failed read drops the old result.
    read.SourceEid = SourceEid(99);
    EXPECT_THROW(Run(read), EQoError);
    EXPECT_FALSE(read.Source);
    read.SourceEid = SourceEid(first);
    // The number is a stored one; the wrong kind alone must get the eid refused.
    read.SourceEid.Kind = eidFolder;
    EXPECT_THROW(Run(read), EQoError);
}

TEST_F(TxnSourceTest, AddsASourceOncePerStore) {
    TTxnSourceAdd add;
    add.Source = std::make_unique<TTxnDataSource>();
    add.Source->Name = "Mail";
    add.Source->StoreIdentity = "Personal Folders";
    add.Source->StoreEntryId = "STORE-1";
    add.Source->OpenFlag = 1;
    Run(add);
    EXPECT_GT(add.Source->SourceEid.Key3, 0);
    EXPECT_EQ(add.Source->SourceEid.Kind, eidSource);
    TTxnSourceRead read;
    read.SourceEid = add.Source->SourceEid;
    Run(read);
    EXPECT_EQ(read.Source->StoreIdentity, "Personal Folders");
    EXPECT_EQ(read.Source->OpenFlag, 1);

    TTxnSourceAdd again;
    again.Source = std::make_unique<TTxnDataSource>();
    // Differs from the stored identity just in letter case and outer spaces, and neither makes it
    // another store.
    again.Source->StoreIdentity = " personal folders ";
    EXPECT_THROW(Run(again), EQoError);
    TTxnSourceReadAll all;
    Run(all);
    EXPECT_EQ(all.Sources.size(), 1u);
}

TEST_F(TxnSourceTest, NewStoreEntryIdReachesEveryFolderOfTheStoreOnly) {
    uint32_t number = PutSource("Alpha");
    uint32_t mine = AddFolder(ftMyFoldersRoot, u"Alpha top");
    uint32_t inner = AddFolder(mine, u"Alpha inner");
    uint32_t other = AddFolder(ftMyFoldersRoot, u"Other store");
    // Two levels of folders carry the store's id, so the update has to reach the inner one as well
    // as the top.
    for (uint32_t id : {mine, inner}) Update(id, [](TDbDataFolder& f) { f.StoreId = "store-Alpha"; });
    Update(other, [](TDbDataFolder& f) { f.StoreId = "store-Beta"; });

    TTxnSourceRead read;
    read.SourceEid = SourceEid(number);
    Run(read);
    TTxnSourceUpdateEntryId update;
    update.SourceEid = read.Source->SourceEid;
    update.StoreEntryId = "store-Alpha-moved";
    Run(update);
    EXPECT_EQ(Folder(mine).StoreId, "store-Alpha-moved");
    EXPECT_EQ(Folder(inner).StoreId, "store-Alpha-moved");
    EXPECT_EQ(Folder(other).StoreId, "store-Beta");
    // Renews the eid in read; the one in update stays that of the first version.
    Run(read);
    EXPECT_EQ(read.Source->StoreEntryId, "store-Alpha-moved");
    // The version read before the change is stale now.
    EXPECT_THROW(Run(update), EQoErrorRecordHasBeenChanged);
}

}  // namespace
