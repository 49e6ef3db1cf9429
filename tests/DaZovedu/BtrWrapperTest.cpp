#include "BtrCall.h"
#include "BtrDatabase.h"
#include "BtrStatus.h"
#include "BtrWrapper.h"
#include "QoExceptions.h"

#include "RtlDateTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

// An engine that records what reaches it and answers as a test says.
struct TRecordedCall {
    // The code as it arrives, lock bias included, so a test can tell a locking Get from a plain
    // one.
    int Operation;
    int KeyNumber;
    uint32_t Subfunction;
    uint32_t Offset;
    uint32_t Length;
    std::vector<uint8_t> Bytes;  // the chunk's data
};

struct TRecordingEngine {
    std::vector<TRecordedCall> Calls;
    int Status = 0;
    // Zero means that locking Gets are answered with Status like other calls.
    int LockedStatus = 0;  // answer to Gets with a lock bias
    uint16_t Major = 7, Minor = 0;
    uint32_t ChunkAnswer = 0xFFFFFFFF;  // bytes a chunk read gives back (all by default)
};

TRecordingEngine* gEngine = nullptr;

int16_t RecordingEntry(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength, void* keyBuffer,
                       uint8_t keyLength, int8_t keyNumber, const uint8_t* clientId) {
    TRecordedCall call{operation, keyNumber, 0, 0, 0, {}};
    // The length is checked before the buffer is taken for a chunk descriptor; a shorter one is
    // recorded with zeros. The data is not in the descriptor but behind its DataAddress, and it is
    // copied so that it outlasts the call.
    if (operation == BTR_OP_UPDATE_CHUNK && *dataLength >= sizeof(BTR_CHUNK_UPDATE)) {
        auto* d = static_cast<BTR_CHUNK_UPDATE*>(dataBuffer);
        call.Subfunction = d->SubFunction;
        call.Offset = d->ChunkOffset;
        call.Length = d->ChunkLength;
        auto* p = static_cast<const uint8_t*>(d->DataAddress);
        call.Bytes.assign(p, p + d->ChunkLength);
    } else if (operation == BTR_OP_GET_DIRECT && keyNumber == BTR_CHUNK_KEY) {
        auto* d = static_cast<BTR_CHUNK_READ*>(dataBuffer);
        call.Subfunction = d->SubFunction;
        call.Offset = d->ChunkOffset;
        call.Length = d->ChunkLength;
        // With the default answer the minimum is the length asked for. With ChunkAnswer at 5000 a
        // request for 12000 gets 5000 bytes, and the data length reported back says so.
        uint32_t give = std::min(d->ChunkLength, gEngine->ChunkAnswer);
        std::memset(d->DataAddress, 'c', give);
        *dataLength = static_cast<uint16_t>(give);
    } else if (operation == BTR_OP_VERSION) {
        // The reply starts with two 16-bit numbers, low byte first, and a letter for the engine
        // type. Only the low bytes are filled, so versions up to 255 can be played.
        auto* r = static_cast<uint8_t*>(dataBuffer);
        r[0] = static_cast<uint8_t>(gEngine->Major);
        r[1] = 0;
        r[2] = static_cast<uint8_t>(gEngine->Minor);
        r[3] = 0;
        r[4] = 'N';
    }
    gEngine->Calls.push_back(call);
    // Catches the no-wait lock bias. The bias of the wait mode is lower, so such Gets fall through
    // to Status, which LockModesRetryOnTheirClock counts on when it expects 0 with LockedStatus
    // still at 84.
    if (operation >= BTR_OP_BIAS_NOWAIT && gEngine->LockedStatus) return static_cast<int16_t>(gEngine->LockedStatus);
    return static_cast<int16_t>(gEngine->Status);
}

class WrapperTest : public testing::Test {
protected:
    void SetUp() override {
        gEngine = &Engine;
        // Has to follow the line above, as the entry uses gEngine without a check. TearDown goes
        // the other way round and removes the entry before it clears the pointer.
        TBtrWrapper::UseEngineEntry(RecordingEntry);
        Rtl::SetManualClock(Rtl::EncodeDate(2026, 12, 15));
    }
    void TearDown() override {
        TBtrWrapper::UseEngineEntry(nullptr);
        Rtl::UseSystemClock();
        gEngine = nullptr;
    }
    TRecordingEngine Engine;
    uint8_t Block[TBtrWrapper::PositionBlockSize] = {};
};

TEST_F(WrapperTest, ClientIdCarriesProcessAndSession) {
    TBtrWrapper wrapper("/cat/", 0x0203);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(wrapper.ClientId[i], 0);
    unsigned pid = (wrapper.ClientId[12] | wrapper.ClientId[13] << 8);
    EXPECT_GE(pid, 64u);
    // The session number goes in low byte first: 0x0203 gives 0x03, then 0x02. The engines further
    // down tell clients apart by byte 14 for this reason.
    EXPECT_EQ(wrapper.ClientId[14], 0x03);
    EXPECT_EQ(wrapper.ClientId[15], 0x02);
}

TEST_F(WrapperTest, LongAppendsAndUpdatesGoOutInPiecesOfMaxChunk) {
    TBtrWrapper wrapper("/cat/", 1);
    std::vector<uint8_t> data(30000);
    // The pattern repeats after 256 bytes, which does not divide 12000: the first piece starts
    // with 0, the second with 32. Pieces swapped or sent twice would therefore fail the comparison
    // of the joined data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(wrapper.AppendChunks(Block, data.data(), 30000, 2), 0);
    ASSERT_EQ(Engine.Calls.size(), 3u);
    std::vector<uint8_t> joined;
    for (const auto& c : Engine.Calls) {
        EXPECT_EQ(c.Operation, BTR_OP_UPDATE_CHUNK);
        EXPECT_EQ(c.Subfunction, BTR_CHUNK_APPEND);
        EXPECT_EQ(c.KeyNumber, 2);
        joined.insert(joined.end(), c.Bytes.begin(), c.Bytes.end());
    }
    EXPECT_EQ(Engine.Calls[0].Length, 12000u);
    EXPECT_EQ(Engine.Calls[1].Length, 12000u);
    EXPECT_EQ(Engine.Calls[2].Length, 6000u);
    EXPECT_EQ(joined, data);

    Engine.Calls.clear();
    // The first piece goes to offset 100, the later ones carry on in the record where the one
    // before stopped. 25000 bytes make pieces of 12000, 12000 and 1000.
    ASSERT_EQ(wrapper.UpdateChunks(Block, data.data(), 0, 25000, 100), 0);
    ASSERT_EQ(Engine.Calls.size(), 3u);
    EXPECT_EQ(Engine.Calls[0].Subfunction, BTR_CHUNK_RANDOM);
    EXPECT_EQ(Engine.Calls[0].Offset, 100u);
    EXPECT_EQ(Engine.Calls[1].Subfunction, BTR_CHUNK_NEXT_IN_RECORD);
    EXPECT_EQ(Engine.Calls[2].Length, 1000u);

    // The first failure stops the pieces.
    Engine.Calls.clear();
    Engine.Status = 103;
    EXPECT_EQ(wrapper.AppendChunks(Block, data.data(), 30000, 0), 103);
    EXPECT_EQ(Engine.Calls.size(), 1u);
}

TEST_F(WrapperTest, ChunkReadsStopAtAShortPiece) {
    TBtrWrapper wrapper("/cat/", 1);
    std::vector<uint8_t> out(30000);
    uint32_t total = 0;
    ASSERT_EQ(wrapper.GetChunks(Block, 77, total, 30000, 500, out.data()), 0);
    EXPECT_EQ(total, 30000u);
    ASSERT_EQ(Engine.Calls.size(), 3u);
    EXPECT_EQ(Engine.Calls[0].Subfunction, BTR_CHUNK_RANDOM);
    EXPECT_EQ(Engine.Calls[0].Offset, 500u);
    EXPECT_EQ(Engine.Calls[1].Subfunction, BTR_CHUNK_NEXT_IN_RECORD);

    Engine.Calls.clear();
    // Less than the 12000 asked for, which the wrapper takes as the end of the record: one call,
    // status 0, and total set afresh to 5000 instead of added to the 30000 from before.
    Engine.ChunkAnswer = 5000;
    ASSERT_EQ(wrapper.GetChunks(Block, 77, total, 30000, 0, out.data()), 0);
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(Engine.Calls.size(), 1u);
}

TEST_F(WrapperTest, LockModesRetryOnTheirClock) {
    TBtrWrapper wrapper("/cat/", 1);
    Engine.LockedStatus = 84;
    uint8_t data[16];
    uint8_t key[TBtrWrapper::KeyBufferSize] = {};
    uint16_t length = sizeof data;
    // Outside a transaction every lock mode answers 500, even when the engine read the record.
    Engine.LockedStatus = 0;
    // The engine answers success here, so the 500 comes from the wrapper itself. It keeps a caller
    // from believing in a lock that does not exist without a transaction.
    for (TBtrLockMode mode : {BtrLockRetry10s, BtrLockRetry60s, BtrLockWait, BtrLockNoRetry})
        EXPECT_EQ(wrapper.GetByKey(Block, data, mode, BtrGetEqual, 0, key, length), 500);
    EXPECT_EQ(wrapper.GetByKey(Block, data, BtrLockNone, BtrGetEqual, 0, key, length), 0);

    ASSERT_EQ(wrapper.BeginTransaction(), 0);
    Engine.LockedStatus = 84;
    struct Case {
        TBtrLockMode mode;
        uint64_t minMs, maxMs;
    };
    // The timed modes try again until their span is used up and then return the engine's 84; the
    // last mode gives up at once, without the clock moving.
    const Case cases[] = {{BtrLockRetry10s, 10000, 10100}, {BtrLockRetry60s, 60000, 60100}, {BtrLockNoRetry, 0, 0}};
    for (const auto& c : cases) {
        Engine.Calls.clear();
        uint64_t start = Rtl::GetTickCount64();
        EXPECT_EQ(wrapper.GetByKey(Block, data, c.mode, BtrGetEqual, 0, key, length), 84);
        uint64_t waited = Rtl::GetTickCount64() - start;
        EXPECT_GE(waited, c.minMs) << static_cast<int>(c.mode);
        EXPECT_LE(waited, c.maxMs) << static_cast<int>(c.mode);
        // Even the timed modes ask with the no-wait bias. The waiting is done by the wrapper
        // between the tries, not inside the engine.
        EXPECT_EQ(Engine.Calls.front().Operation, BTR_OP_GET_EQUAL + BTR_OP_BIAS_NOWAIT);
    }
    // The wait mode uses its own bias and is not retried.
    Engine.Calls.clear();
    EXPECT_EQ(wrapper.GetByKey(Block, data, BtrLockWait, BtrGetLast, 0, key, length), 0);
    EXPECT_EQ(Engine.Calls.back().Operation, BTR_OP_GET_LAST + BTR_OP_BIAS_WAIT);
    EXPECT_EQ(wrapper.EndTransaction(), 0);
    EXPECT_FALSE(wrapper.InTransaction);
}

// An engine whose checkpoint holds the writes until its wait lets them go; the wait makes a call
// of another client on another thread meanwhile, which goes through only if the lock is free.
struct THeldEngine {
    // Atomic like the other counters, since client 2 calls in from a second thread.
    std::atomic<int> Held{0};  // writes still answered "held"
    std::atomic<int> Inserts{0}, Others{0}, Waits{0};
    bool OtherCallWent = true;
};
THeldEngine* gHeld = nullptr;

// Client 1 makes the writes, anyone else is counted and let through. A held answer uses up one of
// Held, so with Held at 2 the third try succeeds.
int16_t HeldEntry(uint16_t operation, void*, void*, uint16_t*, void*, uint8_t, int8_t, const uint8_t* clientId) {
    if (clientId[14] != 1) {
        ++gHeld->Others;
        return 0;
    }
    if (operation == BTR_OP_INSERT) ++gHeld->Inserts;
    if (gHeld->Held > 0) {
        --gHeld->Held;
        return BTR_ST_WRITES_HELD;
    }
    return 0;
}

// Called by the wrapper between two tries of a held write, on the writing thread. If the wrapper
// kept its lock meanwhile, the Version call of the other thread could not get through.
void HeldWait(uint16_t operation) {
    EXPECT_EQ(BTR_OP_INSERT, operation);
    ++gHeld->Waits;
    std::future<int> other = std::async(std::launch::async, [] {
        TBtrWrapper reader("/cat/", 2);
        int major = 0, minor = 0;
        char type = 0;
        return reader.Version(major, minor, type);
    });
    // The other call has five seconds to come back. The flag is and-ed with its old value, so one
    // late call is not covered up by a later one in time.
    gHeld->OtherCallWent = gHeld->OtherCallWent && other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST_F(WrapperTest, AWriteThatACheckpointHoldsWaitsOutsideTheLockAndIsMadeAgain) {
    THeldEngine held;
    gHeld = &held;
    // Runs once with a wait entry and once without; the cast gives both list elements the same
    // type.
    for (TBtrWaitEntry wait : {&HeldWait, static_cast<TBtrWaitEntry>(nullptr)}) {
        held.Held = 2;
        held.Inserts = 0;
        TBtrWrapper::UseEngineEntry(HeldEntry, wait);
        TBtrWrapper wrapper("/cat/", 1);
        uint8_t record[8] = {};
        uint8_t key[TBtrWrapper::KeyBufferSize] = {};
        EXPECT_EQ(0, wrapper.Insert(Block, record, 0, key, sizeof record));
        // Two held answers and the one that goes through.
        EXPECT_EQ(3, held.Inserts);
    }
    // Waits and Others are not reset between the runs: both twos come from the first run, and the
    // second adds nothing.
    EXPECT_EQ(2, held.Waits);  // without a wait entry the wrapper sleeps between the calls
    EXPECT_EQ(2, held.Others);
    EXPECT_TRUE(held.OtherCallWent) << "a call of another thread waited for the held write";
    // The entry must be gone before gHeld is cleared, as it uses the pointer unchecked.
    TBtrWrapper::UseEngineEntry(nullptr);
    gHeld = nullptr;
}

// Client 1 keeps the engine busy with call after call; client 2's call must not wait for all of them.
std::atomic<bool> gBusyStop{false};
std::atomic<int> gBusyCalls{0};
int16_t BusyEntry(uint16_t, void*, void*, uint16_t*, void*, uint8_t, int8_t, const uint8_t* clientId) {
    if (clientId[14] == 1) {
        ++gBusyCalls;
        // The sleep happens inside the engine call, so the busy client holds the lock for about 2
        // ms at a time and asks for it again straight after.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

TEST_F(WrapperTest, AThreadThatCallsAgainAndAgainDoesNotKeepTheLockFromAWaitingOne) {
    TBtrWrapper::UseEngineEntry(BusyEntry);
    gBusyStop = false;
    std::thread busy([] {
        TBtrWrapper background("/cat/", 1);
        // Ends the busy caller after five seconds even if nobody sets the stop flag.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!gBusyStop && std::chrono::steady_clock::now() < until) background.Reset();
    });
    // Every core busy: a thread woken for the lock waits for a core, while the busy caller,
    // still on its own, takes the lock back at once.
    std::vector<std::thread> load;
    // hardware_concurrency may answer 0 when the number is unknown, so at least two threads spin.
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([] {
            while (!gBusyStop) {
            }
        });
    // Gives the busy caller and the load time to get going before the first measured call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TBtrWrapper window("/cat/", 2);
    // The busy caller's calls while the other one waits: as many as fit in the wait before the
    // lock is handed over (10 ms of 2 ms calls), not as many as it likes.
    int most = 0;
    for (int i = 0; i < 30; ++i) {
        const int before = gBusyCalls;
        EXPECT_EQ(0, window.Reset());
        // The difference is the number of calls the busy client got in during one Reset of the
        // other.
        most = std::max(most, gBusyCalls - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A 10 ms wait has room for five calls of 2 ms; the rest up to 8 is leeway for scheduling.
    EXPECT_LE(most, 8);
    // The spinning threads have no time limit of their own, so the flag has to be set before the
    // joins. The entry is taken out after them, when no thread can still be calling it.
    gBusyStop = true;
    busy.join();
    for (std::thread& thread : load) thread.join();
    TBtrWrapper::UseEngineEntry(nullptr);
}

TEST_F(WrapperTest, BadArgumentsAreSoftwareErrors) {
    TBtrWrapper wrapper("/cat/", 1);
    uint8_t data[4];
    uint8_t key[TBtrWrapper::KeyBufferSize] = {};
    uint16_t length = 4;
    // A direct Get goes by record address, not by key, so GetByKey refuses it before the engine is
    // called. The wrong arguments of this test raise an assertion rather than return a status.
    EXPECT_THROW(wrapper.GetByKey(Block, data, BtrLockNone, BtrGetDirect, 0, key, length), Rtl::EAssertionFailed);
    EXPECT_THROW(wrapper.Open("x", 3, Block), Rtl::EAssertionFailed);
    // The fourth field is the segment type, and 7 is not one the wrapper takes.
    TBtrSegment bad{1, 4, 0, 7, 0};
    TBtrFileDescription spec{};
    EXPECT_THROW(wrapper.CreateFile("x", spec, false, &bad, 1), Rtl::EAssertionFailed);
}

TEST_F(WrapperTest, CreateKeepsAnExistingFileUnlessOverwriting) {
    TBtrWrapper wrapper("/cat/", 1);
    TBtrSegment segments[] = {{1, 4, 0, BtrSegAutoInc, 0}, {5, 8, 0x13, BtrSegString, 1}};
    TBtrFileDescription spec{100, 4096, 2, 1};
    wrapper.CreateFile("Tfl.dat", spec, false, segments, 2);
    wrapper.CreateFile("Tfl.dat", spec, true, segments, 2);
    ASSERT_EQ(Engine.Calls.size(), 2u);
    // The choice travels in the key number: -1 asks the engine to keep an existing file, 0 to
    // replace it. Both calls reach the engine, which decides on the existing file.
    EXPECT_EQ(Engine.Calls[0].KeyNumber, -1);
    EXPECT_EQ(Engine.Calls[1].KeyNumber, 0);
}

TEST_F(WrapperTest, DatabaseRefusesOldEngines) {
    struct Case {
        uint16_t major, minor;
        bool accepted;
    };
    // Major counts before minor: 5.99 is refused in spite of its high minor number and 7.0
    // accepted in spite of its low one. Within 6 the minor number decides.
    for (const Case& c : {Case{6, 10, false}, Case{5, 99, false}, Case{6, 15, true}, Case{7, 0, true}}) {
        Engine.Major = c.major;
        Engine.Minor = c.minor;
        if (c.accepted) {
            // The library name is not looked at while an engine entry is installed, so no such
            // file is needed.
            EXPECT_NO_THROW(TBtrDatabase("/cat", "libdoes-not-matter.so"));
        } else {
            try {
                TBtrDatabase db("/cat", "libdoes-not-matter.so");
                ADD_FAILURE() << "accepted " << c.major << "." << c.minor;
            } catch (const EQoError& e) {
                EXPECT_EQ(e.Message(), "Invalid Microkernel Database Engine version (" + std::to_string(c.major) + "." +
                                           std::to_string(c.minor) + ").");
            }
        }
    }
}

TEST(EngineLoadTest, MissingLibraryAnswers20) {
    EXPECT_EQ(TBtrWrapper::LoadEngine("libno-such-engine.so"), 20);
    EXPECT_FALSE(TBtrWrapper::EngineLoaded());
    TBtrWrapper::UnloadEngine();  // harmless
    try {
        TBtrDatabase db("/cat", "libno-such-engine.so");
        ADD_FAILURE();
    } catch (const EQoError& e) {
        EXPECT_NE(e.Message().find("Database error 20: The MKDE or Btrieve requestor is inactive"), std::string::npos);
    }
}

TEST(StatusTextTest, KnownAndUnknownNumbers) {
    EXPECT_EQ(BtrStatusText(0), "The operation was successful");
    EXPECT_EQ(BtrStatusText(84), "The record or page is locked");
    EXPECT_EQ(BtrStatusText(501), "The variable data length is inconsistent with the actual read length");
    // Numbers in gaps between known ones, beyond them and below zero get the same fallback text,
    // so callers can pass in a status unchecked.
    for (int unknown : {33, 57, 70, 75, 89, 99, 108, 131, 499, 1012, 2008, -1})
        EXPECT_EQ(BtrStatusText(unknown), "Message text not available") << unknown;
}

}  // namespace
