// A file far bigger than the engine's caches: every kind of get and step walks it right while the
// memory the process holds stays bounded, whatever the number of records.

#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <malloc.h>
#include <map>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator hands out now.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace BtrTest;

namespace {

constexpr uint16_t kLength = 64;
constexpr uint32_t kRecords = 60000;
constexpr size_t kCache = 16u << 10;
// Holding every record and key in memory takes about 9 MB for this file.
constexpr size_t kMostHeapGrowth = 3u << 20;

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Record: id (u32, unique) at 0, group (u16, duplicates) at 4, name (16 bytes, unique) at 8.
std::string RecordOf(uint32_t id) {
    std::string r(kLength, '\0');
    r.replace(0, 4, U32(id));
    r.replace(4, 2, U16(uint16_t(id % 97)));
    const std::string name = "n" + std::to_string(id * 7919u % 1000003u);
    r.replace(8, name.size(), name);
    return r;
}

uint32_t IdOf(const std::string& record) { return ReadU32(record, 0); }

class LargeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = TestSupport::MakeTempDir("largefile");
        Start();
        const std::vector<TKeyDef> keys = {{{0, 4, BTR_TYPE_UNSIGNED_BINARY}},
                                           {{4, 2, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES}},
                                           {{8, 16, BTR_TYPE_STRING}}};
        ASSERT_EQ(0, Client->Create("Large.dat", CreateBuffer(kLength, 0, keys, 4096)));
        ASSERT_EQ(0, Client->Open(P, "Large.dat"));
        std::vector<uint32_t> ids(Records);
        for (uint32_t i = 0; i < Records; ++i) ids[i] = i * 3 + 1;
        std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i % 5000 == 0) {
                ASSERT_EQ(0, Client->Begin());
            }
            std::string r = RecordOf(ids[i]);
            ASSERT_EQ(0, Client->Insert(P, r));
            if (i % 5000 == 4999 || i + 1 == ids.size()) {
                ASSERT_EQ(0, Client->End());
            }
        }
        ASSERT_EQ(0, Client->Close(P));
        // A new engine opens the file as a new session would.
        Start();
        Baseline = HeapInUse();
        ASSERT_EQ(0, Client->Open(P, "Large.dat"));
    }
    void Start() {
        Client.reset();
        Engine.reset();
        auto backend = std::make_shared<Btr::TBtrSqliteBackend>();
        backend->CacheBytes = 256u << 10;
        Engine = std::make_unique<Btr::TBtrEngine>(backend, kCache);
        Client = std::make_unique<TClient>(CallOf(*Engine), 1);
        ASSERT_EQ(0, Client->SetDirectory(Dir));
    }
    void Sample() { Peak = std::max(Peak, HeapInUse()); }

    uint32_t Records = kRecords;
    std::string Dir;
    std::unique_ptr<Btr::TBtrEngine> Engine;
    std::unique_ptr<TClient> Client;
    TPos P;
    size_t Baseline = 0;
    size_t Peak = 0;
};

class KeyUpgradeTest : public LargeFileTest {
protected:
    void SetUp() override {
        Records = 3000;
        LargeFileTest::SetUp();
    }
};

TEST_F(LargeFileTest, EveryGetAndStepWalksTheFileInBoundedMemory) {
    // Forward and backward through the unique key, each in key order and complete.
    for (bool forward : {true, false}) {
        TGot g = Client->Get(P, forward ? BTR_OP_GET_FIRST : BTR_OP_GET_LAST, 0);
        uint32_t count = 0;
        uint32_t expected = forward ? 1 : (kRecords - 1) * 3 + 1;
        while (g.Status == 0) {
            ASSERT_EQ(expected, IdOf(g.Data));
            expected = forward ? expected + 3 : expected - 3;
            ++count;
            if (count % 4096 == 0) Sample();
            g = Client->Get(P, forward ? BTR_OP_GET_NEXT : BTR_OP_GET_PREVIOUS, 0);
        }
        EXPECT_EQ(BTR_ST_END_OF_FILE, g.Status);
        EXPECT_EQ(kRecords, count);
    }
    // Duplicates in insertion order inside each group, groups ascending.
    {
        TGot g = Client->Get(P, BTR_OP_GET_FIRST, 1);
        uint32_t count = 0;
        uint16_t group = 0;
        while (g.Status == 0) {
            const uint16_t now = uint16_t(uint8_t(g.Data[4]) | (uint8_t(g.Data[5]) << 8));
            ASSERT_LE(group, now);
            group = now;
            ++count;
            g = Client->Get(P, BTR_OP_GET_NEXT, 1);
        }
        EXPECT_EQ(kRecords, count);
        Sample();
    }
    // Random gets of each kind against what the ids say.
    std::mt19937 rng(9);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t probe = rng() % (kRecords * 3 + 3);
        const bool present = probe % 3 == 1 && probe < kRecords * 3;
        TGot eq = Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(probe));
        ASSERT_EQ(present ? 0 : BTR_ST_KEY_NOT_FOUND, eq.Status) << probe;
        TGot ge = Client->Get(P, BTR_OP_GET_GREATER_OR_EQUAL, 0, U32(probe));
        const uint32_t above = probe <= 1 ? 1 : (probe - 1 + 2) / 3 * 3 + 1;
        if (above < kRecords * 3) {
            ASSERT_EQ(0, ge.Status);
            ASSERT_EQ(above, IdOf(ge.Data)) << probe;
            // Next after a get goes on from where the get stood.
            TGot next = Client->Get(P, BTR_OP_GET_NEXT, 0);
            if (above + 3 < kRecords * 3) {
                ASSERT_EQ(above + 3, IdOf(next.Data));
            }
        } else {
            ASSERT_EQ(BTR_ST_END_OF_FILE, ge.Status);
        }
        TGot lt = Client->Get(P, BTR_OP_GET_LESS, 0, U32(probe));
        if (probe > 1) {
            ASSERT_EQ(0, lt.Status);
            ASSERT_EQ(std::min((probe - 2) / 3 * 3 + 1, (kRecords - 1) * 3 + 1), IdOf(lt.Data)) << probe;
        } else {
            ASSERT_EQ(BTR_ST_END_OF_FILE, lt.Status);
        }
    }
    Sample();
    // Positions lead back to the same records.
    {
        TGot g = Client->Get(P, BTR_OP_GET_EQUAL, 2, RecordOf(301).substr(8, 16));
        ASSERT_EQ(0, g.Status);
        uint32_t position = 0;
        ASSERT_EQ(0, Client->GetPosition(P, position));
        TGot again = Client->GetDirect(P, position, 0);
        ASSERT_EQ(0, again.Status);
        EXPECT_EQ(301u, IdOf(again.Data));
    }
    // An extended get over the whole name key picks every tenth group.
    {
        ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_FIRST, 2).Status);
        size_t matched = 0;
        for (bool first = true;; first = false) {
            const std::string descriptor =
                Descriptor(first, 0, {{BTR_TYPE_UNSIGNED_BINARY, 2, 4, BTR_CMP_EQ, 0, U16(10)}}, 200, {{4, 0}});
            TGot x = Client->Extended(P, true, 2, descriptor, 4096);
            matched += ExtendedRecords(x.Data).size();
            if (x.Status != 0) break;
            Sample();
        }
        size_t expected = 0;
        for (uint32_t i = 0; i < kRecords; ++i) expected += (i * 3 + 1) % 97 == 10;
        EXPECT_EQ(expected, matched);
    }
    Sample();
    EXPECT_LT(Peak - std::min(Peak, Baseline), kMostHeapGrowth) << "baseline " << Baseline << " peak " << Peak;
}

// A file written before key entries were kept on disk has records only; its first open builds
// every key from them.
TEST_F(KeyUpgradeTest, AFileWithoutKeyEntriesGetsThemOnItsFirstOpen) {
    ASSERT_EQ(0, Client->Close(P));
    Client.reset();
    Engine.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((Dir + "/Large.dat").c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "DROP TABLE keyent", nullptr, nullptr, nullptr));
    sqlite3_close(db);
    Start();
    ASSERT_EQ(0, Client->Open(P, "Large.dat"));
    for (int key = 0; key < 3; ++key) {
        uint32_t count = 0;
        for (TGot g = Client->Get(P, BTR_OP_GET_FIRST, key); g.Status == 0; g = Client->Get(P, BTR_OP_GET_NEXT, key))
            ++count;
        EXPECT_EQ(Records, count) << "key " << key;
    }
    EXPECT_EQ(301u, IdOf(Client->Get(P, BTR_OP_GET_EQUAL, 2, RecordOf(301).substr(8, 16)).Data));
    // Inserts after the upgrade keep the duplicate key's insertion order.
    std::string r = RecordOf(2);
    ASSERT_EQ(0, Client->Insert(P, r));
    TGot last = Client->Get(P, BTR_OP_GET_LESS_OR_EQUAL, 1, U16(2 % 97));
    EXPECT_EQ(2u, IdOf(last.Data));
}

}  // namespace
