// Concurrent transactions of several clients, record locks, Reset and extended gets.

#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace BtrTest;

namespace {

// Records: id (unsigned 4, unique) at 0, group (unsigned 4, duplicates, modifiable) at 4,
// name (string 8, unique, modifiable) at 8, flag byte at 16, 3 bytes more.
constexpr uint16_t kTxnLength = 20;
const std::vector<TKeyDef> kTxnKeys = {
    {{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}},
    {{4, 4, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES | BTR_KEY_MODIFIABLE}},
    {{8, 8, BTR_TYPE_STRING, BTR_KEY_MODIFIABLE}},
};

std::string Row(uint32_t id, uint32_t group, const std::string& name, uint8_t flag = 0) {
    std::string r = U32(id) + U32(group) + name + std::string(8 - name.size(), ' ');
    r += char(flag);
    r += std::string(3, '\0');
    return r;
}

std::string Name(const std::string& n) { return n + std::string(8 - n.size(), ' '); }

class TransactionTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        Dir = TestSupport::MakeTempDir("txn");
        if (GetParam() == "memory") Backend = std::make_shared<Btr::TBtrMemoryBackend>();
        else Backend = std::make_shared<Btr::TBtrSqliteBackend>();
        Engine = std::make_unique<Btr::TBtrEngine>(Backend);
        A = std::make_unique<TClient>(CallOf(*Engine), 1);
        B = std::make_unique<TClient>(CallOf(*Engine), 2);
        ASSERT_EQ(0, A->SetDirectory(Dir));
        ASSERT_EQ(0, A->Create("T.dat", CreateBuffer(kTxnLength, 0, kTxnKeys)));
        ASSERT_EQ(0, A->Open(PA, "T.dat"));
        ASSERT_EQ(0, B->Open(PB, "T.dat"));
        for (uint32_t i = 1; i <= 5; ++i) {
            std::string r = Row(i, i % 2, "n" + std::to_string(i));
            ASSERT_EQ(0, A->Insert(PA, r));
        }
    }
    std::vector<uint32_t> Ids(TClient& c, TPos& p, int key) {
        std::vector<uint32_t> out;
        for (TGot g = c.Get(p, BTR_OP_GET_FIRST, key); g.Status == 0; g = c.Get(p, BTR_OP_GET_NEXT, key))
            out.push_back(ReadU32(g.Data, 0));
        return out;
    }

    std::string Dir;
    std::shared_ptr<Btr::TBtrBackend> Backend;
    std::unique_ptr<Btr::TBtrEngine> Engine;
    std::unique_ptr<TClient> A, B;
    TPos PA, PB;
};

INSTANTIATE_TEST_SUITE_P(Stores, TransactionTest, ::testing::Values("memory", "sqlite"),
                         [](const auto& info) { return info.param; });

TEST_P(TransactionTest, OthersSeeOnlyCommittedDataAndOwnChangesAreInKeyOrder) {
    ASSERT_EQ(0, A->Begin());
    std::string r = Row(9, 0, "a-new");
    ASSERT_EQ(0, A->Insert(PA, r));
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(2)).Status);
    ASSERT_EQ(0, A->Delete(PA));
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(3)).Status);
    ASSERT_EQ(0, A->UpdateChunk(PA, BTR_CHUNK_RANDOM, 4, U32(0), 1));  // group 1 -> 0, last of the 0s
    // A sees its own changes in every key's order, B sees none of them.
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 4, 5, 9}), Ids(*A, PA, 0));
    EXPECT_EQ((std::vector<uint32_t>{4, 9, 3, 1, 5}), Ids(*A, PA, 1));
    EXPECT_EQ((std::vector<uint32_t>{9, 1, 3, 4, 5}), Ids(*A, PA, 2));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5}), Ids(*B, PB, 0));
    EXPECT_EQ((std::vector<uint32_t>{2, 4, 1, 3, 5}), Ids(*B, PB, 1));
    EXPECT_EQ(BTR_ST_KEY_NOT_FOUND, B->Get(PB, BTR_OP_GET_EQUAL, 0, U32(9)).Status);
    // Next and Previous step through A's view from A's own records.
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(1)).Status);
    EXPECT_EQ(3u, ReadU32(A->Get(PA, BTR_OP_GET_NEXT, 0).Data, 0));
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(9)).Status);
    EXPECT_EQ(5u, ReadU32(A->Get(PA, BTR_OP_GET_PREVIOUS, 0).Data, 0));
    ASSERT_EQ(0, A->End());
    EXPECT_EQ((std::vector<uint32_t>{4, 9, 3, 1, 5}), Ids(*B, PB, 1));
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 4, 5, 9}), Ids(*B, PB, 0));
}

TEST_P(TransactionTest, AbortLeavesNothingBehind) {
    ASSERT_EQ(0, A->Begin());
    std::string r = Row(7, 1, "seven");
    ASSERT_EQ(0, A->Insert(PA, r));
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(1)).Status);
    ASSERT_EQ(0, A->Delete(PA));
    ASSERT_EQ(0, A->Abort());
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5}), Ids(*A, PA, 0));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5}), Ids(*B, PB, 0));
    // The values it held are free again.
    std::string again = Row(7, 1, "seven");
    EXPECT_EQ(0, B->Insert(PB, again));
}

TEST_P(TransactionTest, TransactionStatesAreChecked) {
    EXPECT_EQ(BTR_ST_NO_TRANSACTION, A->End());
    EXPECT_EQ(BTR_ST_NO_TRANSACTION, A->Abort());
    ASSERT_EQ(0, A->Begin());
    EXPECT_EQ(BTR_ST_TRANSACTION_ACTIVE, A->Begin());
    EXPECT_EQ(0, B->Begin());  // another client has a transaction of its own
    EXPECT_EQ(0, A->End());
    EXPECT_EQ(0, B->Abort());
}

TEST_P(TransactionTest, RecordLocksAnswerAtOnceAndFreeOnCommit) {
    ASSERT_EQ(0, A->Begin());
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL + BTR_OP_BIAS_NOWAIT, 0, U32(2)).Status);
    ASSERT_EQ(0, B->Begin());
    // Locked reads, writes and the wait bias all answer 84; plain reads see the committed record.
    EXPECT_EQ(BTR_ST_RECORD_LOCKED, B->Get(PB, BTR_OP_GET_EQUAL + BTR_OP_BIAS_NOWAIT, 0, U32(2)).Status);
    EXPECT_EQ(BTR_ST_RECORD_LOCKED, B->Get(PB, BTR_OP_GET_EQUAL + BTR_OP_BIAS_WAIT, 0, U32(2)).Status);
    uint32_t pos = 0;
    ASSERT_EQ(0, B->Get(PB, BTR_OP_GET_EQUAL, 0, U32(2)).Status);
    ASSERT_EQ(0, B->GetPosition(PB, pos));
    EXPECT_EQ(BTR_ST_RECORD_LOCKED, B->GetDirect(PB, pos, 0, BTR_OP_BIAS_NOWAIT).Status);
    EXPECT_EQ(BTR_ST_RECORD_LOCKED, B->UpdateChunk(PB, BTR_CHUNK_RANDOM, 16, "x"));
    EXPECT_EQ(BTR_ST_RECORD_LOCKED, B->Delete(PB));
    // A failed locked read keeps B's currency.
    ASSERT_EQ(0, B->Get(PB, BTR_OP_GET_EQUAL, 0, U32(1)).Status);
    EXPECT_EQ(BTR_ST_RECORD_LOCKED, B->Get(PB, BTR_OP_GET_NEXT + BTR_OP_BIAS_NOWAIT, 0).Status);
    EXPECT_EQ(2u, ReadU32(B->Get(PB, BTR_OP_GET_NEXT, 0).Data, 0));
    // Outside a transaction B is refused too, and B's own locks do not hinder A.
    ASSERT_EQ(0, B->Abort());
    EXPECT_EQ(BTR_ST_RECORD_LOCKED, B->Get(PB, BTR_OP_GET_EQUAL + BTR_OP_BIAS_NOWAIT, 0, U32(2)).Status);
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(2)).Status);
    ASSERT_EQ(0, A->UpdateChunk(PA, BTR_CHUNK_RANDOM, 16, "A"));
    ASSERT_EQ(0, A->End());
    ASSERT_EQ(0, B->Begin());
    ASSERT_EQ(0, B->Get(PB, BTR_OP_GET_EQUAL + BTR_OP_BIAS_NOWAIT, 0, U32(2)).Status);
    EXPECT_EQ(0, B->UpdateChunk(PB, BTR_CHUNK_RANDOM, 16, "B"));
    ASSERT_EQ(0, B->End());
    EXPECT_EQ('B', A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(2)).Data[16]);
}

TEST_P(TransactionTest, UniqueValuesOfOpenTransactionsAnswer84) {
    ASSERT_EQ(0, A->Begin());
    std::string r = Row(10, 0, "taken");
    ASSERT_EQ(0, A->Insert(PA, r));  // inserted
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(1)).Status);
    ASSERT_EQ(0, A->UpdateChunk(PA, BTR_CHUNK_RANDOM, 8, Name("moved")));  // changed from n1 to moved
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(3)).Status);
    ASSERT_EQ(0, A->Delete(PA));  // deleted: n3 and id 3 are held until A ends

    struct {
        uint32_t Id;
        const char* Name;
        int Status;
    } cases[] = {
        {10, "other", BTR_ST_RECORD_LOCKED},  // id inserted by A
        {11, "taken", BTR_ST_RECORD_LOCKED},  // name inserted by A
        {12, "moved", BTR_ST_RECORD_LOCKED},  // name A changed to
        {13, "n1", BTR_ST_RECORD_LOCKED},     // name A changed from
        {3, "x3", BTR_ST_RECORD_LOCKED},      // id A deleted
        {14, "n4", BTR_ST_DUPLICATE_KEY},     // committed and untouched
        {15, "free", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string row = Row(c.Id, 0, c.Name);
        EXPECT_EQ(c.Status, B->Insert(PB, row));  // outside a transaction
        ASSERT_EQ(0, B->Begin());
        std::string row2 = Row(c.Id + 100, 0, std::string(c.Name) + "2");
        EXPECT_EQ(0, B->Insert(PB, row2));
        ASSERT_EQ(0, B->Abort());
    }
    ASSERT_EQ(0, A->End());
    std::string row = Row(16, 0, "n1");
    EXPECT_EQ(0, B->Insert(PB, row));  // free once A committed
    std::string taken = Row(17, 0, "taken");
    EXPECT_EQ(BTR_ST_DUPLICATE_KEY, B->Insert(PB, taken));
}

TEST_P(TransactionTest, ResetAbortsFreesLocksAndClosesFiles) {
    ASSERT_EQ(0, A->Begin());
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL + BTR_OP_BIAS_NOWAIT, 0, U32(4)).Status);
    std::string r = Row(8, 0, "gone");
    ASSERT_EQ(0, A->Insert(PA, r));
    ASSERT_EQ(0, A->Reset());
    EXPECT_EQ(BTR_ST_FILE_NOT_OPEN, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
    EXPECT_EQ(BTR_ST_NO_TRANSACTION, A->End());
    ASSERT_EQ(0, B->Begin());
    EXPECT_EQ(0, B->Get(PB, BTR_OP_GET_EQUAL + BTR_OP_BIAS_NOWAIT, 0, U32(4)).Status);
    EXPECT_EQ(BTR_ST_KEY_NOT_FOUND, B->Get(PB, BTR_OP_GET_EQUAL, 0, U32(8)).Status);
    ASSERT_EQ(0, B->End());
    // The file closes with its last handle and opens exclusively afterwards.
    ASSERT_EQ(0, B->Close(PB));
    EXPECT_EQ(0, B->Open(PB, "T.dat", BTR_OPEN_EXCLUSIVE));
    EXPECT_EQ(BTR_ST_FILE_LOCKED, A->Open(PA, "T.dat"));
}

TEST_P(TransactionTest, CommitsSpanFiles) {
    ASSERT_EQ(0, A->Create("U.dat", CreateBuffer(kTxnLength, 0, kTxnKeys)));
    TPos PA2, PB2;
    ASSERT_EQ(0, A->Open(PA2, "U.dat"));
    ASSERT_EQ(0, B->Open(PB2, "U.dat"));
    ASSERT_EQ(0, A->Begin());
    std::string r1 = Row(20, 0, "first"), r2 = Row(20, 0, "second");
    ASSERT_EQ(0, A->Insert(PA, r1));
    ASSERT_EQ(0, A->Insert(PA2, r2));
    EXPECT_EQ(BTR_ST_KEY_NOT_FOUND, B->Get(PB2, BTR_OP_GET_EQUAL, 0, U32(20)).Status);
    ASSERT_EQ(0, A->End());
    EXPECT_EQ(0, B->Get(PB, BTR_OP_GET_EQUAL, 0, U32(20)).Status);
    EXPECT_EQ(0, B->Get(PB2, BTR_OP_GET_EQUAL, 0, U32(20)).Status);
}

// ---- extended gets

class ExtendedTest : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        // Ids 6..40: group = id % 4, flag = id % 3.
        for (uint32_t i = 6; i <= 40; ++i) {
            std::string r = Row(i, i % 4, "m" + std::to_string(i), uint8_t(i % 3));
            ASSERT_EQ(0, A->Insert(PA, r));
        }
    }
    // A scan of ids with the given terms, extracting id and flag.
    TGot Scan(bool forward, int key, bool includeCurrent, uint16_t reject, const std::vector<TTerm>& terms,
              uint16_t records = 100, uint16_t capacity = 4000) {
        return A->Extended(PA, forward, key, Descriptor(includeCurrent, reject, terms, records, {{4, 0}, {1, 16}}),
                           capacity);
    }
    static std::vector<uint32_t> IdsOf(const TGot& g) {
        std::vector<uint32_t> out;
        for (auto& [pos, bytes] : ExtendedRecords(g.Data)) out.push_back(ReadU32(bytes, 0));
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Stores, ExtendedTest, ::testing::Values("memory", "sqlite"),
                         [](const auto& info) { return info.param; });

TEST_P(ExtendedTest, EachComparisonFiltersTheRecords) {
    struct {
        uint8_t Comparison;
        uint32_t Value;
        std::vector<uint32_t> Ids;
        int Status;
    } cases[] = {
        {BTR_CMP_EQ, 37, {37}, BTR_ST_REJECT_COUNT_REACHED},  // on the key's leading segment: ends after 37
        {BTR_CMP_GT, 37, {38, 39, 40}, BTR_ST_END_OF_FILE},  {BTR_CMP_LT, 3, {1, 2}, BTR_ST_END_OF_FILE},
        {BTR_CMP_GE, 39, {39, 40}, BTR_ST_END_OF_FILE},      {BTR_CMP_LE, 2, {1, 2}, BTR_ST_END_OF_FILE},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.Comparison));
        ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
        TGot g =
            Scan(true, 0, true, 0, {{BTR_TYPE_UNSIGNED_BINARY, 4, 0, c.Comparison, BTR_CONNECT_LAST, U32(c.Value)}});
        EXPECT_EQ(c.Status, g.Status);
        EXPECT_EQ(c.Ids, IdsOf(g));
    }
    // Not equal, and two terms joined by AND and by OR, with an integer and a string term.
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_EQUAL, 0, U32(36)).Status);
    TGot ne = Scan(true, 0, true, 0, {{BTR_TYPE_INTEGER, 1, 16, BTR_CMP_NE, BTR_CONNECT_LAST, std::string(1, '\0')}});
    EXPECT_EQ((std::vector<uint32_t>{37, 38, 40}), IdsOf(ne));
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
    TGot both = Scan(true, 0, true, 0,
                     {{BTR_TYPE_UNSIGNED_BINARY, 4, 4, BTR_CMP_EQ, BTR_CONNECT_AND, U32(1)},
                      {BTR_TYPE_INTEGER, 1, 16, BTR_CMP_EQ, BTR_CONNECT_LAST, std::string(1, '\2')}});
    EXPECT_EQ((std::vector<uint32_t>{17, 29}), IdsOf(both));
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
    TGot either = Scan(true, 0, true, 0,
                       {{BTR_TYPE_STRING, 3, 8, BTR_CMP_EQ, BTR_CONNECT_OR, "m12"},
                        {BTR_TYPE_UNSIGNED_BINARY, 4, 0, BTR_CMP_LE, BTR_CONNECT_LAST, U32(2)}});
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 12}), IdsOf(either));
}

TEST_P(ExtendedTest, ScansGoOnFromTheLastRecordExamined) {
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
    // Pages of 4 records: "UC" takes the current record, "EG" goes on after the last one examined.
    TGot g = Scan(true, 0, true, 0, {}, 4);
    ASSERT_EQ(0, g.Status);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), IdsOf(g));
    EXPECT_EQ(U32(4), g.Key.substr(0, 4));
    g = Scan(true, 0, false, 0, {}, 4);
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 7, 8}), IdsOf(g));
    g = Scan(false, 0, false, 0, {}, 3);
    EXPECT_EQ((std::vector<uint32_t>{7, 6, 5}), IdsOf(g));
    EXPECT_EQ(5u, ReadU32(A->Get(PA, BTR_OP_GET_NEXT, 0).Data, 0) - 1);  // currency on 5
    // The result layout: count, then length, position and the extracted bytes per record.
    auto records = ExtendedRecords(g.Data);
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(5u, records[0].second.size());
    TGot direct = A->GetDirect(PA, records[0].first, 0);
    EXPECT_EQ(7u, ReadU32(direct.Data, 0));
}

TEST_P(ExtendedTest, RejectLimitAndEarlyEndOfTheKeyRange) {
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
    // Flag 2 with a reject limit of 8: ids 1-7 reject, 8 passes, 9 is the 8th reject and the end.
    TGot g = Scan(true, 0, true, 8, {{BTR_TYPE_INTEGER, 1, 16, BTR_CMP_EQ, BTR_CONNECT_LAST, std::string(1, '\2')}});
    EXPECT_EQ(BTR_ST_REJECT_COUNT_REACHED, g.Status);
    EXPECT_EQ((std::vector<uint32_t>{8}), IdsOf(g));
    EXPECT_EQ(U32(9), g.Key.substr(0, 4));
    // A reject count of 0 has no limit.
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
    g = Scan(true, 0, true, 0, {{BTR_TYPE_INTEGER, 1, 16, BTR_CMP_EQ, BTR_CONNECT_LAST, std::string(1, '\2')}});
    EXPECT_EQ(BTR_ST_END_OF_FILE, g.Status);
    EXPECT_EQ(11u, IdsOf(g).size());
    // On key 1 (group), an equality term on group ends the scan when group 2 is left.
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_GREATER_OR_EQUAL, 1, U32(2)).Status);
    g = Scan(true, 1, true, 0, {{BTR_TYPE_UNSIGNED_BINARY, 4, 4, BTR_CMP_EQ, BTR_CONNECT_LAST, U32(2)}}, 100);
    EXPECT_EQ(BTR_ST_REJECT_COUNT_REACHED, g.Status);
    EXPECT_EQ(9u, IdsOf(g).size());         // 2, 6, 10, ... 38
    EXPECT_EQ(U32(3), g.Key.substr(0, 4));  // the first record of group 3 was examined
    // Backwards the range ends below group 2; an OR filter never ends early.
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_LESS_OR_EQUAL, 1, U32(2)).Status);
    g = Scan(false, 1, true, 0, {{BTR_TYPE_UNSIGNED_BINARY, 4, 4, BTR_CMP_EQ, BTR_CONNECT_LAST, U32(2)}});
    EXPECT_EQ(BTR_ST_REJECT_COUNT_REACHED, g.Status);
    EXPECT_EQ(9u, IdsOf(g).size());
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_GREATER_OR_EQUAL, 1, U32(2)).Status);
    g = Scan(true, 1, true, 0,
             {{BTR_TYPE_UNSIGNED_BINARY, 4, 4, BTR_CMP_EQ, BTR_CONNECT_OR, U32(2)},
              {BTR_TYPE_UNSIGNED_BINARY, 4, 0, BTR_CMP_EQ, BTR_CONNECT_LAST, U32(1)}});
    EXPECT_EQ(BTR_ST_END_OF_FILE, g.Status);
    EXPECT_EQ(9u, IdsOf(g).size());
}

TEST_P(ExtendedTest, DescriptorsAreCheckedAgainstTheBuffer) {
    ASSERT_EQ(0, A->Get(PA, BTR_OP_GET_FIRST, 0).Status);
    std::string good = Descriptor(true, 0, {{BTR_TYPE_UNSIGNED_BINARY, 4, 0, BTR_CMP_EQ, 0, U32(3)}}, 10, {{4, 0}});
    struct {
        std::string Descriptor;
        uint16_t Capacity;
        int Status;
    } cases[] = {
        {good.substr(0, good.size() - 2), uint16_t(good.size() - 2), BTR_ST_INCORRECT_DESCRIPTOR},  // cut short
        {Descriptor(true, 0, {{14, 4, 18, BTR_CMP_EQ, 0, U32(3)}}, 10, {{4, 0}}), 100, BTR_ST_INCORRECT_DESCRIPTOR},
        {Descriptor(true, 0, {{14, 4, 0, 9, 0, U32(3)}}, 10, {{4, 0}}), 100, BTR_ST_INCORRECT_DESCRIPTOR},
        {Descriptor(true, 0, {{14, 4, 0, BTR_CMP_EQ, 1, U32(3)}}, 10, {{4, 0}}), 100, BTR_ST_INCORRECT_DESCRIPTOR},
        {Descriptor(true, 0, {}, 10, {{4, 18}}), 100, BTR_ST_INCORRECT_DESCRIPTOR},
        {"XX" + good.substr(2), 100, BTR_ST_INCORRECT_DESCRIPTOR},
        {Descriptor(true, 0, {}, 10, {{20, 0}, {20, 0}}), 20, BTR_ST_DATA_BUFFER_TOO_SMALL},  // no room for one
        {good, 100, BTR_ST_REJECT_COUNT_REACHED},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Status);
        EXPECT_EQ(c.Status, A->Extended(PA, true, 0, c.Descriptor, c.Capacity).Status);
    }
    EXPECT_EQ(BTR_ST_DIFFERENT_KEY_NUMBER, A->Extended(PA, true, 1, good, 100).Status);
}

}  // namespace
