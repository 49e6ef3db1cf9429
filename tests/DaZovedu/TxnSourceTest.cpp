#include "TxnSource.h"

#include "BtrTableSource.h"
#include "QoExceptions.h"

#include "TxnTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace TxnTest;

class TxnSourceTest : public TTxnFixture {
protected:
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

    read.SourceEid = SourceEid(99);
    EXPECT_THROW(Run(read), EQoError);
    EXPECT_FALSE(read.Source);
    read.SourceEid = SourceEid(first);
    read.SourceEid.Kind = eidFolder;
    EXPECT_THROW(Run(read), EQoError);
}

}  // namespace
