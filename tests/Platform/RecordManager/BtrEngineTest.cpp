// Files, keys, records, positions and chunks, over both store forms.

#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <random>
#include <cerrno>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace BtrTest;

namespace {

// Drives a record engine through client calls and checks status codes, record bytes and key order
// against values the tests work out themselves. The parameterised tests run once over a memory
// backend and once over SQLite. SetUp makes a directory and a backend and calls Restart for the
// engine and client; Make then creates a file and opens it at P, and Walk reads a whole key
// through P. Restart drops the client and engine, so a file has to be opened again before P is
// used. The plain tests near the end build their own engines to check file modes, thread priority,
// the shared library and how walks fetch variable parts.
class EngineTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        Dir = TestSupport::MakeTempDir("engine");
        // Restart keeps a memory backend and replaces a SQLite one, so the memory backend made
        // here serves the whole test.
        if (GetParam() == "memory") Backend = std::make_shared<Btr::TBtrMemoryBackend>();
        else Backend = std::make_shared<Btr::TBtrSqliteBackend>();
        Restart();
    }
    // A new engine over the same backend (the files as they were left).
    void Restart() {
        // The client calls into the engine by reference, so it goes first. The members are
        // declared in the matching order, which makes the fixture's own destruction do the same.
        Client.reset();
        Engine.reset();
        // With a fresh SQLite backend, whatever a test reads after a restart has to come from the
        // files. The memory backend is kept, since a new one would start without the test's
        // records.
        if (GetParam() != "memory") Backend = std::make_shared<Btr::TBtrSqliteBackend>();
        Engine = std::make_unique<Btr::TBtrEngine>(Backend);
        Client = std::make_unique<TClient>(CallOf(*Engine), 1);
        ASSERT_EQ(0, Client->SetDirectory(Dir));
    }
    // Opens a new file of one or more keys.
    void Make(const std::string& name, uint16_t recordLength, const std::vector<TKeyDef>& keys, uint16_t flags = 0) {
        // A failed assertion here returns from Make alone: the open is skipped, and the calling
        // test carries on with its own checks.
        ASSERT_EQ(0, Client->Create(name, CreateBuffer(recordLength, flags, keys)));
        ASSERT_EQ(0, Client->Open(P, name));
    }
    // Puts bytes at an offset in a zero-filled record: Record(20, 4, v) with a four-byte v gives 4
    // zeros, v and 12 zeros. The length holds only while at plus the size of bytes stays within
    // it; beyond that the string grows.
    std::string Record(uint16_t length, size_t at, const std::string& bytes) {
        std::string r(length, '\0');
        r.replace(at, bytes.size(), bytes);
        return r;
    }
    // The records of a key in its order, walked from First with Next.
    std::vector<std::string> Walk(int key, uint16_t buffer = 8192) {
        std::vector<std::string> out;
        // Walking moves the currency of P, so a test that updates or deletes afterwards has to get
        // its record again. An empty file ends at this first get and gives an empty list.
        TGot g = Client->Get(P, BTR_OP_GET_FIRST, key, "", buffer);
        while (g.Status == 0) {
            out.push_back(g.Data);
            g = Client->Get(P, BTR_OP_GET_NEXT, key, "", buffer);
        }
        // Any non-zero status stops the loop. This check tells the true end of the key from an
        // early stop, such as a record longer than the buffer.
        EXPECT_EQ(BTR_ST_END_OF_FILE, g.Status);
        return out;
    }

    std::string Dir;
    std::shared_ptr<Btr::TBtrBackend> Backend;
    std::unique_ptr<Btr::TBtrEngine> Engine;
    std::unique_ptr<TClient> Client;
    TPos P;
};

// The lambda uses the parameter as the suffix of the test name. The same strings are what SetUp
// and Restart compare with GetParam.
INSTANTIATE_TEST_SUITE_P(Stores, EngineTest, ::testing::Values("memory", "sqlite"),
                         [](const auto& info) { return info.param; });

// Values as little-endian bytes with their numeric order given by the test.
struct TOrderCase {
    uint8_t Type;
    uint16_t Length;
    // At least three values are needed, because the neighbour checks read the first three walked
    // records. For a string key the number is read with its first byte as the highest.
    std::vector<int64_t> Sorted;  // ascending
};

// Negative values go through uint64_t and so keep their two's complement bytes: -256 at length 2
// becomes 00 FF. Bytes past the eighth stay zero, as the loop stops before a shift of 64 bits.
std::string LittleEndian(int64_t v, uint16_t length) {
    std::string s(length, '\0');
    for (uint16_t i = 0; i < length && i < 8; ++i) s[i] = char(uint64_t(v) >> (8 * i));
    return s;
}

TEST_P(EngineTest, KeysOrderEveryTypeAndLength) {
    // Pairs such as 255 and 256 catch a plain byte comparison: as little-endian bytes they are FF
    // 00 and 00 01, which would sort the wrong way round. The -1 that ends the eight-byte unsigned
    // row is all FF bytes, the greatest unsigned value, while the signed rows place -1 below 0.
    const std::vector<TOrderCase> cases = {
        {BTR_TYPE_STRING, 3, {0x000001, 0x010000, 0x020000, 0x7F7F7F}},  // byte order: first byte first
        {BTR_TYPE_INTEGER, 1, {-128, -1, 0, 5, 127}},
        {BTR_TYPE_INTEGER, 2, {-32768, -256, -1, 0, 255, 256, 32767}},
        {BTR_TYPE_INTEGER, 4, {INT32_MIN, -65536, -1, 0, 255, 256, 65536, INT32_MAX}},
        {BTR_TYPE_INTEGER, 8, {INT64_MIN, -1, 0, 255, 256, int64_t(1) << 40, INT64_MAX}},
        {BTR_TYPE_UNSIGNED_BINARY, 1, {0, 1, 127, 128, 255}},
        {BTR_TYPE_UNSIGNED_BINARY, 2, {0, 255, 256, 0x7FFF, 0x8000, 0xFFFF}},
        {BTR_TYPE_UNSIGNED_BINARY, 4, {0, 255, 256, 0x10000, 0x7FFFFFFF, 0x80000000LL, 0xFFFFFFFFLL}},
        {BTR_TYPE_UNSIGNED_BINARY, 8, {0, 255, 256, int64_t(1) << 40, INT64_MAX, -1}},
        {BTR_TYPE_AUTOINCREMENT, 4, {1, 2, 255, 256, 70000}},
    };
    int n = 0;
    for (const TOrderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " length " << c.Length);
        std::string name = "Order" + std::to_string(n++) + ".dat";
        // The key starts at byte 4 rather than 0, so an engine that compared records from their
        // start would see equal zeros.
        Make(name, 20, {{{4, c.Length, c.Type, 0}}});
        std::vector<int64_t> shuffled = c.Sorted;
        // A fixed seed repeats the same insertion order from run to run, so a failure can be
        // reproduced with the same library.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (int64_t v : shuffled) {
            std::string r = Record(20, 4, c.Type == BTR_TYPE_STRING ? LittleEndian(v, 3) : LittleEndian(v, c.Length));
            // Strings compare from their first byte, so the little-endian bytes are turned round
            // in place: 0x010000 is laid down as 00 00 01 and becomes 01 00 00 at bytes 4 to 6.
            if (c.Type == BTR_TYPE_STRING) std::reverse(r.begin() + 4, r.begin() + 7);
            // The autoincrement row inserts numbers of its own, none of them zero, and the walk
            // expects them back unchanged. A zero would ask the engine to choose a number.
            ASSERT_EQ(0, Client->Insert(P, r, 0));
        }
        std::vector<std::string> walked = Walk(0);
        ASSERT_EQ(c.Sorted.size(), walked.size());
        for (size_t i = 0; i < walked.size(); ++i) {
            std::string expected = LittleEndian(c.Sorted[i], c.Type == BTR_TYPE_STRING ? 3 : c.Length);
            if (c.Type == BTR_TYPE_STRING) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(expected, walked[i].substr(4, expected.size())) << "at " << i;
        }
        // Backwards from Last gives the reverse; Greater and Less find the neighbours.
        TGot g = Client->Get(P, BTR_OP_GET_LAST, 0);
        // The decrement inside the condition runs i from size - 1 down to 0 without wrapping the
        // unsigned index. After the last pass g holds the get before the first record, which
        // answers end of file just as running off the other end does.
        for (size_t i = walked.size(); i-- > 0;) {
            ASSERT_EQ(0, g.Status);
            EXPECT_EQ(walked[i], g.Data);
            g = Client->Get(P, BTR_OP_GET_PREVIOUS, 0);
        }
        EXPECT_EQ(BTR_ST_END_OF_FILE, g.Status);
        // The second value has a neighbour on each side. Greater and Less must step over the
        // record that matches, while the two "or equal" forms must both stop on it.
        std::string second = walked[1].substr(4, c.Type == BTR_TYPE_STRING ? 3 : c.Length);
        EXPECT_EQ(walked[2], Client->Get(P, BTR_OP_GET_GREATER, 0, second).Data);
        EXPECT_EQ(walked[0], Client->Get(P, BTR_OP_GET_LESS, 0, second).Data);
        EXPECT_EQ(walked[1], Client->Get(P, BTR_OP_GET_LESS_OR_EQUAL, 0, second).Data);
        EXPECT_EQ(walked[1], Client->Get(P, BTR_OP_GET_GREATER_OR_EQUAL, 0, second).Data);
        // The next case opens another file at the same position block, so this one is closed
        // first.
        ASSERT_EQ(0, Client->Close(P));
    }
}

TEST_P(EngineTest, WideUnsignedBinaryComparesAsLittleEndianNumber) {
    // Both lengths exceed eight bytes, so no ordinary integer comparison can order these keys.
    for (uint16_t length : {16, 48}) {
        SCOPED_TRACE(length);
        std::string name = "Wide" + std::to_string(length) + ".dat";
        Make(name, 60, {{{2, length, BTR_TYPE_UNSIGNED_BINARY, 0}}});
        // Only the highest byte tells these apart, then only the lowest.
        std::string low(length, '\0'), mid(length, '\0'), high(length, '\0'), top(length, '\0');
        // Comparing from the first byte would give low, high, mid, top, because high starts with
        // 00 and mid with 05. Comparing from the last byte, as a little-endian number needs, gives
        // low, mid, high, top.
        low[length - 1] = 1;
        mid[length - 1] = 1;
        mid[0] = 5;
        high[length - 1] = 2;
        top[0] = char(0xFF);
        top[length - 1] = char(0xFF);
        for (const std::string* v : {&top, &mid, &high, &low}) {
            std::string r = Record(60, 2, *v);
            ASSERT_EQ(0, Client->Insert(P, r));
        }
        std::vector<std::string> walked = Walk(0);
        ASSERT_EQ(4u, walked.size());
        EXPECT_EQ(low, walked[0].substr(2, length));
        EXPECT_EQ(mid, walked[1].substr(2, length));
        EXPECT_EQ(high, walked[2].substr(2, length));
        EXPECT_EQ(top, walked[3].substr(2, length));
        ASSERT_EQ(0, Client->Close(P));
    }
}

TEST_P(EngineTest, NullKeysStayOutAndDuplicatesKeepInsertionOrder) {
    // Key 0: unique id. Key 1: duplicates, null. Key 2: two segments, null only when both are zero.
    Make("Nulls.dat", 16,
         {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}},
          {{4, 4, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES | BTR_KEY_NULL | BTR_KEY_MODIFIABLE}},
          {{8, 2, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES | BTR_KEY_NULL},
           {10, 2, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES | BTR_KEY_NULL}}});
    // Each row fills 16 bytes: Id at 0, Group at 4, A at 8, B at 10 and four unused bytes. Key 2
    // is made of A and B, so rows 1, 4 and 5 have no entry in it.
    struct {
        uint32_t Id, Group;
        uint16_t A, B;
    } rows[] = {{1, 7, 0, 0}, {2, 0, 0, 3}, {3, 7, 1, 0}, {4, 5, 0, 0}, {5, 7, 0, 0}, {6, 0, 2, 2}};
    for (auto& row : rows) {
        std::string r = U32(row.Id) + U32(row.Group) + U16(row.A) + U16(row.B) + U32(0);
        ASSERT_EQ(0, Client->Insert(P, r));
    }
    // Each call walks the key and leaves P at its end, which is why every update below first gets
    // its record again by key 0.
    auto ids = [&](int key) {
        std::vector<uint32_t> out;
        for (const std::string& r : Walk(key)) out.push_back(ReadU32(r, 0));
        return out;
    };
    EXPECT_EQ((std::vector<uint32_t>{4, 1, 3, 5}), ids(1));  // group 0 left out; 7s in insertion order
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 6}), ids(2));     // (0,0) left out, one zero segment kept
    // A null value has no entries to find, even though records 2 and 6 hold group 0.
    EXPECT_EQ(BTR_ST_KEY_NOT_FOUND, Client->Get(P, BTR_OP_GET_EQUAL, 1, U32(0)).Status);

    // Moving record 1 to group 5 puts it after 4; moving it back to 7 puts it last of the 7s.
    ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(1)).Status);
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 4, U32(5), 1));
    // The ids read as before, but the groups behind them have changed: 4 and 1 are now the 5s, and
    // 3 and 5 are the 7s left.
    EXPECT_EQ((std::vector<uint32_t>{4, 1, 3, 5}), ids(1));
    ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(1)).Status);
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 4, U32(7), 1));
    EXPECT_EQ((std::vector<uint32_t>{4, 3, 5, 1}), ids(1));
    // A record whose key becomes null leaves the key; Get Equal finds the first duplicate.
    ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(3)).Status);
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 4, U32(0)));
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 1}), ids(1));
    // Record 3 has left the key and record 1 went to the end of the 7s, so the first duplicate is
    // now record 5.
    EXPECT_EQ(5u, ReadU32(Client->Get(P, BTR_OP_GET_EQUAL, 1, U32(7)).Data, 0));
    // The order of duplicates has to survive in the store. Record 1 still comes after record 5,
    // though it was inserted first and has the lower id, so neither could be used to rebuild the
    // order.
    Restart();
    ASSERT_EQ(0, Client->Open(P, "Nulls.dat"));
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 1}), ids(1));
}

TEST_P(EngineTest, GetEqualManyAnswersWhatFitsAndRefusesWhatItCannotRead) {
    Make("Many.dat", 8, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}, {{4, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}});
    for (uint32_t id : {1, 2, 3}) {
        std::string r = U32(id) + U32(10 * id);
        ASSERT_EQ(0, Client->Insert(P, r));
    }
    // The buffer carries the request in and the answer out: a two-byte count, then four bytes for
    // each value. Cutting it to capacity can cut the request itself, which one case below relies
    // on.
    auto ask = [&](int key, const std::vector<uint32_t>& values, uint16_t capacity, std::string& out) {
        out = U16(uint16_t(values.size()));
        for (uint32_t v : values) out += U32(v);
        out.resize(capacity);
        uint16_t length = capacity;
        const int status = Client->Call(BTR_OP_GET_EQUAL_MANY, &P, out.data(), length, nullptr, key);
        // The call changes length to the size of its answer, so the string shrinks to what was
        // written.
        out.resize(length);
        return status;
    };
    std::string out;
    // An answer is a position, a length and the record: 14 bytes, 6 for a value no record has. A
    // buffer of 30 holds the first two answers, not the third.
    ASSERT_EQ(0, ask(1, {30, 25, 10}, 30, out));
    // The count of 2 takes 2 bytes, the record found 14 and the miss 6, which makes 22. A third
    // answer would need 36 of the 30 bytes. Answers follow the order of the request, and a miss
    // has position 0 and length 0.
    EXPECT_EQ(U16(2) + U32(3) + U16(8) + U32(3) + U32(30) + U32(0) + U16(0), out);
    // The request takes 6 bytes and fits in 15, but the count and one answer need 16. Not even one
    // answer fits, so the call fails and leaves a count of 0.
    EXPECT_EQ(BTR_ST_DATA_BUFFER_TOO_SHORT, ask(0, {1}, 15, out));
    EXPECT_EQ(U16(0), out);
    // Three values need 2 + 12 = 14 bytes, so a buffer of 13 cuts the last value short and the
    // request cannot be read.
    EXPECT_EQ(BTR_ST_INCORRECT_DESCRIPTOR, ask(0, {1, 2, 3}, 13, out));
    EXPECT_EQ(BTR_ST_INVALID_KEY_NUMBER, ask(2, {1}, 100, out));
}

TEST_P(EngineTest, UniqueAndUnmodifiableKeysRefuseChanges) {
    Make("Unique.dat", 12,
         {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}, {{4, 4, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_MODIFIABLE}}});
    for (uint32_t i = 1; i <= 3; ++i) {
        std::string r = U32(i) + U32(i * 10) + U32(i);
        ASSERT_EQ(0, Client->Insert(P, r));
    }
    // The first insert collides on key 0 alone, the second on key 1 alone with the 30 of record 3,
    // so each unique key is shown to refuse by itself.
    std::string dup = U32(2) + U32(99) + U32(0);
    EXPECT_EQ(BTR_ST_DUPLICATE_KEY, Client->Insert(P, dup));
    std::string dup2 = U32(9) + U32(30) + U32(0);
    EXPECT_EQ(BTR_ST_DUPLICATE_KEY, Client->Insert(P, dup2));
    EXPECT_EQ(3u, Walk(0).size());

    ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(1)).Status);
    // The 20 belongs to record 2. This and the next two refusals work on the record got above, so
    // a refused update must leave it current.
    EXPECT_EQ(BTR_ST_DUPLICATE_KEY, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 4, U32(20)));
    EXPECT_EQ(BTR_ST_KEY_NOT_MODIFIABLE, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 0, U32(7)));
    // This chunk covers both keys, and the change to key 1 would be allowed by itself. The refusal
    // has to cover the whole chunk, which the next get confirms by finding the record as it was.
    EXPECT_EQ(BTR_ST_KEY_NOT_MODIFIABLE, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 0, U32(8) + U32(11)));
    EXPECT_EQ(U32(1) + U32(10) + U32(1), Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(1)).Data);
    EXPECT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 4, U32(15) + U32(77)));
    EXPECT_EQ(U32(1) + U32(15) + U32(77), Client->Get(P, BTR_OP_GET_EQUAL, 1, U32(15)).Data);
    // Moving key 1 from 10 to 15 must also remove the old entry, or the record would be found
    // under both values.
    EXPECT_EQ(BTR_ST_KEY_NOT_FOUND, Client->Get(P, BTR_OP_GET_EQUAL, 1, U32(10)).Status);
}

// Two records equal in key 1 are also equal in key 0, so a check of key 0 already covers key 1.
// That reasoning fails for key 3 when key 2 is null: key 2 then has no entry to collide with, and
// key 3 has to be looked up itself.
TEST_P(EngineTest, AUniqueKeyHoldingAnotherRefusesWhatThatOneRefuses) {
    // Key 1 holds key 0's bytes; key 3 holds key 2's, and key 2 is null when zero.
    Make("Within.dat", 12,
         {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}},
          {{4, 2, BTR_TYPE_UNSIGNED_BINARY, 0}, {0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}},
          {{8, 2, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_NULL}},
          {{10, 2, BTR_TYPE_UNSIGNED_BINARY, 0}, {8, 2, BTR_TYPE_UNSIGNED_BINARY, 0}}});
    struct {
        uint32_t Id;
        uint16_t A, N, B;
        bool InTransaction;
        int Status;
    } cases[] = {
        {1, 1, 1, 1, false, 0},
        {1, 2, 2, 2, false, BTR_ST_DUPLICATE_KEY},  // key 0 (and key 1 with it)
        {2, 1, 3, 1, false, 0},                     // key 1 differs in the bytes of key 0
        {3, 5, 0, 5, false, 0},                     // key 2 null
        {4, 6, 0, 5, false, BTR_ST_DUPLICATE_KEY},  // key 2 null again: key 3 looks itself
        {5, 7, 0, 6, true, 0},
        {5, 8, 4, 7, true, BTR_ST_DUPLICATE_KEY},  // against the transaction's own record
        {6, 9, 0, 6, true, BTR_ST_DUPLICATE_KEY},
    };
    for (const auto& c : cases) {
        // Each such row begins and ends a transaction of its own. End still answers 0 after a
        // refused insert, so the refusal does not spoil the transaction.
        if (c.InTransaction) {
            ASSERT_EQ(0, Client->Begin());
        }
        std::string r = U32(c.Id) + U16(c.A) + U16(0) + U16(c.N) + U16(c.B);
        EXPECT_EQ(c.Status, Client->Insert(P, r)) << c.Id;
        if (c.InTransaction) {
            ASSERT_EQ(0, Client->End());
        }
    }
    std::vector<uint32_t> ids;
    for (const std::string& r : Walk(0)) ids.push_back(ReadU32(r, 0));
    // The last row has a new id, a new key 1 and a null key 2. What refuses it is key 3, where B 6
    // with N 0 was taken by record 5.
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 5}), ids);
}

TEST_P(EngineTest, AutoincrementNumbersAreNeverReused) {
    Make("Auto.dat", 8, {{{0, 4, BTR_TYPE_AUTOINCREMENT, 0}}});
    // A zero in the key field asks for the next number.
    std::string r = U32(0) + "abcd";
    ASSERT_EQ(0, Client->Insert(P, r, 0));
    EXPECT_EQ(1u, ReadU32(r, 0));  // written back into the caller's buffer
    r = U32(0) + "efgh";
    ASSERT_EQ(0, Client->Insert(P, r, 0));
    EXPECT_EQ(2u, ReadU32(r, 0));
    // A number given by the caller is kept when it is free, and it moves the counter forward as
    // well.
    r = U32(40) + "ijkl";
    ASSERT_EQ(0, Client->Insert(P, r, 0));
    EXPECT_EQ(40u, ReadU32(r, 0));
    // Deleting 40 leaves 2 as the highest number in the file. Working from the records left would
    // give 3 after the restart; the 41 expected below shows that the highest number used is kept
    // with the file.
    ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_LAST, 0).Status);
    ASSERT_EQ(0, Client->Delete(P));
    Restart();
    ASSERT_EQ(0, Client->Open(P, "Auto.dat"));
    r = U32(0) + "mnop";
    ASSERT_EQ(0, Client->Insert(P, r, 0));
    EXPECT_EQ(41u, ReadU32(r, 0));
}

TEST_P(EngineTest, ShortBuffersChunksAndTheEndOfARecord) {
    Make("Var.dat", 100, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}}, BTR_FILE_VARIABLE);
    std::string var;
    for (int i = 0; i < 30000; ++i) var += char('a' + i % 26);
    // The record is 100 fixed bytes and 30000 variable ones, 30100 in all. The offsets below sit
    // on or around that end.
    std::string r = Record(100, 0, U32(1)) + var;
    ASSERT_EQ(0, Client->Insert(P, r));
    std::string small = Record(100, 0, U32(2));
    ASSERT_EQ(0, Client->Insert(P, small));

    // A buffer that is too small still gets the first 200 bytes and the key, along with the
    // status.
    TGot g = Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(1), 200);
    EXPECT_EQ(BTR_ST_DATA_BUFFER_TOO_SHORT, g.Status);
    EXPECT_EQ(r.substr(0, 200), g.Data);
    EXPECT_EQ(U32(1), g.Key.substr(0, 4));
    uint32_t pos = 0;
    ASSERT_EQ(0, Client->GetPosition(P, pos));  // the short read made the record current

    std::string out, all;
    // The first read covers 100 to 12100, the second goes on to 24100, and the third gets the 6000
    // bytes left with status 0. The read after that starts at the end and fails, which ends the
    // loop.
    ASSERT_EQ(0, Client->ReadChunk(P, pos, BTR_CHUNK_RANDOM, 100, 12000, out));
    all += out;
    while (Client->ReadChunk(P, pos, BTR_CHUNK_NEXT_IN_RECORD, 0, 12000, out) == 0) all += out;
    EXPECT_EQ(var, all);
    // For reads, an offset equal to the record's length is already past the data. A read that
    // starts inside and runs over the end succeeds with what is there, here the last 10 bytes.
    EXPECT_EQ(BTR_ST_CHUNK_OFFSET, Client->ReadChunk(P, pos, BTR_CHUNK_RANDOM, 30100, 10, out));
    EXPECT_EQ(BTR_ST_CHUNK_OFFSET, Client->ReadChunk(P, pos, BTR_CHUNK_RANDOM, 40000, 10, out));
    ASSERT_EQ(0, Client->ReadChunk(P, pos, BTR_CHUNK_RANDOM, 30090, 100, out));
    EXPECT_EQ(var.substr(29990), out);

    // Updates: at the end appends, past the end is refused, truncation shortens.
    EXPECT_EQ(BTR_ST_CHUNK_OFFSET, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 30101, "x"));
    // Writing exactly at the end is allowed, unlike reading there, and makes the record 30102
    // bytes long; the append then makes it 30103.
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 30100, "XY"));
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_APPEND, 0, "Z"));
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 100, "12"));
    // This continues where the previous chunk ended, at offset 102, so it has to follow the write
    // at 100 directly.
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_NEXT_IN_RECORD, 0, "34"));
    // 30200 lies beyond the 30103 bytes and 99 would cut into the fixed part. Truncation neither
    // lengthens a record nor goes below its fixed length.
    EXPECT_EQ(BTR_ST_CHUNK_OFFSET, Client->Truncate(P, 30200));
    EXPECT_EQ(BTR_ST_CHUNK_OFFSET, Client->Truncate(P, 99));
    std::string expected = r.substr(0, 100) + "1234" + var.substr(4) + "XYZ";
    g = Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(1), 65535);
    ASSERT_EQ(0, g.Status);
    EXPECT_EQ(expected, g.Data);
    ASSERT_EQ(0, Client->Truncate(P, 110));
    Restart();
    ASSERT_EQ(0, Client->Open(P, "Var.dat"));
    g = Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(1), 65535);
    EXPECT_EQ(expected.substr(0, 110), g.Data);
    // A record without a variable part: reading at its end is past its data.
    ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(2)).Status);
    ASSERT_EQ(0, Client->GetPosition(P, pos));
    EXPECT_EQ(BTR_ST_CHUNK_OFFSET, Client->ReadChunk(P, pos, BTR_CHUNK_RANDOM, 100, 10, out));
    EXPECT_EQ(BTR_ST_INVALID_RECORD_ADDRESS, Client->ReadChunk(P, 9999, BTR_CHUNK_RANDOM, 0, 10, out));
}

// Runs of gets that skip ahead through a key, densely and sparsely, forward and backward, over
// committed records and a transaction's own inserts and deletes, before and after its commit.
TEST_P(EngineTest, SeeksThatSkipAheadAnswerAsTheRecordsAre) {
    // Key 1 holds the id divided by 10, so neighbouring ids share a group and form runs of
    // duplicates.
    Make("Skip.dat", 16, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY}}, {{4, 2, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES}}});
    std::set<uint32_t> ids;
    std::map<uint32_t, size_t> inserted;  // id: when it was inserted
    const auto insert = [&](uint32_t id) {
        std::string r = Record(16, 0, U32(id) + U16(uint16_t(id / 10)));
        ASSERT_EQ(0, Client->Insert(P, r));
        ids.insert(id);
        // No id is inserted twice in this test, so the growing size of the map gives each id a
        // higher number than those before it. Entries stay after a delete, which does no harm
        // because lookups go through ids.
        inserted[id] = inserted.size();
    };
    ASSERT_EQ(0, Client->Begin());
    // This puts in 2000 ids, from 1 to 5998 in steps of 3, so most probes of step 1 fall between
    // records.
    for (uint32_t id = 1; id < 6000; id += 3) insert(id);
    ASSERT_EQ(0, Client->End());
    // Compares the engine with the set for one step width. The probes go up to 6009, past the
    // highest id, so that Greater or Equal also has to report the end of the file.
    const auto check = [&](uint32_t step) {
        for (uint32_t probe = 0; probe < 6010; probe += step) {
            TGot eq = Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(probe));
            ASSERT_EQ(ids.count(probe) ? 0 : BTR_ST_KEY_NOT_FOUND, eq.Status) << probe << " step " << step;
            TGot ge = Client->Get(P, BTR_OP_GET_GREATER_OR_EQUAL, 0, U32(probe));
            auto above = ids.lower_bound(probe);
            ASSERT_EQ(above == ids.end() ? BTR_ST_END_OF_FILE : 0, ge.Status) << probe;
            if (above != ids.end()) {
                ASSERT_EQ(*above, ReadU32(ge.Data, 0)) << probe << " step " << step;
            }
        }
        // Testing probe against step stops the loop before the unsigned subtraction could wrap.
        // After the deletes the lowest id is 2, so with step 1 the last probe, 1, has nothing at
        // or below it.
        for (uint32_t probe = 6010; probe >= step; probe -= step) {
            TGot le = Client->Get(P, BTR_OP_GET_LESS_OR_EQUAL, 0, U32(probe));
            auto below = ids.upper_bound(probe);
            ASSERT_EQ(below == ids.begin() ? BTR_ST_END_OF_FILE : 0, le.Status) << probe;
            if (below != ids.begin()) {
                ASSERT_EQ(*std::prev(below), ReadU32(le.Data, 0)) << probe << " step " << step;
            }
        }
        // The first inserted of each group of duplicates, groups ascending.
        for (uint16_t group = 0; group < 601; group += uint16_t(step)) {
            TGot g = Client->Get(P, BTR_OP_GET_EQUAL, 1, U16(group));
            // Zero can stand for "none" because no record has id 0. Group 0 starts as 1, 4, 7 and
            // answers 1. Once 1 is deleted and 2 inserted it must answer 4, which is older than 2
            // though its id is higher.
            uint32_t first = 0;
            for (auto it = ids.lower_bound(group * 10u); it != ids.end() && *it / 10 == group; ++it)
                if (first == 0 || inserted[*it] < inserted[first]) first = *it;
            ASSERT_EQ(first ? 0 : BTR_ST_KEY_NOT_FOUND, g.Status) << group;
            if (first) {
                ASSERT_EQ(first, ReadU32(g.Data, 0)) << group;
            }
        }
    };
    for (uint32_t step : {1u, 2u, 5u, 40u}) check(step);
    ASSERT_EQ(0, Client->Begin());
    // The deleted ids are one more than a multiple of 3, like those from the first run, and the
    // ids inserted next are two more. The new records therefore land between committed ones and do
    // not bring back deleted ids.
    for (uint32_t id = 1; id < 6000; id += 21) {
        ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(id)).Status);
        ASSERT_EQ(0, Client->Delete(P));
        ids.erase(id);
    }
    for (uint32_t id = 2; id < 6000; id += 33) insert(id);
    for (uint32_t step : {1u, 2u, 5u, 40u}) check(step);
    ASSERT_EQ(0, Client->End());
    for (uint32_t step : {1u, 3u, 40u}) check(step);
}

// Gets by a unique value after a walk by another key find the records the walk read, and see
// what a transaction of their own changed and what another client committed since.
TEST_P(EngineTest, GetsByValueAfterAWalkSeeOwnAndCommittedChanges) {
    Make("Walked.dat", 8,
         {{{0, 4, BTR_TYPE_STRING, BTR_KEY_MODIFIABLE}}, {{4, 4, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_MODIFIABLE}}});
    std::map<std::string, uint32_t> committed;  // key 0 value: key 1 value
    // The text is four characters and a terminator, which fills the array exactly for i up to 999.
    // Four is also the key's length.
    const auto name = [](int i) {
        char text[5];
        std::snprintf(text, sizeof text, "a%03d", i);
        return std::string(text, 4);
    };
    for (int i = 0; i < 60; ++i) {
        // Key 1 falls as key 0 rises, so a walk by key 1 meets the records in the reverse order of
        // key 0.
        std::string r = name(i) + U32(uint32_t(1000 - i));
        ASSERT_EQ(0, Client->Insert(P, r));
        committed[name(i)] = uint32_t(1000 - i);
    }
    // Every value as client 1 sees it; a missing one is not found.
    const auto expect = [&](TClient& client, TPos& pos, const std::map<std::string, uint32_t>& want,
                            const std::vector<std::string>& gone) {
        for (const auto& [value, other] : want) {
            TGot g = client.Get(pos, BTR_OP_GET_EQUAL, 0, value);
            ASSERT_EQ(0, g.Status) << value;
            EXPECT_EQ(value + U32(other), g.Data) << value;
        }
        for (const std::string& value : gone)
            EXPECT_EQ(BTR_ST_KEY_NOT_FOUND, client.Get(pos, BTR_OP_GET_EQUAL, 0, value).Status) << value;
    };
    // Walked by key 1, then read by key 0 twice: the first reads find the records in the cache.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(60u, Walk(1).size());
        // The assertions inside the lambda return from the lambda alone. The wrapper carries a
        // fatal failure on to the test and stops it.
        ASSERT_NO_FATAL_FAILURE(expect(*Client, P, committed, {"a999"}));
    }
    // Both clients share one engine but have their own ids and position blocks, so a difference in
    // what they read comes from the open transaction.
    TClient other(CallOf(*Engine), 2);
    TPos otherPos;
    ASSERT_EQ(0, other.Open(otherPos, "Walked.dat"));
    // Client 1's own uncommitted change: it sees its value, client 2 the committed one.
    ASSERT_EQ(0, Client->Begin());
    ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, name(7)).Status);
    ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 0, "c007"));
    // A copy is changed here, because the committed map must still describe what client 2 sees
    // until a commit.
    std::map<std::string, uint32_t> own = committed;
    own.erase(name(7));
    own["c007"] = 993;
    ASSERT_NO_FATAL_FAILURE(expect(*Client, P, own, {name(7)}));
    ASSERT_NO_FATAL_FAILURE(expect(other, otherPos, committed, {"c007"}));
    ASSERT_EQ(0, Client->Abort());
    // The walk reads the records again after the abort, so client 1 has old copies of a005 and
    // a006 behind it when client 2 changes them next.
    ASSERT_EQ(60u, Walk(1).size());
    // Client 2 commits a changed value, a delete and a new record with the value deleted.
    ASSERT_EQ(0, other.Get(otherPos, BTR_OP_GET_EQUAL, 0, name(5)).Status);
    ASSERT_EQ(0, other.UpdateChunk(otherPos, BTR_CHUNK_RANDOM, 0, "b005"));
    ASSERT_EQ(0, other.Get(otherPos, BTR_OP_GET_EQUAL, 0, name(6)).Status);
    ASSERT_EQ(0, other.Delete(otherPos));
    // The value a006 now belongs to a different record, with 5000 in place of 994. An answer taken
    // from the earlier walk would bring back the deleted one.
    std::string added = name(6) + U32(5000);
    ASSERT_EQ(0, other.Insert(otherPos, added));
    committed.erase(name(5));
    committed["b005"] = 995;
    committed[name(6)] = 5000;
    ASSERT_NO_FATAL_FAILURE(expect(*Client, P, committed, {name(5)}));
    // One record was deleted and one added, so the count is still 60. The values are checked both
    // before and after this walk, against older and newly read records.
    ASSERT_EQ(60u, Walk(1).size());
    ASSERT_NO_FATAL_FAILURE(expect(*Client, P, committed, {name(5)}));
}

TEST_P(EngineTest, CurrencyAfterDeleteAndFailedGets) {
    Make("Cur.dat", 8, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}});
    for (uint32_t i = 1; i <= 6; ++i) {
        std::string r = U32(i * 10) + U32(i);
        ASSERT_EQ(0, Client->Insert(P, r));
    }
    // Folds status and id into one number: a success gives the id, at most 60 here, and a failure
    // gives 1000 plus the status, so the two cannot be confused.
    auto id = [](const TGot& g) { return g.Status == 0 ? ReadU32(g.Data, 0) : 1000u + uint32_t(g.Status); };
    ASSERT_EQ(30u, id(Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(30))));
    ASSERT_EQ(0, Client->Delete(P));
    uint32_t pos;
    EXPECT_EQ(BTR_ST_INVALID_POSITIONING, Client->GetPosition(P, pos));
    EXPECT_EQ(BTR_ST_INVALID_POSITIONING, Client->Delete(P));
    // The deleted record has no position, yet its place in the key remains: Next from the deleted
    // 30 gives 40. Once 40 is deleted too, Previous passes over the gap to 20.
    EXPECT_EQ(40u, id(Client->Get(P, BTR_OP_GET_NEXT, 0)));
    ASSERT_EQ(0, Client->Delete(P));
    EXPECT_EQ(20u, id(Client->Get(P, BTR_OP_GET_PREVIOUS, 0)));
    // Failed gets leave currency where it was.
    EXPECT_EQ(1004u, id(Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(35))));
    EXPECT_EQ(1009u, id(Client->Get(P, BTR_OP_GET_GREATER, 0, U32(60))));
    // Currency is still at 20, not at the 35 or 60 just asked for, and with 30 and 40 deleted the
    // next record is 50.
    EXPECT_EQ(50u, id(Client->Get(P, BTR_OP_GET_NEXT, 0)));
    EXPECT_EQ(60u, id(Client->Get(P, BTR_OP_GET_NEXT, 0)));
    EXPECT_EQ(1009u, id(Client->Get(P, BTR_OP_GET_NEXT, 0)));
    // The Next that ran off the end left currency on 60, so Previous gives 50 rather than 60
    // again.
    EXPECT_EQ(50u, id(Client->Get(P, BTR_OP_GET_PREVIOUS, 0)));
    // Key only, Get Direct and positions.
    TGot k = Client->Get(P, BTR_OP_GET_FIRST + BTR_OP_KEY_ONLY, 0);
    ASSERT_EQ(0, k.Status);
    EXPECT_EQ(U32(10), k.Key.substr(0, 4));
    ASSERT_EQ(0, Client->GetPosition(P, pos));
    EXPECT_EQ(20u, id(Client->Get(P, BTR_OP_GET_NEXT, 0)));
    TGot d = Client->GetDirect(P, pos, 0);
    EXPECT_EQ(U32(10) + U32(1), d.Data);
    // Get Direct moved currency back to 10 on key 0, so Next gives 20 a second time.
    EXPECT_EQ(20u, id(Client->Get(P, BTR_OP_GET_NEXT, 0)));
    EXPECT_EQ(BTR_ST_INVALID_RECORD_ADDRESS, Client->GetDirect(P, 12345, 0).Status);
}

TEST_P(EngineTest, FilesReopenIntact) {
    Make("Keep.dat", 24,
         {{{0, 4, BTR_TYPE_AUTOINCREMENT, 0}},
          {{4, 8, BTR_TYPE_STRING, BTR_KEY_DUPLICATES | BTR_KEY_MODIFIABLE}},
          {{12, 4, BTR_TYPE_INTEGER, BTR_KEY_NULL | BTR_KEY_DUPLICATES}}},
         BTR_FILE_VARIABLE);
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        // The fixed part is 24 bytes, followed by up to 299 variable ones. About one record in
        // seven has zero in key 2 and stays out of it, so the walk by that key is shorter than the
        // others.
        std::string r = U32(0) + std::string(8, char('a' + rng() % 5)) + U32(rng() % 7) + U32(0) + U32(0) +
                        std::string(rng() % 300, char('0' + i % 10));
        ASSERT_EQ(0, Client->Insert(P, r));
        if (i % 7 == 3) {
            // Record i got number i + 1, so i / 2 + 1 is already in the file. As i grows by 7
            // between deletes the result differs each time, for example 2, 6 and 9, and no record
            // is asked for after its deletion.
            ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(uint32_t(i / 2 + 1))).Status);
            ASSERT_EQ(0, Client->Delete(P));
        }
    }
    std::vector<std::vector<std::string>> before;
    for (int k = 0; k < 3; ++k) before.push_back(Walk(k));
    ASSERT_EQ(0, Client->Close(P));
    Restart();
    ASSERT_EQ(0, Client->Open(P, "Keep.dat"));
    // Comparing whole lists also checks the order of duplicates in keys 1 and 2, not just which
    // records are there.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(before[k], Walk(k)) << "key " << k;
}

// Commits of many records at once (inserts, key changes and deletes of more than a hundred
// records each), then the file read again from the store: every key holds exactly the records.
TEST_P(EngineTest, LargeCommitsKeepEveryKeyInStepWithTheRecords) {
    // key 0: unique at 0; key 1: duplicates at 4, modifiable; key 2: unique at 6, modifiable.
    Make("Many.dat", 12,
         {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}},
          {{4, 2, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES | BTR_KEY_MODIFIABLE}},
          {{6, 4, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_MODIFIABLE}}});
    // Each step below changes the file and this model together; at the end the reopened file has
    // to match it.
    std::map<uint32_t, std::string> model;  // by key 0
    auto record = [](uint32_t id, uint16_t group, uint32_t code) { return U32(id) + U16(group) + U32(code) + U16(0); };
    auto removeInOneCommit = [&](const std::vector<uint32_t>& ids) {
        ASSERT_EQ(0, Client->Begin());
        for (uint32_t id : ids) {
            ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(id)).Status);
            ASSERT_EQ(0, Client->Delete(P));
            model.erase(id);
        }
        ASSERT_EQ(0, Client->End());
    };
    // 171 records in one commit: runs of every statement size.
    ASSERT_EQ(0, Client->Begin());
    for (uint32_t i = 0; i < 171; ++i) {
        // 173 is prime, so the 171 products leave different remainders and the ids are distinct
        // but not in order. Of the ids 1 to 173, only 160 and 167 are left out.
        const uint32_t id = i * 7 % 173 + 1;
        std::string r = record(id, uint16_t(i % 5), 1000 + i);
        ASSERT_EQ(0, Client->Insert(P, r));
        model[id] = r;
    }
    ASSERT_EQ(0, Client->End());
    // Ascending checks of unique values over committed ones: the refused ones are refused.
    ASSERT_EQ(0, Client->Begin());
    int refused = 0;
    std::vector<uint32_t> added;
    for (uint32_t id = 1; id <= 180; ++id) {
        // Codes from 5001 up do not meet the 1000 to 1170 already stored, so a refusal can come
        // from key 0 alone.
        std::string r = record(id, 9, 5000 + id);
        const int status = Client->Insert(P, r);
        if (model.count(id)) {
            EXPECT_EQ(BTR_ST_DUPLICATE_KEY, status) << id;
            ++refused;
        } else {
            ASSERT_EQ(0, status) << id;
            model[id] = r;
            added.push_back(id);
        }
    }
    EXPECT_EQ(171, refused);
    ASSERT_EQ(0, Client->End());
    // What that commit added (records in one run of positions) removed again in one commit.
    ASSERT_GE(added.size(), 8u);
    ASSERT_NO_FATAL_FAILURE(removeInOneCommit(added));
    // One commit moves 90 records in keys 1 and 2 and deletes 85 others.
    ASSERT_EQ(0, Client->Begin());
    int n = 0;
    for (auto it = model.begin(); it != model.end(); ++n) {
        ASSERT_EQ(0, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(it->first)).Status);
        // With 171 records in the model, the even n move 86, those with remainder 1 delete 43, and
        // the other 42 stay as they are.
        if (n % 2 == 0 && n < 180) {
            // Six bytes written at offset 4 change key 1 and key 2 in one update. The codes from
            // 9001 up stay unique because each contains the record's id.
            const std::string moved = U16(uint16_t(7 - n % 3)) + U32(9000 + it->first);
            ASSERT_EQ(0, Client->UpdateChunk(P, BTR_CHUNK_RANDOM, 4, moved, 0));
            it->second.replace(4, moved.size(), moved);
            ++it;
        } else if (n % 4 == 1) {
            ASSERT_EQ(0, Client->Delete(P));
            // Erasing gives the next iterator, which is why the loop header advances n alone and
            // each branch moves it.
            it = model.erase(it);
        } else {
            ++it;
        }
    }
    ASSERT_EQ(0, Client->End());
    // A run of key 0 removed whole, and one with a record kept in its middle.
    std::vector<uint32_t> gone;
    for (const auto& [id, r] : model)
        if ((id >= 20 && id <= 60) || (id >= 100 && id <= 130 && id != 115)) gone.push_back(id);
    ASSERT_NO_FATAL_FAILURE(removeInOneCommit(gone));
    // Record 115 was the 115th in the model, so n was 114 and it was moved, not deleted. Without
    // it the second range would have no gap.
    ASSERT_TRUE(model.count(115));
    ASSERT_EQ(0, Client->Close(P));
    Restart();
    ASSERT_EQ(0, Client->Open(P, "Many.dat"));
    std::vector<std::string> expected;
    for (const auto& [id, r] : model) expected.push_back(r);
    // Order is checked separately for each key, so both sides are sorted by bytes here and
    // compared purely for content, repeats included.
    std::sort(expected.begin(), expected.end());
    const std::pair<size_t, size_t> fields[] = {{0, 4}, {4, 2}, {6, 4}};  // by key number
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "key " << k);
        std::vector<std::string> walked = Walk(k);
        // Reads the field from its last byte to its first, giving the little-endian number the key
        // is ordered by. Key 1 may repeat a value, while the unique keys must rise strictly.
        auto value = [&](const std::string& r) {
            uint32_t v = 0;
            for (size_t i = fields[k].second; i-- > 0;) v = v << 8 | uint8_t(r[fields[k].first + i]);
            return v;
        };
        for (size_t i = 1; i < walked.size(); ++i)
            EXPECT_TRUE(k == 1 ? value(walked[i - 1]) <= value(walked[i]) : value(walked[i - 1]) < value(walked[i]))
                << "at " << i;
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(expected, walked);
    }
    for (const auto& [id, r] : model) {
        // A walk shows that the entries exist; this shows that a lookup by each record's current
        // code reaches that record.
        const TGot g = Client->Get(P, BTR_OP_GET_EQUAL, 2, r.substr(6, 4));
        ASSERT_EQ(0, g.Status) << id;
        EXPECT_EQ(r, g.Data);
    }
}

TEST_P(EngineTest, CreateKeepsAndOpenModes) {
    Make("Modes.dat", 8, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}});
    std::string r = U32(1) + U32(1);
    ASSERT_EQ(0, Client->Insert(P, r));
    std::string spec = CreateBuffer(8, 0, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}});
    // With true, an existing file is kept and reported; with false it is replaced, as shown
    // further down, but not while it is open.
    EXPECT_EQ(BTR_ST_FILE_EXISTS, Client->Create("Modes.dat", spec, true));
    EXPECT_EQ(BTR_ST_FILE_LOCKED, Client->Create("Modes.dat", spec, false));  // open here
    EXPECT_EQ(1u, Walk(0).size());

    TPos second, third;
    EXPECT_EQ(BTR_ST_FILE_LOCKED, Client->Open(second, "Modes.dat", BTR_OPEN_EXCLUSIVE));
    ASSERT_EQ(0, Client->Open(second, "Modes.dat", BTR_OPEN_READ_ONLY));
    std::string r2 = U32(2) + U32(2);
    EXPECT_EQ(BTR_ST_ACCESS_DENIED, Client->Insert(second, r2));
    ASSERT_EQ(0, Client->Close(second));
    ASSERT_EQ(0, Client->Close(P));
    // Exclusive works in both directions: it is refused while another open exists, and once
    // granted it refuses a second open even from the same client.
    ASSERT_EQ(0, Client->Open(P, "Modes.dat", BTR_OPEN_EXCLUSIVE));
    EXPECT_EQ(BTR_ST_FILE_LOCKED, Client->Open(third, "Modes.dat"));
    ASSERT_EQ(0, Client->Close(P));
    EXPECT_EQ(BTR_ST_FILE_NOT_OPEN, Client->Close(P));
    EXPECT_EQ(0, Client->Create("Modes.dat", spec, false));
    ASSERT_EQ(0, Client->Open(P, "Modes.dat"));
    EXPECT_TRUE(Walk(0).empty());
    EXPECT_EQ(BTR_ST_FILE_NOT_FOUND, Client->Open(third, "Missing.dat"));
    // Another client cannot use this client's position block.
    TClient other(CallOf(*Engine), 2);
    EXPECT_EQ(BTR_ST_FILE_NOT_OPEN, other.Get(P, BTR_OP_GET_FIRST, 0).Status);
    // Bad specifications.
    EXPECT_EQ(BTR_ST_INVALID_KEY_POSITION, Client->Create("Bad.dat", CreateBuffer(8, 0, {{{6, 4, 14, 0}}})));
    EXPECT_EQ(BTR_ST_INVALID_KEY_LENGTH, Client->Create("Bad.dat", CreateBuffer(8, 0, {{{0, 3, 1, 0}}})));
    EXPECT_EQ(BTR_ST_PAGE_SIZE_ERROR, Client->Create("Bad.dat", CreateBuffer(8, 0, {{{0, 4, 14, 0}}}, 1000)));
    EXPECT_EQ(BTR_ST_DATA_BUFFER_TOO_SHORT, Client->Create("Bad.dat", spec.substr(0, 20)));
}

// A catalog's files hold the user's mail: only the user may read them, whatever the umask.
// A new file of one key in dir, open at pos, with one record inserted.
void MakeWithOneRecord(TClient& client, const std::string& dir, const std::string& name, TPos& pos) {
    // Names are looked up in the client's directory, so it is set first. Callers wrap this
    // function to notice a fatal failure, which ends just the function.
    ASSERT_EQ(0, client.SetDirectory(dir));
    ASSERT_EQ(0, client.Create(name, CreateBuffer(8, 0, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}})));
    ASSERT_EQ(0, client.Open(pos, name));
    std::string r = U32(1) + U32(1);
    ASSERT_EQ(0, client.Insert(pos, r));
}

TEST(EngineFiles, TableFilesAndTheJournalAreTheUsersAlone) {
    const std::string dir = TestSupport::MakeTempDir("modes");
    // This umask would let others read new files, so a mode of 0600 has to come from the engine
    // and not from the environment.
    const mode_t old = ::umask(022);
    {
        auto engine = std::make_unique<Btr::TBtrEngine>(std::make_shared<Btr::TBtrSqliteBackend>());
        TClient client(CallOf(*engine), 1);
        TPos pos;
        ASSERT_NO_FATAL_FAILURE(MakeWithOneRecord(client, dir, "Mode.dat", pos));
        // The files are examined while the table is still open, because SQLite normally removes
        // the -wal file when the last connection closes.
        for (const char* name : {"Mode.dat", "Mode.dat-wal", "RecMgr.jnl"}) {
            struct stat st {};
            ASSERT_EQ(0, ::stat((dir + "/" + name).c_str(), &st)) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
        ASSERT_EQ(0, client.Close(pos));
    }
    ::umask(old);
}

// The nice value of each thread of the process but the one given.
std::vector<int> NiceOfOtherThreads(pid_t but) {
    std::vector<int> nice;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = std::stoi(task.path().filename().string());
        // getpriority may return -1 as a real nice value, so errno is cleared before the call and
        // tested after it. A thread that ended since the listing sets errno and is left out.
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, id_t(tid));
        if (tid != but && errno == 0) nice.push_back(value);
    }
    return nice;
}

// A background caller runs at a higher nice value than the program; the engine's sync thread,
// which the program's calls wait for, keeps the program's own.
TEST(EngineThread, KeepsTheNiceValueOfTheThreadThatMadeTheEngine) {
    const std::string dir = TestSupport::MakeTempDir("nice");
    const int own = ::getpriority(PRIO_PROCESS, 0);
    // On Linux a new thread takes the nice value of the one that starts it. The engine is made
    // here, before the background thread raises its own value, so a sync thread started later from
    // that caller would show own + 5.
    auto engine = std::make_unique<Btr::TBtrEngine>(std::make_shared<Btr::TBtrSqliteBackend>());
    std::vector<int> others;
    std::thread background([&] {
        const pid_t tid = pid_t(::syscall(SYS_gettid));
        // Given a thread id, Linux changes that one thread, so the main thread keeps its value.
        ASSERT_EQ(0, ::setpriority(PRIO_PROCESS, id_t(tid), own + 5));
        TClient client(CallOf(*engine), 1);
        TPos pos;
        // The insert leaves a commit for the sync thread.
        ASSERT_NO_FATAL_FAILURE(MakeWithOneRecord(client, dir, "Nice.dat", pos));
        // The values are read while the engine and its threads are still alive. The list also
        // contains the main thread, whose value is the one expected.
        others = NiceOfOtherThreads(tid);
        ASSERT_EQ(0, client.Close(pos));
    });
    background.join();
    engine.reset();
    // An assertion that fails in the background thread returns from its lambda and leaves the list
    // empty. Without this check the loop below would then pass without comparing anything.
    EXPECT_FALSE(others.empty());
    for (int nice : others) EXPECT_EQ(own, nice);
}

TEST(EngineLibrary, LoadsByNameAndReportsItsVersion) {
    // RTLD_NOW resolves the library's symbols at once, so a missing one fails this load rather
    // than a later call.
    void* lib = ::dlopen((TestSupport::BinDir() + "libwbtrv32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << ::dlerror();
    auto call = reinterpret_cast<BTRCALLID_PROC>(::dlsym(lib, "BTRCALLID"));
    ASSERT_NE(nullptr, call);
    TClient client(call, 0);
    int major = 0, minor = 0;
    ASSERT_EQ(0, client.Version(major, minor));
    // The two parts are joined into one number for the comparison, so 6.15 becomes 615 and a
    // higher major version passes too.
    EXPECT_GE(major * 100 + minor, 615);
    EXPECT_EQ(BTR_ST_DIRECTORY_ERROR, client.SetDirectory(TestSupport::TestRoot() + "no-such-folder"));
    EXPECT_EQ(nullptr, ::dlopen("libwbtrv32-missing.so", RTLD_NOW));
    ::dlclose(lib);
}

// A memory backend's stores, each counting the reads of single variable parts.
class CountingBackend : public Btr::TBtrBackend {
public:
    // Passes each call to the store it owns and counts one kind of read on the way. The counter
    // belongs to the backend, so the backend must outlive its stores.
    struct TStore : Btr::TBtrStore {
        std::unique_ptr<Btr::TBtrStore> Inner;
        size_t* VarReads = nullptr;
        const std::string& Spec() const override { return Inner->Spec(); }
        Btr::TBtrMeta ReadMeta() override { return Inner->ReadMeta(); }
        uint32_t LastPos() override { return Inner->LastPos(); }
        bool ReadRecord(uint32_t pos, Btr::TBtrStoredRecord& out) override { return Inner->ReadRecord(pos, out); }
        bool ReadVariable(uint32_t pos, std::string& out) override {
            // Variable parts that Scan delivers through vars are not counted, so the counter shows
            // just those fetched one at a time.
            ++*VarReads;
            return Inner->ReadVariable(pos, out);
        }
        void Scan(size_t key, const Btr::TBtrEntry& probe, Btr::TBtrDirection direction, Btr::TBtrProbe from,
                  size_t limit, std::vector<Btr::TBtrEntry>& out, std::vector<Btr::TBtrStoredRecord>* records,
                  std::vector<std::string>* vars) override {
            Inner->Scan(key, probe, direction, from, limit, out, records, vars);
        }
    };
    bool Exists(const std::string& path) override { return Memory.Exists(path); }
    int Create(const std::string& path, const std::string& spec) override { return Memory.Create(path, spec); }
    int Open(const std::string& path, Btr::TBtrOpenMode mode, std::unique_ptr<Btr::TBtrStore>& out) override {
        auto store = std::make_unique<TStore>();
        store->VarReads = &VarReads;
        // The wrapper is handed out only after the inner open succeeded; on failure out stays
        // untouched and the half-built wrapper is freed.
        if (int status = Memory.Open(path, mode, store->Inner)) return status;
        out = std::move(store);
        return 0;
    }
    int Commit(std::vector<Btr::TBtrFileChange>& changes) override {
        // The engine knows the wrappers from Open, while the memory backend needs its own stores,
        // so each pointer is replaced before the commit goes on. The cast relies on every store
        // having come from Open above.
        for (Btr::TBtrFileChange& change : changes) change.Store = static_cast<TStore*>(change.Store)->Inner.get();
        return Memory.Commit(changes);
    }
    void Close(std::unique_ptr<Btr::TBtrStore> store) override {
        // The inner store moves back to the memory backend that made it, and the empty wrapper is
        // freed when this function returns.
        Memory.Close(std::move(static_cast<TStore*>(store.get())->Inner));
    }
    Btr::TBtrMemoryBackend Memory;
    size_t VarReads = 0;
};

// A walk that reads whole records takes their variable parts with the runs of entries it reads,
// in both directions and with runs whose parts exceed the cache, and reads a part changed since as
// it is now.
TEST(EngineWalkTest, WholeRecordsComeWithTheirVariablePartsAndAsCommitted) {
    auto backend = std::make_shared<CountingBackend>();
    // A cache of 256 KB keeps 128 KB of variable parts: fewer than a run of 256 records of 1 KB.
    Btr::TBtrEngine engine(backend, 256 << 10);
    TClient client(CallOf(engine), 1);
    ASSERT_EQ(0, client.SetDirectory(TestSupport::MakeTempDir("walk")));
    ASSERT_EQ(0,
              client.Create("Walk.dat", CreateBuffer(8, BTR_FILE_VARIABLE, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}})));
    TPos pos;
    ASSERT_EQ(0, client.Open(pos, "Walk.dat"));
    constexpr uint32_t kRecords = 1200;
    std::vector<std::string> records;
    for (uint32_t id = 0; id < kRecords; ++id) {
        // The variable parts are 1000 to 1006 bytes, about 1.2 MB over 1200 records, far more than
        // the cache holds. The changing lengths and letters expose a part attached to the wrong
        // record.
        std::string r = U32(id) + U32(0) + std::string(1000 + id % 7, char('a' + id % 26));
        ASSERT_EQ(0, client.Insert(pos, r));
        records.push_back(r);
    }
    ASSERT_EQ(0, client.Close(pos));
    ASSERT_EQ(0, client.Open(pos, "Walk.dat"));
    auto walk = [&](bool forward) {
        std::vector<std::string> seen;
        TGot g = client.Get(pos, forward ? BTR_OP_GET_FIRST : BTR_OP_GET_LAST, 0);
        for (; g.Status == 0; g = client.Get(pos, forward ? BTR_OP_GET_NEXT : BTR_OP_GET_PREVIOUS, 0))
            seen.push_back(g.Data);
        EXPECT_EQ(BTR_ST_END_OF_FILE, g.Status);
        // Turned round so that both directions are compared with the same list in ascending order.
        if (!forward) std::reverse(seen.begin(), seen.end());
        return seen;
    };
    for (const bool forward : {true, false}) {
        // Set back before each walk so that the inserts and the other direction do not count.
        backend->VarReads = 0;
        EXPECT_TRUE(records == walk(forward)) << (forward ? "forward" : "backward");
        // The limit is 120 single reads for 1200 records, so a walk that fetched each part by
        // itself would fail clearly while a few stray reads are allowed.
        EXPECT_LT(backend->VarReads, kRecords / 10) << (forward ? "forward" : "backward");
    }
    // A record changed after the walks read it is read anew.
    TGot g = client.Get(pos, BTR_OP_GET_EQUAL, 0, U32(600));
    ASSERT_EQ(0, g.Status);
    // Offset 8 is the first byte of the variable part, so the key and fixed bytes stay the same.
    // Nothing in the key's entry reveals the change, and the next walk must still return the new
    // bytes.
    ASSERT_EQ(0, client.UpdateChunk(pos, BTR_CHUNK_RANDOM, 8, std::string(50, 'z'), 0));
    records[600].replace(8, 50, std::string(50, 'z'));
    EXPECT_TRUE(records == walk(true));
}

}  // namespace
