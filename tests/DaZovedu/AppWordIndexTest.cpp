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

#include "BtrTableIndexXref.h"
#include "JubGlobal.h"
#include "QoExceptions.h"
#include "RtlFiles.h"
#include "RtlFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
        Engine->SetProgressCallback([this](int value, std::atomic<bool>&) { Progress.push_back(value); });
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
    void QueueFromDetail(int32_t indexId, uint32_t messageId) {
        TAppWordQueue::Enqueue(Tables, indexId, nullptr, messageId);
    }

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
        for (bool found =
                 TAppWordQueue::ReadEntry(Tables, entry, MissingAllowed, BtrLockNone, BtrGetFirst, KeyWordQueue);
             found;
             found = TAppWordQueue::ReadEntry(Tables, entry, MissingAllowed, BtrLockNone, BtrGetNext, KeyWordQueue))
            ids.push_back(entry.IndexId);
        return ids;
    }

    void RunNow() { Engine->RunNow(*Session, Tables); }

    // Applies changes of one word directly, as a batch would.
    void Apply(std::u16string_view word, const std::vector<int32_t>& changes, uint32_t highest) {
        TSeUpdateList updates(100, 1000);
        for (int32_t change : changes)
            updates.AddWord(word.data(), static_cast<int>(word.size()),
                            change < 0 ? TSeWordList::MarkRemove : TSeWordList::MarkAdd, change < 0 ? -change : change);
        std::vector<uint8_t> buffer(1024);
        Session->BeginTransaction();
        for (TJubFastDictionaryNode* node : updates.SortedWords())
            TAppWordIndex::UpdateWord(Tables, *node, buffer, highest);
        Session->CommitTransaction();
    }

    // The bitmap bytes the word record keeps room for.
    uint32_t StoredArea(std::u16string_view word) {
        auto* table = static_cast<TBtrTableWordIndex*>(Tables.Table(DbTableWordIndex));
        TDbDataWordIndex record;
        record.Word = word;
        table->Read(record, KeyWordIndex, BtrLockNone, BtrGetEqual);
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

TEST_F(AppWordIndexTest, BatchesAreBoundedByTheMemoryOfTheirWordChanges) {
    Configuration->IndexBatchSize->SetAsInteger(10);
    Configuration->Save();
    // Two words per entry.
    struct Case {
        const char* name;
        uint64_t free;
        int32_t bound;
        long batches;
    } cases[] = {
        {"of short", 1000, 1 << 24, 3},
        {"of plenty", uint64_t{1} << 30, 1 << 24, 1},
        // A batch of one entry each, whose words wait in runs spilled out of memory: written once.
        {"of tiny", uint64_t{1} << 30, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration->IndexBatchMemory->SetAsInteger(c.bound);
        Configuration->Save();
        Engine->SetFreeMemoryProbe([free = c.free] { return free; });
        for (int32_t id = 1; id <= 25; ++id) Queue(id, c.name);
        Progress.clear();
        RunNow();
        // Each batch reports every entry, each of its words and every deletion.
        long steps = std::count(Progress.begin(), Progress.end(), 1);
        EXPECT_EQ((steps - 2 * 25) / 2, c.batches);
        EXPECT_EQ(Postings(u"of").size(), 25u);
        EXPECT_TRUE(QueuedIds().empty());
        for (int32_t id = 1; id <= 25; ++id) Queue(id, c.name, TSeWordList::MarkRemove);
        RunNow();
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
    } cases[] = {{0, 0},     {1, 16},    {15, 16},   {16, 32},   {63, 64},    {127, 128},  {128, 256},
                 {130, 256}, {255, 256}, {256, 512}, {511, 512}, {512, 1024}, {1500, 1536}};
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

// Steps of a drain as the progress callback sees them: every entry read, every word written,
// every deletion, each before it is done.
class AppWordIndexStepTest : public AppWordIndexTest {
protected:
    // Past one transaction's records, so that word writes and deletions each commit midway.
    static constexpr int Entries = TAppWordIndex::RecordsPerTransaction + 25;

    void SetUp() override {
        AppWordIndexTest::SetUp();
        if (HasFatalFailure()) return;
        Other = std::make_unique<TBtrSession>(Database.get(), 2, 0, "Other");
        OtherTables.Bind(Other.get());
        // One word per entry, so that entries, words and deletions are as many steps each.
        for (int32_t id = 1; id <= Entries; ++id) Queue(id, WordOf(id).c_str());
    }
    void TearDown() override {
        Other.reset();
        AppWordIndexTest::TearDown();
    }
    static std::string WordOf(int32_t id) { return "w" + std::string(1, char('a' + id / 10)) + char('a' + id % 10); }

    // Calls Observe(phase, n) at each step: phase 0 entries, 1 words, 2 deletions; n from 1.
    void OnStep(std::function<void(int, int)> Observe) {
        Steps = 0;
        Engine->SetProgressCallback([this, Observe](int value, std::atomic<bool>&) {
            if (value != 1) return;
            int step = Steps++;
            Observe(step / Entries, step % Entries + 1);
        });
    }
    // The queue entries that the engine's session holds locked, seen by the other session.
    int LockedEntries() {
        int locked = 0;
        TDbTable* queue = OtherTables.Table(DbTableWordQueue);
        for (uint32_t queueId = 1; queueId <= Entries; ++queueId) {
            Other->BeginTransaction();
            TDbDataWordQueue entry;
            entry.QueueId = queueId;
            queue->Read(entry, KeyWordQueue, BtrLockNoRetry, BtrGetEqual);
            if (queue->StatusCategory() == DbStatusRecordLocked) ++locked;
            Other->AbortTransaction();
        }
        return locked;
    }
    int CommittedWords() {
        int count = 0;
        for (int32_t id = 1; id <= Entries; ++id)
            count += WordIndexTest::Indexed(OtherTables, Rtl::Utf8ToUtf16(WordOf(id))) ? 1 : 0;
        return count;
    }
    int CommittedEntries() {
        int count = 0;
        TDbTable* queue = OtherTables.Table(DbTableWordQueue);
        TDbDataWordQueue entry;
        for (queue->ReadNoLock(entry, KeyWordQueue, BtrGetFirst); !queue->EndOrCheck();
             queue->ReadNoLock(entry, KeyWordQueue, BtrGetNext))
            ++count;
        return count;
    }

    std::unique_ptr<TBtrSession> Other;
    TDbTables OtherTables;
    int Steps = 0;
};

TEST_F(AppWordIndexStepTest, CommitsAtTheirPoints) {
    std::vector<std::string> wrong;
    OnStep([&](int phase, int n) {
        int expected, seen;
        if (phase == 0) {
            // A new transaction before handling every 9th entry, which was read in the one
            // before: the entries read since hold their locks.
            expected = n < 9 ? n : n % 9;
            seen = LockedEntries();
        } else if (phase == 1) {
            // Each word writes a small record: a commit when a transaction's records are full.
            expected = (n - 1) / TAppWordIndex::RecordsPerTransaction * TAppWordIndex::RecordsPerTransaction;
            seen = CommittedWords();
        } else {
            expected = Entries - (n - 1) / TAppWordIndex::RecordsPerTransaction * TAppWordIndex::RecordsPerTransaction;
            seen = CommittedEntries();
        }
        if (seen != expected) wrong.push_back(Rtl::Format("phase %d step %d: %d, not %d", {phase, n, seen, expected}));
    });
    RunNow();
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
    EXPECT_EQ(CommittedWords(), Entries);
    EXPECT_EQ(CommittedEntries(), 0);
}

// Large bitmaps fill a transaction by their bytes long before its records: words whose stored
// bytes do not repeat (kept raw) and that a queued message joins commit a few at a time.
TEST_F(AppWordIndexTest, WordWritesCommitByTheBytesTheyWrite) {
    const std::vector<std::u16string> words = {u"bigalpha", u"bigbeta", u"biggamma", u"bigdelta", u"bigepsilon"};
    constexpr uint32_t kBytes = 100000;
    std::vector<int32_t> members;
    for (uint32_t byte = 1; byte < kBytes; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if (((byte * 7 + 1) & 0xFF) & (1u << bit)) members.push_back(static_cast<int32_t>(byte * 8 + bit));
    for (const std::u16string& word : words) Apply(word, members, 8 * kBytes);
    TSeWordList joining(97, 100);
    for (const std::u16string& word : words) joining.AddWideText(word, TSeWordList::MarkAdd);
    TAppWordQueue::Enqueue(Tables, 1, &joining, 0);

    TBtrSession other(Database.get(), 2, 0, "Other");
    TDbTables otherTables(&other);
    auto committed = [&] {
        int count = 0;
        for (const std::u16string& word : words) {
            TSeBitmap bitmap(8 * kBytes);
            count += TAppWordIndex::ReadBitmap(otherTables, word, bitmap) && bitmap.Contains(1) ? 1 : 0;
        }
        return count;
    };
    std::vector<int> seen;
    Engine->SetProgressCallback([&](int value, std::atomic<bool>&) {
        if (value == 1) seen.push_back(committed());
    });
    RunNow();

    TDbDataWordIndex record;
    record.Word = words[0];
    Tables.Table(DbTableWordIndex)->Read(record, KeyWordIndex, BtrLockNone, BtrGetEqual);
    ASSERT_EQ(Tables.Table(DbTableWordIndex)->Status, 0);
    ASSERT_GT(record.Header.StoredLength, int32_t{kBytes} - 2);  // raw
    const uint32_t perWord = TBtrTableWordIndex::HeaderLength + TAppWordIndex::StorageSize(record.Header.StoredLength);
    const int wordsPerCommit = static_cast<int>((TAppWordIndex::BytesPerTransaction + perWord - 1) / perWord);
    ASSERT_LT(wordsPerCommit, static_cast<int>(words.size()));
    // The entry, then each word before it is written, then the deletion.
    ASSERT_EQ(seen.size(), words.size() + 2);
    for (size_t n = 0; n < words.size(); ++n)
        EXPECT_EQ(seen[n + 1], static_cast<int>(n) / wordsPerCommit * wordsPerCommit) << "before word " << n + 1;
    EXPECT_EQ(committed(), static_cast<int>(words.size()));
}

TEST_F(AppWordIndexStepTest, ABatchFailingMidwayLeavesItsEntriesQueued) {
    struct Case {
        int phase, step;
        int queuedAfter;
    } cases[] = {{0, 5, Entries},
                 {1, TAppWordIndex::RecordsPerTransaction + 5, Entries},
                 {2, TAppWordIndex::RecordsPerTransaction + 3, Entries - TAppWordIndex::RecordsPerTransaction}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Rtl::Format("phase %d step %d", {c.phase, c.step}));
        OnStep([&](int phase, int n) {
            if (phase == c.phase && n == c.step) throw EQoException("failing step");
        });
        EXPECT_THROW(RunNow(), EQoException);
        EXPECT_EQ(CommittedEntries(), c.queuedAfter);
        // The changes apply again in full: setting and clearing a member are the same twice.
        OnStep([](int, int) {});
        RunNow();
        EXPECT_EQ(CommittedWords(), Entries);
        EXPECT_EQ(CommittedEntries(), 0);
        for (int32_t id = 1; id <= Entries; ++id) {
            EXPECT_EQ(Postings(Rtl::Utf8ToUtf16(WordOf(id))), TSet{static_cast<uint32_t>(id)});
            Queue(id, WordOf(id).c_str(), TSeWordList::MarkRemove);
        }
        RunNow();
        EXPECT_EQ(CommittedWords(), 0);
        for (int32_t id = 1; id <= Entries; ++id) Queue(id, WordOf(id).c_str());
    }
}

TEST_F(AppWordIndexStepTest, ALockedQueueEntryEndsTheBatchAndTheThreadComesBack) {
    Other->BeginTransaction();
    TDbDataWordQueue held;
    held.QueueId = 4;
    OtherTables.Table(DbTableWordQueue)->Read(held, KeyWordQueue, BtrLockNoRetry, BtrGetEqual);
    ASSERT_EQ(OtherTables.Table(DbTableWordQueue)->Status, 0);

    RunNow();
    EXPECT_EQ(QueuedIds().size(), size_t{Entries - 3});
    EXPECT_EQ(CommittedWords(), 3);
    // The entries left behind are the thread's, which waits for quiet before its pass.
    EXPECT_TRUE(Engine->Running());

    Other->CommitTransaction();
    RunNow();
    EXPECT_TRUE(QueuedIds().empty());
    EXPECT_EQ(CommittedWords(), Entries);
}

TEST_F(AppWordIndexTest, EntriesWhoseDetailsAreAllHeldAreReadOncePerPass) {
    // Full batches of entries whose details another session holds: none can be applied, and the
    // drain goes on past them rather than reading them again and again.
    Configuration->IndexBatchSize->SetAsInteger(2);
    Configuration->Save();
    Engine->SetFreeMemoryProbe([] { return uint64_t{1000}; });
    TBtrSession other(Database.get(), 2, 0, "Other");
    other.BeginTransaction();
    for (uint32_t messageId = 50; messageId < 55; ++messageId) {
        PutDetail(messageId, "held");
        QueueFromDetail(static_cast<int32_t>(messageId), messageId);
        TDbDataDetail detail;
        detail.MessageId = messageId;
        other.GetTable(DbTableDetail)->Read(detail, KeyDetailMessage, BtrLockNoRetry, BtrGetEqual);
        ASSERT_EQ(other.GetTable(DbTableDetail)->Status, 0);
    }
    Queue(60, "free");
    RunNow();
    EXPECT_EQ(std::count(Progress.begin(), Progress.end(), 1), 5 + 1 + 1 + 1);
    EXPECT_EQ(Postings(u"free"), TSet{60});
    EXPECT_EQ(QueuedIds().size(), 5u);
    other.CommitTransaction();
    RunNow();
    EXPECT_EQ(Postings(u"held").size(), 5u);
    EXPECT_TRUE(QueuedIds().empty());
}

// The words of a batch wait for the batches after it, so that a word common to many batches is
// written once for them rather than once for each; the entries stay queued until every one of
// their words is written.
class AppWordIndexCarryTest : public AppWordIndexTest {
protected:
    static constexpr int32_t Messages = 200;

    void SetUp() override {
        AppWordIndexTest::SetUp();
        if (HasFatalFailure()) return;
        // Batches of a few dozen entries, a fraction of the queue; the words that wait fit the
        // same bound.
        Configuration->IndexBatchMemory->SetAsInteger(40000);
        Configuration->Save();
        QueueAll();
    }
    void QueueAll() {
        Model.clear();
        Entries = 0;
        for (int32_t id = 1; id <= Messages; ++id) {
            Queue(id, ("common u" + std::to_string(id)).c_str());
            Model.insert(static_cast<uint32_t>(id));
            // Later entries take earlier messages out again, and some back in: the order counts.
            if (id % 10 == 0) {
                Queue(id - 5, "common", TSeWordList::MarkRemove);
                Model.erase(static_cast<uint32_t>(id - 5));
                ++Entries;
            }
            if (id % 30 == 0) {
                Queue(id - 5, "common");
                Model.insert(static_cast<uint32_t>(id - 5));
                ++Entries;
            }
        }
        Entries += Messages;
    }
    long WordSteps() const { return std::count(Progress.begin(), Progress.end(), 1) - 2 * Entries; }

    TSet Model;
    long Entries = 0;
};

TEST_F(AppWordIndexCarryTest, ACommonWordIsWrittenOnceForManyBatchesInTheOrderOfItsChanges) {
    // The waiting words fit their memory, or fill it many times over and are spilled in runs.
    for (int32_t bound : {40000, 3000}) {
        SCOPED_TRACE(bound);
        Configuration->IndexBatchMemory->SetAsInteger(bound);
        Configuration->Save();
        // Every message of the model has a change queued: what the first round left does not count.
        if (bound != 40000) QueueAll();
        Progress.clear();
        RunNow();
        EXPECT_EQ(Postings(u"common"), Model);
        EXPECT_TRUE(QueuedIds().empty());
        // Each message's own word once, the common word once.
        EXPECT_EQ(WordSteps(), Messages + 1);
        for (int32_t id : {1, 57, Messages})
            EXPECT_EQ(Postings(u"u" + Rtl::Utf8ToUtf16(std::to_string(id))), TSet{uint32_t(id)});
    }
}

TEST_F(AppWordIndexCarryTest, ADrainFailingWhileItsWordsWaitLeavesEveryEntryQueued) {
    long steps = 0;
    Engine->SetProgressCallback([&](int value, std::atomic<bool>&) {
        // Every entry read, the waiting words written halfway: the first ones are committed.
        if (value == 1 && ++steps == Entries + 150) throw EQoException("failing step");
    });
    EXPECT_THROW(RunNow(), EQoException);
    EXPECT_EQ(static_cast<long>(QueuedIds().size()), Entries);
    EXPECT_TRUE(Indexed(u"common"));
    Engine->SetProgressCallback([](int, std::atomic<bool>&) {});
    RunNow();
    EXPECT_EQ(Postings(u"common"), Model);
    EXPECT_TRUE(QueuedIds().empty());
}

TEST_F(AppWordIndexTest, CorruptWordRecordsAreLoggedAndLeftAsTheyAre) {
    // A header whose last member lies far beyond what its few stored bytes can hold, and a
    // single member above every index number the catalog has handed out.
    TDbDataIndexXref xref;
    xref.IndexId = 100;
    Tables.Table(DbTableIndexXref)->Insert(xref, KeyIndexXrefId);
    ASSERT_EQ(Tables.Table(DbTableIndexXref)->Status, 0);
    struct Case {
        std::u16string word;
        TSeBitmapHeader header;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {u"bad", {5, 8, 2147483640, 4}, {0x84, 0xFF, 0x01, 0x07}},
        {u"far", {1, 2147483647, 2147483647, 0}, {}},
    };
    TDbTable* words = Tables.Table(DbTableWordIndex);
    for (Case& c : cases) {
        TDbDataWordIndex record;
        record.Word = c.word;
        record.Header = c.header;
        words->Insert(record, KeyWordIndex);
        ASSERT_EQ(words->Status, 0);
        if (!c.bytes.empty()) {
            words->AppendVariable(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), KeyWordIndex);
            ASSERT_EQ(words->Status, 0);
        }
    }
    JubGlobalInitialize();
    const std::string log = ExceptionHandler->EffectiveLogName();
    const size_t logBefore = Rtl::FileExists(log) ? Rtl::ReadFileText(log).size() : 0;
    for (int pass = 0; pass < 2; ++pass) {
        Queue(7, "bad far good");
        EXPECT_NO_THROW(RunNow());
        EXPECT_TRUE(QueuedIds().empty());
        EXPECT_EQ(Postings(u"good"), TSet{7});
    }
    for (Case& c : cases) {
        TDbDataWordIndex record;
        record.Word = c.word;
        words->ReadNoLock(record, KeyWordIndex, BtrGetEqual);
        ASSERT_EQ(words->Status, 0);
        EXPECT_EQ(record.Header.BitCount, c.header.BitCount);
        EXPECT_EQ(record.Header.LastBit, c.header.LastBit);
        EXPECT_EQ(record.Header.StoredLength, c.header.StoredLength);
    }
    std::string logged = Rtl::ReadFileText(log).substr(logBefore);
    JubGlobalFinalize();
    EXPECT_NE(logged.find("\"bad\" is corrupt"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"far\" is corrupt"), std::string::npos) << logged;
}

}  // namespace
