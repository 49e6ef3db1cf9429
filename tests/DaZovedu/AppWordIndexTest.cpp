#include "AppWordIndex.h"
#include "AppWordQueue.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableWordIndex.h"
#include "BtrTableWordQueue.h"
#include "SeIndexEngine.h"
#include "SeUpdateList.h"
#include "SeWordList.h"
#include "SrvConfiguration.h"
#include "WordIndexSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace WordIndexTest;

class AppWordIndexTest : public TWordIndexFixture {
protected:
    void SetUp() override {
        TWordIndexFixture::SetUp();
        if (HasFatalFailure()) return;
        // Beside the catalog: its open database holds a lock on the catalog folder.
        Configuration = std::make_unique<TSrvConfiguration>(TestSupport::MakeTempDir("config"));
        Services.Configuration = Configuration.get();
        Session->Services = &Services;
        Tables.Bind(Session.get());
        Engine = std::make_unique<TSeIndexEngine>(*Session, Tables);
        Engine->SetProgressCallback([this](int value) { Progress.push_back(value); });
    }
    void TearDown() override {
        Engine.reset();
        TWordIndexFixture::TearDown();
    }

    void Queue(int32_t indexId, const char* text, int mark = TSeWordList::MarkAdd) {
        TSeWordList words(97, 100);
        words.AddText(text, "", mark);
        TAppWordQueue::Enqueue(Tables, indexId, &words, 0);
    }
    void QueueFromDetail(int32_t indexId, uint32_t messageId) { TAppWordQueue::Enqueue(Tables, indexId, nullptr, messageId); }

    void PutDetail(uint32_t messageId, const char* text) {
        TSeWordList words(97, 100);
        words.AddText(text, "", TSeWordList::MarkAdd);
        words.Normalise();
        TDbDataDetail detail;
        detail.MessageId = messageId;
        detail.WordStream = &words.Text();
        TDbTable* details = Tables.Table(DbTableDetail);
        details->Insert(detail, KeyDetailMessage);
        details->CheckStatus();
    }

    TSet Postings(std::u16string_view word) { return WordIndexTest::Postings(Tables, word); }
    bool Indexed(std::u16string_view word) { return WordIndexTest::Indexed(Tables, word); }

    std::vector<int32_t> QueuedIds() {
        std::vector<int32_t> ids;
        TDbDataWordQueue entry;
        for (bool found = TAppWordQueue::ReadEntry(Tables, entry, true, 0, BtrGetFirst, KeyWordQueue); found;
             found = TAppWordQueue::ReadEntry(Tables, entry, true, 0, BtrGetNext, KeyWordQueue))
            ids.push_back(entry.IndexId);
        return ids;
    }

    void RunNow() { Engine->RunNow(*Session, Tables); }

    // Applies changes of one word directly, as a batch would.
    void Apply(std::u16string_view word, const std::vector<int32_t>& changes, uint32_t highest) {
        TSeUpdateList updates(100, 1000);
        for (int32_t change : changes)
            updates.AddWord(word.data(), static_cast<int>(word.size()), change < 0 ? 1 : 2, change < 0 ? -change : change);
        std::vector<uint8_t> buffer(1024);
        Session->BeginTransaction();
        for (TJubFastDictionaryNode* node : updates.SortedWords()) TAppWordIndex::UpdateWord(Tables, *node, buffer, highest);
        Session->CommitTransaction();
    }

    // The bitmap bytes the word record keeps room for.
    uint32_t StoredArea(std::u16string_view word) {
        auto* table = static_cast<TBtrTableWordIndex*>(Tables.Table(DbTableWordIndex));
        TDbDataWordIndex record;
        record.Word = word;
        table->Read(record, KeyWordIndex, 0, BtrGetEqual);
        table->CheckStatus();
        std::vector<uint8_t> bytes(20000);
        uint32_t count = 0;
        table->ReadVariable(bytes.data(), 0, count, static_cast<uint32_t>(bytes.size()));
        table->CheckStatus();
        return count - 2u * record.TailLength;
    }

    std::unique_ptr<TSrvConfiguration> Configuration;
    TDbServices Services;
    TDbTables Tables;
    std::unique_ptr<TSeIndexEngine> Engine;
    std::vector<int> Progress;
};

TEST_F(AppWordIndexTest, AppliesQueuedWordsInOrderAndEmptiesTheQueue) {
    Queue(1, "alpha beta");
    Queue(2, "Beta gamma");
    Queue(1, "beta", TSeWordList::MarkRemove);
    Queue(3, "beta");
    RunNow();
    EXPECT_EQ(Postings(u"alpha"), TSet{1});
    EXPECT_EQ(Postings(u"beta"), (TSet{2, 3}));
    EXPECT_EQ(Postings(u"gamma"), TSet{2});
    EXPECT_TRUE(QueuedIds().empty());
    ASSERT_FALSE(Progress.empty());
    EXPECT_EQ(Progress.back(), 0);

    // A word whose last message goes loses its record; a removal and a new addition of the same
    // message in one batch leave the later change standing.
    Queue(1, "alpha", TSeWordList::MarkRemove);
    Queue(2, "gamma", TSeWordList::MarkRemove);
    Queue(2, "gamma");
    RunNow();
    EXPECT_FALSE(Indexed(u"alpha"));
    EXPECT_EQ(Postings(u"gamma"), TSet{2});
    EXPECT_EQ(Postings(u"beta"), (TSet{2, 3}));
}

TEST_F(AppWordIndexTest, EntriesNamingADetailTakeItsWordsUnlessItIsHeld) {
    PutDetail(50, "delta epsilon");
    PutDetail(52, "zeta");
    QueueFromDetail(9, 50);
    QueueFromDetail(10, 51);  // no such detail: the entry is dropped
    QueueFromDetail(11, 52);
    Queue(12, "delta");

    // Another session holds detail 52.
    TBtrSession other(Database.get(), 2, 0, "Other");
    TDbTable* details = other.GetTable(DbTableDetail);
    other.BeginTransaction();
    TDbDataDetail held;
    held.MessageId = 52;
    details->Read(held, KeyDetailMessage, BtrLockNoRetry, BtrGetEqual);
    ASSERT_EQ(details->Status, 0);

    RunNow();
    EXPECT_EQ(Postings(u"delta"), (TSet{9, 12}));
    EXPECT_EQ(Postings(u"epsilon"), TSet{9});
    EXPECT_FALSE(Indexed(u"zeta"));
    EXPECT_EQ(QueuedIds(), std::vector<int32_t>{11});

    other.CommitTransaction();
    RunNow();
    EXPECT_EQ(Postings(u"zeta"), TSet{11});
    EXPECT_TRUE(QueuedIds().empty());
}

TEST_F(AppWordIndexTest, BatchesGrowPastTheirSizeOnlyWithPlentyOfMemory) {
    Configuration->IndexBatchSize->SetAsInteger(10);
    Configuration->Save();
    ASSERT_EQ(Configuration->IndexBatchSize->GetAsInteger(), 10);
    for (bool plenty : {false, true}) {
        SCOPED_TRACE(plenty);
        Engine->SetFreeMemoryProbe([plenty] { return plenty ? uint64_t{1} << 30 : uint64_t{1000}; });
        for (int32_t id = 1; id <= 25; ++id) Queue(id, plenty ? "many" : "few");
        Progress.clear();
        RunNow();
        // Each batch reports every entry, its one word and every deletion.
        long steps = std::count(Progress.begin(), Progress.end(), 1);
        EXPECT_EQ(steps - 2 * 25, plenty ? 1 : 3);
        EXPECT_EQ(Postings(plenty ? u"many" : u"few").size(), 25u);
        EXPECT_TRUE(QueuedIds().empty());
    }
}

TEST_F(AppWordIndexTest, WordRecordsFollowTheirPostingsThroughEverySize) {
    // A long word keeps its tail ahead of the bitmap bytes.
    for (std::u16string word : {std::u16string(u"x"), std::u16string(u"internationalisation")}) {
        SCOPED_TRACE(testing::PrintToString(word));
        TSet model;
        auto step = [&](const std::vector<int32_t>& changes, uint32_t highest) {
            Apply(word, changes, highest);
            for (int32_t c : changes) {
                if (c > 0) model.insert(static_cast<uint32_t>(c));
                else model.erase(static_cast<uint32_t>(-c));
            }
            EXPECT_EQ(Postings(word), model);
        };
        step({5}, 5);
        step({7}, 7);  // still in the header alone
        std::vector<int32_t> many;
        for (int32_t i = 8; i <= 300; ++i) many.push_back(i * 3);
        step(many, 900);  // grows into the bytes behind the header
        std::vector<int32_t> fewer;
        for (int32_t i = 100; i <= 300; ++i) fewer.push_back(-i * 3);
        step(fewer, 900);
        step({-5, -7, 10000, -10000, 10000}, 10000);
        std::vector<int32_t> all;
        for (uint32_t m : model) all.push_back(-static_cast<int32_t>(m));
        step(all, 10000);
        EXPECT_FALSE(Indexed(word));
    }
}

TEST_F(AppWordIndexTest, BitmapBytesArePaddedToSizeClasses) {
    struct Case {
        int32_t stored;
        uint32_t size;
    } cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 32}, {63, 64}, {127, 128}, {128, 256}, {130, 256},
                 {255, 256}, {256, 512}, {511, 512}, {512, 1024}, {1500, 1536}};
    for (const Case& c : cases) EXPECT_EQ(TAppWordIndex::StorageSize(c.stored), c.size) << c.stored;

    // Bytes that never repeat are stored raw: 130 of them take 256 bytes, 512 take 1024.
    for (auto [bytes, area] : {std::pair{130u, 256u}, std::pair{512u, 1024u}}) {
        std::u16string word = u"raw" + std::u16string(1, char16_t(u'a' + bytes % 26));
        std::vector<int32_t> ids;
        for (uint32_t b = 1; b <= bytes; ++b)
            for (int bit = 0; bit < 8; ++bit)
                if ((b % 250 + 1) >> bit & 1) ids.push_back(static_cast<int32_t>(b * 8 + bit));
        Apply(word, ids, (bytes + 1) * 8);
        EXPECT_EQ(StoredArea(word), area) << bytes;
        EXPECT_EQ(Postings(word).size(), ids.size());
    }
}

}  // namespace
