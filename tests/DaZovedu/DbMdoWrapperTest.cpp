/*
 * Checks that a TDbMdoWrapper opens one driver per source, serves later messages of that source
 * from it, and opens a new one after the source is removed. The fakes pass traceable values along:
 * the site maps a message number to a source number and entry id, derives the store's ids from the
 * source number, and gives the store entry id to the driver, which compares it with the id in each
 * open request.
 */
#include "DbMdoWrapper.h"
#include "DbTables.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

struct TFakeMessage : TDbMdoMessage {
    std::string EntryId;
};

struct TFakeDriver : TDbMdoDriver {
    std::string Store;
    std::unique_ptr<TDbMdoMessage> OpenMessage(const std::string& storeEntryId, const std::string& entryId) override {
        // A null result stands for an entry the store has lost; it comes before the store id
        // check.
        if (entryId == "gone") return nullptr;
        EXPECT_EQ(storeEntryId, Store);
        auto m = std::make_unique<TFakeMessage>();
        m->EntryId = entryId;
        return m;
    }
};

struct TFakeSite : TDbMdoSite {
    int Opened = 0;
    std::map<int, std::pair<int, std::string>> Summaries;  // message -> (source, entry id)
    TDbMdoSource ReadSource(TDbTables&, int sourceNumber) override {
        TDbMdoSource s;
        s.SourceNumber = sourceNumber;
        s.StoreIdentity = "store-" + std::to_string(sourceNumber);
        s.StoreEntryId = "eid-" + std::to_string(sourceNumber);
        return s;
    }
    bool ReadSummary(TDbTables&, int messageNumber, int& sourceNumber, std::string& entryId) override {
        auto it = Summaries.find(messageNumber);
        if (it == Summaries.end()) return false;
        sourceNumber = it->second.first;
        entryId = it->second.second;
        return true;
    }
    std::unique_ptr<TDbMdoDriver> OpenDriver(const TDbMdoSource& source) override {
        if (source.SourceNumber == 99) throw std::runtime_error("logon failed");
        ++Opened;
        auto d = std::make_unique<TFakeDriver>();
        d->Store = source.StoreEntryId;
        return d;
    }
};

TEST(MdoWrapperTest, OpensOneDriverPerSourceAndReadsMessages) {
    TFakeSite site;
    site.Summaries = {{1, {3, "m1"}}, {2, {3, "m2"}}, {4, {5, "gone"}}};
    TDbMdoWrapper list(site);
    TDbTables tables;
    auto m = list.OpenMessage(tables, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<TFakeMessage*>(m.get())->EntryId, "m1");
    EXPECT_TRUE(list.OpenMessage(tables, 2));
    EXPECT_EQ(site.Opened, 1);
    EXPECT_EQ(list.GetItem(tables, 3)->StoreIdentity, "store-3");
    // A message the store no longer holds, or one without a summary, gives nothing.
    EXPECT_FALSE(list.OpenMessage(tables, 4));
    EXPECT_FALSE(list.OpenMessage(tables, 7));
    EXPECT_EQ(list.Count(), 2u);
    list.RemoveItem(3);
    EXPECT_EQ(list.Count(), 1u);
    list.OpenMessage(tables, 1);
    // Source 3 was opened for message 1 and reused for message 2 and GetItem. Message 4 opened
    // source 5 although its entry was gone, message 7 had no summary to name a source, and the
    // removal made source 3 open again: 1 + 1 + 1 = 3.
    EXPECT_EQ(site.Opened, 3);
}

TEST(MdoWrapperTest, AFailedOpenListsNothing) {
    TFakeSite site;
    TDbMdoWrapper list(site);
    TDbTables tables;
    EXPECT_THROW(list.GetItem(tables, 99), std::runtime_error);
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
