/*
 * Carries out the record manager's calls on keyed record files. Call takes the engine's lock,
 * unpacks the arguments into a TCall, finds the client and hands over to Dispatch, whose methods
 * find the file through the cursor named in the caller's position block. Inside a transaction
 * changes gather in the client's overlay of each file and reach the backend in one commit at End;
 * outside one they are committed at once. Record locks and claims on unique values stand on the
 * file and keep other clients off until Release. A sync thread brings commits to the disk and lets
 * the lock go while it waits.
 */
#include "BtrEngine.h"

#include "BtrCall.h"
#include "BtrExtended.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace Btr {

// The arguments of one call, with the lock bias split from the operation. The pointers are the
// caller's and may be null, so the methods test them before use. DataLength is both input and
// output: DataLen reads the buffer's size, SetDataLen puts the size of the answer in its place.
struct TBtrEngine::TCall {
    int Op = 0;
    int Lock = 0;  // a lock bias was added
    void* Pb = nullptr;
    char* Data = nullptr;
    uint16_t* DataLength = nullptr;
    char* Key = nullptr;
    uint8_t KeyLength = 0;
    int KeyNumber = 0;
    TBtrClient* Client = nullptr;
    uint16_t DataLen() const { return DataLength ? *DataLength : 0; }
    void SetDataLen(size_t n) {
        if (DataLength) *DataLength = uint16_t(n);
    }
};

namespace {

constexpr char kMagic[4] = {'P', 'B', 'T', 'R'};

// CursorOf compares this tag with the one in a position block, so that a block filled by an
// earlier engine or another process is almost surely refused instead of matching one of our cursor
// ids.
uint32_t NewTag() {
    std::random_device rd;
    return rd() ^ uint32_t(::getpid());
}

// Text of a name in a key buffer: up to its NUL or its length.
std::string KeyText(const char* key, uint8_t length) {
    // A null key reads as an empty name, which Open and Create answer with an invalid file name
    // and SetDirectory with a directory error.
    if (!key) return std::string();
    size_t n = 0;
    while (n < length && key[n]) ++n;
    return std::string(key, n);
}

}  // namespace

TBtrEngine::TBtrEngine(std::shared_ptr<TBtrBackend> backend, size_t cacheBytes)
    : FBackend(std::move(backend)), FCacheBytes(cacheBytes), FTag(NewTag()) {
    FBackend->RunCheckpointsApart();
    // StartFlusher expects the lock, and the new thread waits for it in FlushLater until this
    // constructor is done.
    std::lock_guard<TBtrOwnedMutex> guard(FLock);
    StartFlusher();
}

void TBtrEngine::StartFlusher() {
    assert(HoldsLock());
    // A thread starts at the nice value of the thread that starts it and cannot go below it
    // later: the sync thread starts with the engine (the program's first call) and stays, so
    // that a background caller at a higher nice value never passes its own on to it.
    FFlusherEnded = false;
    FFlusher = std::make_unique<std::thread>([this] { FlushLater(); });
}

// The sync thread goes first, because it uses the backend and the lock. StopFlusher returns with
// the lock held, and Shutdown takes it itself, hence the unlock between them.
TBtrEngine::~TBtrEngine() {
    StopFlusher(true);
    FLock.unlock();
    Shutdown();
}

void TBtrEngine::Shutdown() {
    std::lock_guard<TBtrOwnedMutex> guard(FLock);
    // Open transactions are dropped, not committed. This comes before the cursors close, so that a
    // file's overlay count is down and its last cursor can close it.
    for (auto& [id, client] : FClients)
        if (client->InTransaction) Release(*client);
    // The ids are copied because CloseCursor erases from FCursors, which would break a loop over
    // the map itself.
    std::vector<uint64_t> cursors;
    for (auto& [id, cur] : FCursors) cursors.push_back(id);
    for (uint64_t id : cursors) CloseCursor(id);
    // Points at a client owned by FClients, so it must be cleared before the map is.
    FLastClient = nullptr;
    FClients.clear();
    DebugCheck();
}

int16_t TBtrEngine::Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
                         void* keyBuffer, uint8_t keyLength, int8_t keyNumber, const uint8_t* clientId) {
    // Counts the callers that stand before the lock. LetWaitingCallIn reads it as a hint and no
    // other data hangs on it, so relaxed order is enough.
    FCallsWaiting.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<TBtrOwnedMutex> guard(FLock);
    FCallsWaiting.fetch_sub(1, std::memory_order_relaxed);
#ifndef NDEBUG
    // Whichever way the call returns, still under the lock.
    struct TCheckAfter {
        const TBtrEngine& Engine;
        ~TCheckAfter() { Engine.DebugCheck(); }
    } checkAfter{*this};
#endif
    TCall c;
    c.Op = operation;
    if (c.Op >= BTR_OP_CONCURRENT) {
        c.Op -= BTR_OP_CONCURRENT;
        // The concurrent bias is accepted for the start of a transaction and for nothing else.
        if (c.Op != BTR_OP_BEGIN_TRANSACTION) return BTR_ST_INVALID_OPERATION;
    } else if (c.Op >= 100) {
        // Operation 213, for example, splits into lock bias 2 and operation 13. Dispatch later
        // decides whether that operation may carry a lock.
        c.Lock = c.Op / 100;
        c.Op %= 100;
        if (c.Lock > 4) return BTR_ST_INVALID_OPERATION;
    }
    c.Pb = positionBlock;
    c.Data = static_cast<char*>(dataBuffer);
    c.DataLength = dataLength;
    c.Key = static_cast<char*>(keyBuffer);
    c.KeyLength = keyLength;
    c.KeyNumber = keyNumber;
    // A call that may write is turned away, before it looks at anything, while a checkpoint waits
    // for the disk without the lock: its caller waits outside its own lock; reads go on meanwhile.
    if (!ReadsOnly(c.Op) && Held(c.Op)) return BTR_ST_WRITES_HELD;
    try {
        // Stands inside the try because a new client needs memory. No exception may leave Call:
        // callers know status codes alone.
        c.Client = &ClientOf(clientId);
        // A file that a checkpoint works on without the lock waits as a held write does.
        if (const TBtrStore* busy = FBackend->Busy()) {
            // A call without a valid cursor is not held here; it goes on to Dispatch, where its
            // method reports the fault in its own way.
            TBtrCursor* cur = CursorOf(c);
            if (cur && cur->File->Store() == busy) return BTR_ST_WRITES_HELD;
        }
        const int status = Dispatch(c);
        // Runs after failed operations too, since it also counts the call, and a call of whatever
        // outcome shows the sync thread that the engine is not at rest.
        ScheduleFlush();
        return int16_t(status);
    } catch (const TBtrReadError& e) {
        std::fprintf(stderr, "Record manager: %s\n", e.what());
        return e.Status;
    } catch (const std::bad_alloc&) {
        return BTR_ST_DISK_FULL;
    } catch (...) {
        return BTR_ST_IO_ERROR;
    }
}

bool TBtrEngine::Held(int op) const {
    // A read is held only while the file it reads may be the one a checkpoint works on.
    if (ReadsOnly(op)) return FBackend->Busy() != nullptr;
    return FBackend->WritesHeld() || ((op == BTR_OP_OPEN || op == BTR_OP_CREATE) && FBackend->FilesHeld());
}

// For a caller that got BTR_ST_WRITES_HELD and has let go of its own locks. It returns without a
// result, after MaxHeldWait at the latest, so the caller repeats its call and may be turned away
// again.
void TBtrEngine::WaitForWrites(uint16_t operation) {
    std::unique_lock<TBtrOwnedMutex> guard(FLock);
    // A read waits for the step that works on its file, which is the one that works now.
    const TBtrStore* busy = FBackend->Busy();
    // For a read it is enough that the checkpoint has moved on from the file it worked on when the
    // wait began, even if it is busy with another one by now.
    FWritesGo.wait_for(guard, MaxHeldWait, [this, operation, busy] {
        return !Held(operation) || (ReadsOnly(operation) && FBackend->Busy() != busy);
    });
}

bool TBtrEngine::ReadsOnly(int op) {
    // The key-only gets are brought down to the range of the plain gets, so one comparison covers
    // both.
    if (op >= BTR_OP_GET_EQUAL + BTR_OP_KEY_ONLY && op <= BTR_OP_GET_LAST + BTR_OP_KEY_ONLY) op -= BTR_OP_KEY_ONLY;
    // The start of a transaction counts as a read because it just sets a flag on the client.
    // Operations not listed here are treated as writes, so a new one is held during checkpoints
    // until it is added.
    return (op >= BTR_OP_GET_EQUAL && op <= BTR_OP_GET_LAST) || op == BTR_OP_GET_POSITION || op == BTR_OP_GET_DIRECT ||
           op == BTR_OP_VERSION || op == BTR_OP_GET_NEXT_EXTENDED || op == BTR_OP_GET_PREVIOUS_EXTENDED ||
           op == BTR_OP_GET_EQUAL_MANY || op == BTR_OP_BEGIN_TRANSACTION;
}

void TBtrEngine::ScheduleFlush() {
    assert(HoldsLock());
    // FlushLater compares this count before and after a delay to learn whether calls came in
    // between.
    ++FCalls;
    if (FStopping || !FBackend->FlushPending()) return;
    if (FFlusher) {
        if (!FFlusherEnded) {
            // An idle sync thread takes up the commits; a checkpoint the call made due starts at
            // once, not after the delay.
            if (FFlusherIdle || FBackend->CheckpointDue()) FFlushWake.notify_all();
            return;
        }
        // Joining under the lock cannot deadlock: the thread set FFlusherEnded under this lock as
        // its last act, so it needs the lock no more.
        FFlusher->join();
        FFlusher.reset();
    }
    // Only in a child after a fork: the thread that forked stopped the sync thread.
    StartFlusher();
}

// Body of the sync thread. The outer loop waits idle until commits are pending; the inner one goes
// round once a delay while calls keep coming, and leaves when the files have taken in what waited
// or the thread is told to end. The lock is held except in waits and in the steps that let it go
// themselves.
void TBtrEngine::FlushLater() {
    std::unique_lock<TBtrOwnedMutex> lock(FLock);
    // While calls go on, the files keep taking commits into their open groups; once the engine
    // rests for a whole delay, they take in what waits, and the thread waits for the next call
    // that leaves commits waiting.
    while (!FStopping && !FFlushNow) {
        FFlusherIdle = true;
        FFlushWake.wait(lock, [this] { return FStopping || FFlushNow || FBackend->FlushPending(); });
        FFlusherIdle = false;
        for (;;) {
            // Noted before the delay. If the count is the same afterwards, no call finished
            // meanwhile and the engine counts as resting.
            const uint64_t calls = FCalls;
            FFlushWake.wait_for(lock, FlushDelay,
                                [this] { return FStopping || FFlushNow || FBackend->CheckpointDue(); });
            // Looked at before the request to stop, so a checkpoint that is due still runs then.
            // The continue starts a fresh delay with a fresh count.
            if (FBackend->CheckpointDue()) {
                RunCheckpoint(lock);
                continue;
            }
            if (FStopping || FFlushNow) break;
            if (FCalls == calls) {
                FlushInSteps(lock);
                break;
            }
            // While calls go on, each round brings at least the journal to the disk, so a commit
            // need not wait for the engine to rest.
            SyncJournalApart(lock);
            // A group that grew old ends while calls go on, so that no group takes in more
            // commits at its end than a file takes in a few seconds.
            if (EndGroupApart(lock, std::chrono::steady_clock::now() - kGroupAge)) {
                lock.unlock();
                LetWaitingCallIn();
                lock.lock();
            }
            if (!FBackend->FlushPending()) break;
        }
    }
    // Takes in what was pending when the thread was told to end. The lock stays held from here to
    // the end, so whoever sees FFlusherEnded set also finds the flush done.
    FBackend->Flush();
    FFlusherEnded = true;
}

// Expects the lock and returns with it held. False means there was nothing to sync and the lock
// was kept throughout; true means it was let go meanwhile, so the caller must look again at
// whatever it knew about the engine.
bool TBtrEngine::SyncJournalApart(std::unique_lock<TBtrOwnedMutex>& lock) {
    std::unique_ptr<TBtrBackend::TJournalSync> sync = FBackend->StartJournalSync();
    if (!sync) return false;
    // The disk's wait holds no lock, so the calls go on meanwhile.
    lock.unlock();
    sync->Wait();
    lock.lock();
    FBackend->FinishJournalSync(*sync);
    return true;
}

// Ends one group of commits that was opened before the given time. False means that there was
// none, in which case the lock was kept, or that the group could not end, in which case it was let
// go for the write.
bool TBtrEngine::EndGroupApart(std::unique_lock<TBtrOwnedMutex>& lock,
                               std::chrono::steady_clock::time_point openedBefore) {
    std::unique_ptr<TBtrBackend::TGroupEnd> end = FBackend->StartGroupEnd(openedBefore);
    if (!end) return false;
    // A big file's group takes tens of milliseconds to write, which the reads of the other files
    // need not wait for; the calls that the held writes turned away come in once it is written.
    lock.unlock();
    end->Wait();
    lock.lock();
    const bool ended = FBackend->FinishGroupEnd(*end);
    // Wakes the held calls even if the group did not end, since the write they waited for is over
    // either way.
    FWritesGo.notify_all();
    return ended;
}

void TBtrEngine::FlushInSteps(std::unique_lock<TBtrOwnedMutex>& lock) {
    // The journal reaches the disk without the lock, and the files take in their groups one a
    // step, so that a call that comes meanwhile waits for one file's group at most. Commits that
    // come meanwhile make the flush wait for the engine to rest again.
    for (bool first = true;; first = false) {
        // Tested again in each round, because the lock was let go in the one before and any of
        // these may have changed.
        if (FStopping || FFlushNow || FBackend->CheckpointDue()) return;
        // In the first round a sync is expected, for the commits that led here. In a later one it
        // means that new commits came, so the engine is not at rest and FlushLater starts another
        // delay.
        if (SyncJournalApart(lock) && !first) return;
        // The latest possible time makes each open group old enough, so the steps go on until none
        // is left to end.
        if (!EndGroupApart(lock, std::chrono::steady_clock::time_point::max())) {
            // Commits that came while the journal was synced wait for it again first.
            if (SyncJournalApart(lock)) return;
            break;
        }
        lock.unlock();
        LetWaitingCallIn();
        lock.lock();
    }
    // What is left: a file whose group could not end, or a backend that ends its groups at once.
    FBackend->Flush();
}

// Expects the lock and returns with it held. The run does its Step under the lock and its Wait
// without, and the loop ends when Step has no more to do.
void TBtrEngine::RunCheckpoint(std::unique_lock<TBtrOwnedMutex>& lock) {
    if (std::unique_ptr<TBtrBackend::TCheckpointRun> run = FBackend->StartCheckpoint()) {
        while (run->Step()) {
            // A call that the last step held may go on; commits may go on before the run ends,
            // and their journal reaches the disk between its steps.
            FWritesGo.notify_all();
            // While writes are held no commit can come in, so the journal is synced here just when
            // they are let through.
            if (!FBackend->WritesHeld()) SyncJournalApart(lock);
            lock.unlock();
            run->Wait();
            LetWaitingCallIn();
            lock.lock();
        }
    }
    FWritesGo.notify_all();
}

// Has to be called without the lock, or the call it waits for could never get in.
void TBtrEngine::LetWaitingCallIn() {
    assert(!HoldsLock());
    // The call that waited while the step ran takes the lock first; a plain mutex would let this
    // thread take it back at once, step after step, while that call (and its caller's own lock,
    // which other threads wait for) waits for the whole checkpoint.
    const auto until = std::chrono::steady_clock::now() + kLetCallInFor;
    while (FCallsWaiting.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Returns with FLock held, and the caller has to unlock it. With stopping true no thread is
// started again; with false the thread ends for now and may be replaced, as a fork needs.
void TBtrEngine::StopFlusher(bool stopping) {
    FLock.lock();
    FStopping = FStopping || stopping;
    while (FFlusher) {
        // The handle is taken out before the lock is let go, so that nobody else joins the same
        // thread. A call that comes during the join finds no thread and may start one, which is
        // why this is a loop.
        std::unique_ptr<std::thread> flusher = std::move(FFlusher);
        FFlushNow = true;
        FLock.unlock();
        FFlushWake.notify_all();
        flusher->join();
        FLock.lock();
    }
    // Reset under the lock, or the next sync thread would end as soon as it starts.
    FFlushNow = false;
}

// Leaves no sync thread and no pending commits, as a thread does not survive in a forked child and
// work copied into both processes could be written twice. The lock is free again at the end, so
// other threads may still call before the fork happens.
void TBtrEngine::PrepareFork() {
    StopFlusher(false);
    FBackend->Flush();
    FLock.unlock();
}

void TBtrEngine::AfterForkInParent() {
    std::lock_guard<TBtrOwnedMutex> guard(FLock);
    // A call that came after PrepareFork may have started the thread already.
    if (!FFlusher && !FStopping) StartFlusher();
}

// Takes no lock, since the thread that forked is the one thread in the child. The handle is let go
// without being destroyed: the destructor of a joinable std::thread ends the program.
void TBtrEngine::AfterForkInChild() {
    // A sync thread that another thread started since PrepareFork does not exist here: its handle
    // is dropped without a join, and the child starts its own at its first commit.
    if (FFlusher) (void)FFlusher.release();
    FFlusherEnded = false;
    FFlusherIdle = false;
}

int TBtrEngine::Dispatch(TCall& c) {
    assert(HoldsLock());
    // The lock bias is allowed on gets that return a record. A key-only get lies outside this
    // range and is refused with one.
    const bool lockable = (c.Op >= BTR_OP_GET_EQUAL && c.Op <= BTR_OP_GET_LAST) || c.Op == BTR_OP_GET_DIRECT;
    if (c.Lock && !lockable) return BTR_ST_INVALID_OPERATION;
    switch (c.Op) {
        case BTR_OP_OPEN: return Open(c);
        case BTR_OP_CLOSE: return Close(c);
        case BTR_OP_INSERT: return Insert(c);
        case BTR_OP_DELETE: return Delete(c);
        case BTR_OP_CREATE: return Create(c);
        case BTR_OP_SET_DIRECTORY: return SetDirectory(c);
        case BTR_OP_BEGIN_TRANSACTION: return Begin(c);
        case BTR_OP_END_TRANSACTION: return End(c);
        case BTR_OP_ABORT_TRANSACTION: return Abort(c);
        case BTR_OP_GET_POSITION: return GetPosition(c);
        case BTR_OP_GET_DIRECT: return GetDirect(c);
        case BTR_OP_VERSION: return Version(c);
        case BTR_OP_RESET: return Reset(c);
        case BTR_OP_GET_NEXT_EXTENDED: return Extended(c, TBtrDirection::Forward);
        case BTR_OP_GET_PREVIOUS_EXTENDED: return Extended(c, TBtrDirection::Backward);
        case BTR_OP_UPDATE_CHUNK: return UpdateChunk(c);
        case BTR_OP_GET_EQUAL_MANY: return GetEqualMany(c);
        default:
            if (c.Op >= BTR_OP_GET_EQUAL && c.Op <= BTR_OP_GET_LAST) return Get(c, c.Op, TGetPart::Record);
            if (c.Op >= BTR_OP_GET_EQUAL + BTR_OP_KEY_ONLY && c.Op <= BTR_OP_GET_LAST + BTR_OP_KEY_ONLY)
                return Get(c, c.Op - BTR_OP_KEY_ONLY, TGetPart::KeyOnly);
            return BTR_ST_INVALID_OPERATION;
    }
}

// Finds the client of an id and makes it at its first call. Calls with a null id share one client,
// and with it its transaction and directory.
TBtrClient& TBtrEngine::ClientOf(const uint8_t* id) {
    assert(HoldsLock());
    TBtrClientId key{};
    if (id) std::memcpy(key.data(), id, key.size());
    // Calls come in runs from one client.
    if (FLastClient && FLastClient->Id == key) return *FLastClient;
    auto& slot = FClients[key];
    if (!slot) {
        slot = std::make_unique<TBtrClient>();
        slot->Id = key;
    }
    // A bare pointer into FClients: whoever erases a client has to clear it, as Shutdown and Reset
    // do.
    FLastClient = slot.get();
    return *slot;
}

// Turns the caller's position block into a cursor. The block is outside memory, so it holds an id
// and no pointer: four bytes of mark, four of tag, then eight of id. A block that was not opened,
// was closed, or belongs to another engine or client gives null, which the methods report as a
// file not open.
TBtrCursor* TBtrEngine::CursorOf(TCall& c) {
    assert(HoldsLock());
    if (!c.Pb) return nullptr;
    auto pb = static_cast<const char*>(c.Pb);
    if (std::memcmp(pb, kMagic, 4) != 0 || GetU32(pb + 4) != FTag) return nullptr;
    auto it = FCursors.find(GetU64(pb + 8));
    if (it == FCursors.end() || it->second->Client != c.Client) return nullptr;
    return it->second.get();
}

// Callers test the returned status as a condition, which works because success is zero. On a
// refusal for read-only access cur is set nevertheless.
int TBtrEngine::WriterOf(TCall& c, TBtrCursor*& cur) {
    assert(HoldsLock());
    cur = CursorOf(c);
    if (!cur) return BTR_ST_FILE_NOT_OPEN;
    return cur->ReadOnly ? BTR_ST_ACCESS_DENIED : BTR_ST_SUCCESS;
}

int TBtrEngine::KeyedCursorOf(TCall& c, TBtrCursor*& cur) {
    assert(HoldsLock());
    cur = CursorOf(c);
    if (!cur) return BTR_ST_FILE_NOT_OPEN;
    const int k = c.KeyNumber;
    return k < 0 || k >= int(cur->File->KeyCount()) ? BTR_ST_INVALID_KEY_NUMBER : BTR_ST_SUCCESS;
}

// Null stands for the committed records alone: the client has no transaction, or has neither
// changed nor locked anything in this file. Take may create the overlay, so a view fetched before
// it has to be fetched again.
TBtrOverlay* TBtrEngine::ViewOf(TBtrClient& client, TBtrFile& file) {
    assert(HoldsLock());
    if (!client.InTransaction) return nullptr;
    auto it = client.Overlays.find(&file);
    return it == client.Overlays.end() ? nullptr : &it->second;
}

// Creates the overlay at the first change or lock in the file, with one index and one claim list
// per key. The raised count keeps the file open until Release, even after the client has closed
// its last cursor.
TBtrOverlay& TBtrEngine::OverlayOf(TBtrClient& client, TBtrFile& file) {
    assert(HoldsLock());
    auto [it, added] = client.Overlays.try_emplace(&file);
    if (added) {
        it->second.Index.resize(file.KeyCount());
        it->second.Claims.resize(file.KeyCount());
        ++file.Overlays;
    }
    return it->second;
}

// Makes the one spelling under which FFiles knows a file: with the client's directory /data, the
// name sub\..\a.btr becomes /data/a.btr. Two spellings thus meet in the same TBtrFile. The path is
// settled as text, so symbolic links are not followed.
std::string TBtrEngine::Resolve(const TBtrClient& client, std::string name) const {
    assert(HoldsLock());
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) return name;
    if (name[0] != '/') {
        // The client's own directory comes first, then the one set last by whichever client, then
        // the working directory of the process.
        std::string dir = !client.Directory.empty() ? client.Directory : FDirectory;
        if (dir.empty()) dir = std::filesystem::current_path().string();
        name = dir + "/" + name;
    }
    return std::filesystem::path(name).lexically_normal().string();
}

// Makes a record the cursor's current one. A null entry means that the record has no entry in this
// key: it can be updated or deleted, but next and previous are refused. The chunk offset goes back
// to 0, so the chunk operations set ChunkNext after this call.
void TBtrEngine::Position(TBtrCursor& cur, int key, const TBtrEntry* entry, uint32_t pos) {
    assert(HoldsLock());
    cur.Key = key;
    cur.HasEntry = entry != nullptr;
    if (entry) cur.Entry = *entry;
    cur.HasRecord = true;
    cur.Pos = pos;
    cur.ChunkPos = pos;
    cur.ChunkNext = 0;
}

// Counts handles, overlays and exclusive opens afresh from the cursors and clients and compares
// them with the counters on the files, then checks that locks and claims match in both directions.
// With NDEBUG it does nothing.
void TBtrEngine::DebugCheck() const {
#ifndef NDEBUG
    assert(HoldsLock());
    // By address alone: a pointer to a client that is gone must not be read.
    std::unordered_set<const TBtrClient*> clients;
    for (const auto& [key, client] : FClients) clients.insert(client.get());
    auto live = [&](const TBtrClient* client) { return clients.count(client) > 0; };
    assert(!FLastClient || live(FLastClient));
    struct TUses {
        int Handles = 0, Overlays = 0, Exclusive = 0;
    };
    std::unordered_map<const TBtrFile*, TUses> uses;
    for (const auto& [path, f] : FFiles) {
        assert(f->Path() == path && f->Store());
        // Enters each open file with zero counts, so that a cursor or overlay on a file missing
        // from FFiles trips the asserts below.
        uses[f.get()];
    }
    for (const auto& [id, cur] : FCursors) {
        assert(cur->Id == id && id < FNextCursor);
        auto file = uses.find(cur->File);
        assert(file != uses.end());
        ++file->second.Handles;
        file->second.Exclusive += cur->Exclusive;
        assert(live(cur->Client) && cur->Client->Cursors.count(id));
        assert(cur->Key >= -1 && cur->Key < int(cur->File->KeyCount()));
        assert(!cur->HasEntry || cur->Key >= 0);
    }
    for (const auto& [key, client] : FClients) {
        assert(client->Id == key);
        for (uint64_t id : client->Cursors) {
            auto it = FCursors.find(id);
            assert(it != FCursors.end() && it->second->Client == client.get());
        }
        // Overlays, and the record locks and unique values they hold, exist only inside a transaction.
        assert(client->InTransaction || client->Overlays.empty());
        for (const auto& [f, ov] : client->Overlays) {
            auto file = uses.find(f);
            assert(file != uses.end());
            ++file->second.Overlays;
            assert(ov.Index.size() == f->KeyCount() && ov.Claims.size() == f->KeyCount());
            for (uint32_t pos : ov.Locks) {
                auto lock = f->Locks.find(pos);
                assert(lock != f->Locks.end() && lock->second == client.get());
            }
            for (size_t k = 0; k < ov.Claims.size(); ++k)
                for (const std::string* v : ov.Claims[k]) {
                    auto claim = f->Claims[k].find(*v);
                    // Compares addresses as well as values: the overlay must point at the very
                    // string stored in the file's claim.
                    assert(claim != f->Claims[k].end() && &claim->first == v && claim->second == client.get());
                }
        }
    }
    for (const auto& [path, f] : FFiles) {
        const TUses& use = uses.at(f.get());
        assert(f->Handles == use.Handles && f->Overlays == use.Overlays);
        // A file no handle and no overlay refers to is closed.
        assert(f->Handles > 0 || f->Overlays > 0);
        assert(f->Exclusive == (use.Exclusive > 0) && (!f->Exclusive || f->Handles == 1));
        auto held = [&](const TBtrClient* holder) {
            return live(holder) && holder->InTransaction && holder->Overlays.count(f.get());
        };
        for (const auto& [pos, holder] : f->Locks) assert(held(holder));
        assert(f->Claims.size() == f->KeyCount());
        for (const auto& claims : f->Claims)
            for (const auto& [value, holder] : claims) assert(held(holder));
    }
#endif
}

// ---- files

int TBtrEngine::Open(TCall& c) {
    assert(HoldsLock());
    std::string path = Resolve(*c.Client, KeyText(c.Key, c.KeyLength));
    if (path.empty()) return BTR_ST_INVALID_FILE_NAME;
    if (!c.Pb) return BTR_ST_POSITION_BLOCK_LENGTH;
    const TBtrOpenMode mode = c.KeyNumber == BTR_OPEN_EXCLUSIVE ? TBtrOpenMode::Exclusive : TBtrOpenMode::Shared;
    const bool exclusive = mode == TBtrOpenMode::Exclusive;
    TBtrFile* f = nullptr;
    auto it = FFiles.find(path);
    if (it != FFiles.end()) {
        f = it->second.get();
        // An exclusive open also fails while a transaction still has an overlay of the file, even
        // if no handle is left, since its commit is yet to come.
        if (f->Exclusive || (exclusive && (f->Handles > 0 || f->Overlays > 0))) return BTR_ST_FILE_LOCKED;
    } else {
        std::unique_ptr<TBtrStore> store;
        int status = FBackend->Open(path, mode, store);
        if (status != BTR_ST_SUCCESS) return status;
        TBtrFileSpec spec;
        // On a failure before the file is entered in FFiles the store goes back to the backend, so
        // a failed open leaves nothing behind.
        if (TBtrFileSpec::Parse(store->Spec(), spec) != BTR_ST_SUCCESS) {
            FBackend->Close(std::move(store));
            return BTR_ST_IO_ERROR;
        }
        auto file = std::make_unique<TBtrFile>(path, std::move(store), std::move(spec), FCacheBytes);
        status = file->Load();
        if (status != BTR_ST_SUCCESS) {
            FBackend->Close(file->ReleaseStore());
            return status;
        }
        f = file.get();
        FFiles.emplace(path, std::move(file));
    }
    ++f->Handles;
    if (exclusive) f->Exclusive = true;
    auto cur = std::make_unique<TBtrCursor>();
    // Ids count upwards and are not handed out again, so an old copy of a closed position block
    // cannot reach a newer cursor.
    cur->Id = FNextCursor++;
    cur->File = f;
    cur->Client = c.Client;
    cur->ReadOnly = c.KeyNumber == BTR_OPEN_READ_ONLY;
    cur->Exclusive = exclusive;
    auto pb = static_cast<char*>(c.Pb);
    // The whole block is cleared first; bytes 0 to 3 then take the mark, 4 to 7 the tag and 8 to
    // 15 the cursor's id, as CursorOf reads them.
    std::memset(pb, 0, BTR_POSITION_BLOCK_SIZE);
    std::memcpy(pb, kMagic, 4);
    PutU32(pb + 4, FTag);
    PutU64(pb + 8, cur->Id);
    c.Client->Cursors.insert(cur->Id);
    FCursors.emplace(cur->Id, std::move(cur));
    return BTR_ST_SUCCESS;
}

// Erases the id from FCursors and from its client, so callers that loop over either work on a copy
// of the ids. An unknown id is ignored.
void TBtrEngine::CloseCursor(uint64_t id) {
    assert(HoldsLock());
    auto it = FCursors.find(id);
    if (it == FCursors.end()) return;
    TBtrFile* f = it->second->File;
    // An exclusive file has exactly one handle, so closing that handle ends the exclusive use.
    if (it->second->Exclusive) f->Exclusive = false;
    --f->Handles;
    it->second->Client->Cursors.erase(id);
    FCursors.erase(it);
    // Comes last, because it may destroy the file.
    MaybeCloseFile(f);
}

void TBtrEngine::MaybeCloseFile(TBtrFile* f) {
    assert(HoldsLock());
    if (f->Handles > 0 || f->Overlays > 0) return;
    // Inserts raise the counters in Meta at once, even in a transaction that is aborted later.
    // Here they are stored without a record change, so that the next open does not hand out the
    // same numbers again.
    if (f->MetaDirty) {
        std::vector<TBtrFileChange> changes(1);
        changes[0].Store = f->Store();
        changes[0].Meta = f->Meta;
        FBackend->Commit(changes);
    }
    FBackend->Close(f->ReleaseStore());
    // Destroys the TBtrFile; the pointer must not be used after this.
    FFiles.erase(f->Path());
}

int TBtrEngine::Close(TCall& c) {
    assert(HoldsLock());
    TBtrCursor* cur = CursorOf(c);
    if (!cur) return BTR_ST_FILE_NOT_OPEN;
    // Closing does not end the client's transaction: its overlay stays and keeps the file open,
    // and End still commits the changes.
    CloseCursor(cur->Id);
    std::memset(c.Pb, 0, BTR_POSITION_BLOCK_SIZE);
    return BTR_ST_SUCCESS;
}

int TBtrEngine::Create(TCall& c) {
    assert(HoldsLock());
    std::string path = Resolve(*c.Client, KeyText(c.Key, c.KeyLength));
    if (path.empty()) return BTR_ST_INVALID_FILE_NAME;
    // Asked before the data buffer is looked at, so a caller that keeps existing files learns that
    // the file exists even with an unusable description.
    const bool exists = FBackend->Exists(path);
    if (exists && c.KeyNumber == BTR_CREATE_KEEP) return BTR_ST_FILE_EXISTS;
    if (!c.Data) return BTR_ST_DATA_BUFFER_TOO_SHORT;
    TBtrFileSpec spec;
    int status = TBtrFileSpec::Parse(std::string_view(c.Data, c.DataLen()), spec);
    if (status != BTR_ST_SUCCESS) return status;
    // A file in use here cannot be replaced, since its TBtrFile still works with the present
    // store.
    if (FFiles.count(path)) return BTR_ST_FILE_LOCKED;
    return FBackend->Create(path, spec.Raw);
}

int TBtrEngine::SetDirectory(TCall& c) {
    assert(HoldsLock());
    std::string dir = KeyText(c.Key, c.KeyLength);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    if (dir.empty()) return BTR_ST_DIRECTORY_ERROR;
    if (dir[0] != '/') dir = std::filesystem::current_path().string() + "/" + dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return BTR_ST_DIRECTORY_ERROR;
    c.Client->Directory = dir;
    // Besides being the client's own, the directory becomes the default for clients that have set
    // none.
    FDirectory = dir;
    return BTR_ST_SUCCESS;
}

int TBtrEngine::Version(TCall& c) {
    assert(HoldsLock());
    if (!c.Data || c.DataLen() < 5) return BTR_ST_DATA_BUFFER_TOO_SHORT;
    // Entries take five bytes: two for the major version, two for the minor and one letter. A
    // buffer of 12 bytes gets two entries and the length 10; one of 100 bytes still gets three.
    size_t entries = std::min<size_t>(3, c.DataLen() / 5);
    for (size_t i = 0; i < entries; ++i) {
        char* e = c.Data + 5 * i;
        PutU16(e, BTR_VERSION_MAJOR);
        PutU16(e + 2, BTR_VERSION_MINOR);
        e[4] = 'W';
    }
    c.SetDataLen(entries * 5);
    return BTR_ST_SUCCESS;
}

// ---- locks and changes

bool TBtrEngine::LockedByOther(TBtrFile& f, uint32_t pos, const TBtrClient& client) const {
    assert(HoldsLock());
    auto it = f.Locks.find(pos);
    return it != f.Locks.end() && it->second != &client;
}

// A client's own claim does not stand in its way, so it may delete a unique value and insert it
// again in one transaction.
bool TBtrEngine::ClaimedByOther(TBtrFile& f, size_t key, const std::string& encoded, const TBtrClient& client) const {
    assert(HoldsLock());
    auto it = f.Claims[key].find(encoded);
    return it != f.Claims[key].end() && it->second != &client;
}

namespace {

// Checks a change of one record (before: the record at pos in the view, or none for an insert;
// after: the new image, or none for a delete) against locks, key rules and unique values. What it
// finds of each key goes to keys, whose buffers serve the next check again.
template <typename FClaimed>
int CheckChange(TBtrFile& f, const TBtrOverlay* view, uint32_t pos, bool hasBefore, const TBtrImage* after, THold& hold,
                std::vector<TBtrKeyChange>& changes, FClaimed claimedByOther) {
    const auto& keys = f.Spec().Keys;
    // The buffers grow but do not shrink, so after a file with more keys the tail holds old data;
    // only as many elements as this file has keys are valid.
    if (changes.size() < keys.size()) changes.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        TBtrKeyChange& d = changes[k];
        d.Before = hasBefore && f.EntryOf(view, pos, k, d.BeforeEntry);
        d.After = after && f.ImageEntry(*after, pos, k, d.AfterEntry);
        // A key counts as changed when the record enters or leaves its index, or when it stays but
        // its value differs.
        d.Changed = d.Before != d.After || (d.Before && d.BeforeEntry.Key != d.AfterEntry.Key);
        d.Alone = false;
        // An insert or delete passes here: the rule concerns a record that exists both before and
        // after.
        if (hasBefore && after && d.Changed && !keys[k].Modifiable) return BTR_ST_KEY_NOT_MODIFIABLE;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        const TBtrKeyChange& d = changes[k];
        if (!d.Changed) continue;
        // Equal values are allowed in this key, so there is nothing to claim; the changed entry
        // gets a new insertion order instead.
        if (keys[k].Duplicates) {
            if (d.After) hold.NewSeqs.push_back(k);
            continue;
        }
        // The value given up is claimed as well. Otherwise another client could take it before
        // this transaction ends, and an abort would bring back a record whose unique value is in
        // use.
        if (d.Before) {
            if (claimedByOther(k, d.BeforeEntry.Key)) return BTR_ST_RECORD_LOCKED;
            // A pointer into the shared buffers, not a copy: the hold is valid until the next
            // check, or until the entries are moved out.
            hold.Claims.emplace_back(k, &d.BeforeEntry.Key);
        }
        if (d.After) {
            // Tested before the search for duplicates, so a value that another open transaction
            // holds is reported as locked, not as a duplicate; that transaction may still be
            // aborted.
            if (claimedByOther(k, d.AfterEntry.Key)) return BTR_ST_RECORD_LOCKED;
            hold.Claims.emplace_back(k, &d.AfterEntry.Key);
        }
    }
    // A key with another unique key within it needs no look of its own once that key's new value
    // was found alone: a record equal in this key would be equal in that one.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < keys.size(); ++k) {
            TBtrKeyChange& d = changes[k];
            const int within = keys[k].UniqueWithin;
            // The first pass takes the keys with no other unique key within them, the second the
            // rest, so that Alone is settled before it is relied on.
            if ((within >= 0) != (pass == 1) || !d.Changed || !d.After || keys[k].Duplicates) continue;
            if (within >= 0 && changes[size_t(within)].Alone) continue;
            if (f.HasOther(view, k, d.AfterEntry.Key, pos)) return BTR_ST_DUPLICATE_KEY;
            d.Alone = true;
        }
    return BTR_ST_SUCCESS;
}

}  // namespace

// Holds the record lock and the unique values of a change inside a transaction.
void TBtrEngine::Take(TBtrClient& client, TBtrFile& f, uint32_t pos, const THold& hold) {
    assert(HoldsLock());
    // Outside a transaction the change is committed within the same call under the engine's lock,
    // so nobody could meet a lock or claim.
    if (!client.InTransaction) return;
    TBtrOverlay& ov = OverlayOf(client, f);
    auto [lock, added] = f.Locks.try_emplace(pos, &client);
    // Entered in the overlay's list just when the lock is new to this client, so that a record
    // locked twice is listed once. Callers have ruled out another client's lock before.
    if (added || lock->second != &client) {
        lock->second = &client;
        ov.Locks.push_back(pos);
    }
    for (auto& [key, v] : hold.Claims) {
        // The file's own copy of the value stays until the claim ends, so the overlay points to it.
        const auto [claim, claimed] = f.Claims[key].emplace(*v, &client);
        if (claimed) ov.Claims[key].push_back(&claim->first);
    }
}

// Leaves what it found of each key in FKeyChanges, where Insert picks it up. The next check
// overwrites it, and the pointers in hold lead there too.
int TBtrEngine::Check(TBtrFile& f, const TBtrOverlay* view, const TBtrClient& client, uint32_t pos, bool hasBefore,
                      const TBtrImage* after, THold& hold) {
    assert(HoldsLock());
    return CheckChange(f, view, pos, hasBefore, after, hold, FKeyChanges,
                       [&](size_t key, const std::string& v) { return ClaimedByOther(f, key, v, client); });
}

// Replaces the client's own image of a record. An empty image marks a deletion, and its element
// stays in Changes to hide the committed record. If entries are given, they must belong to this
// image and are moved from.
void TBtrEngine::SetOverlay(TBtrFile& f, TBtrOverlay& ov, uint32_t pos, std::optional<TBtrImage> image,
                            TBtrKeyChange* entries) {
    assert(HoldsLock());
    TBtrEntry e;
    auto it = ov.Changes.find(pos);
    // The entries of the client's previous image are worked out again and removed first, or the
    // index would still lead to the old key values.
    if (it != ov.Changes.end() && it->second)
        for (size_t k = 0; k < f.KeyCount(); ++k)
            if (f.ImageEntry(*it->second, pos, k, e)) ov.Index[k].erase(e);
    if (image)
        for (size_t k = 0; k < f.KeyCount(); ++k) {
            if (entries) {
                if (entries[k].After) ov.Index[k].insert(std::move(entries[k].AfterEntry));
            } else if (f.ImageEntry(*image, pos, k, e)) {
                ov.Index[k].insert(e);
            }
        }
    ov.Changes[pos] = std::move(image);
}

int TBtrEngine::Change(TBtrCursor& cur, uint32_t pos, std::optional<TBtrImage> image, TBtrKeyChange* entries) {
    assert(HoldsLock());
    TBtrFile& f = *cur.File;
    // Nothing reaches the backend yet; End gathers the overlays into one commit.
    if (cur.Client->InTransaction) {
        SetOverlay(f, OverlayOf(*cur.Client, f), pos, std::move(image), entries);
        return BTR_ST_SUCCESS;
    }
    std::vector<TBtrFileChange> changes(1);
    TBtrFileChange& change = changes[0];
    change.Store = f.Store();
    if (image) change.Puts.push_back(f.PutOf(pos, std::move(*image)));
    else change.Deletes.push_back(pos);
    // The counters travel in the same commit as the record, so a position or number in use cannot
    // be stored without them.
    change.Meta = f.Meta;
    int status = FBackend->Commit(changes);
    // On a failed commit ApplyCommitted is not reached and MetaDirty stays as it was, so raised
    // counters are still stored later.
    if (status != BTR_ST_SUCCESS) return status;
    f.ApplyCommitted(pos);
    f.MetaDirty = false;
    return BTR_ST_SUCCESS;
}

// ---- records

int TBtrEngine::Insert(TCall& c) {
    assert(HoldsLock());
    TBtrCursor* cur = nullptr;
    if (int refused = WriterOf(c, cur)) return refused;
    TBtrFile& f = *cur->File;
    const TBtrFileSpec& spec = f.Spec();
    const uint16_t len = c.DataLen();
    // The fixed part has to be complete. With a RecordLength of 100, 99 bytes are refused in
    // either kind of file, while 101 are accepted where records have a variable part.
    if (!c.Data || len < spec.RecordLength || (!spec.Variable() && len > spec.RecordLength))
        return BTR_ST_DATA_BUFFER_TOO_SHORT;
    const int k = c.KeyNumber;
    // Key number -1 inserts without moving the cursor and without returning a key.
    if (k < -1 || k >= int(f.KeyCount())) return BTR_ST_INVALID_KEY_NUMBER;
    if (k >= 0 && (!c.Key || c.KeyLength < spec.Keys[k].Length)) return BTR_ST_KEY_BUFFER_TOO_SHORT;

    TBtrImage image;
    image.Data.assign(c.Data, len);
    if (spec.HasDuplicateKeys()) image.Seqs.assign(f.KeyCount(), 0);
    std::vector<std::pair<size_t, int64_t>> autos;
    for (size_t i = 0; i < f.KeyCount(); ++i) {
        const TBtrKey& key = spec.Keys[i];
        if (key.AutoSegment < 0) continue;
        const TBtrSegment& seg = key.Segments[0];
        int64_t v = GetInt(image.Data.data() + seg.Offset, seg.Length);
        // Zero asks for the next number. With a highest value of 41 the record gets 42; a caller's
        // own 50 is kept, and the next zero then gets 51.
        if (v == 0) {
            v = f.Meta.AutoHigh[i] + 1;
            PutInt(image.Data.data() + seg.Offset, seg.Length, v);
        }
        autos.emplace_back(i, v);
    }
    TBtrClient& client = *c.Client;
    TBtrOverlay* view = ViewOf(client, f);
    // The hold of the last insert serves again, so that its buffers do.
    THold& hold = FInsertHold;
    hold.Claims.clear();
    hold.NewSeqs.clear();
    int status = Check(f, view, client, 0, false, &image, hold);
    if (status != BTR_ST_SUCCESS) return status;
    // The counters move once the check has passed, so a refused insert uses up no numbers. After
    // that they are not taken back: an aborted transaction leaves gaps.
    for (size_t key : hold.NewSeqs) image.Seqs[key] = f.Meta.NextSeq++;
    const uint32_t pos = f.Meta.NextPos++;
    for (auto [key, v] : autos) f.Meta.AutoHigh[key] = std::max(f.Meta.AutoHigh[key], v);
    f.MetaDirty = true;
    // Has to come before Change, which moves the keys out of FKeyChanges while hold still points
    // at them.
    Take(client, f, pos, hold);
    // The entries the check found are the record's once they have its position and insertion
    // orders; the overlay takes them as they are.
    for (size_t i = 0; i < f.KeyCount(); ++i) {
        TBtrKeyChange& d = FKeyChanges[i];
        if (!d.After) continue;
        // The check ran with position 0, before the real one was given out.
        d.AfterEntry.Pos = pos;
        d.AfterEntry.Seq = EntrySeq(spec, i, image.Seqs);
    }
    // The key the caller gets back is taken before the image moves into the change; the
    // autoincrement values are the ones the image holds.
    TBtrEntry entry;
    bool indexed = false;
    std::string keyValue;
    if (k >= 0) {
        indexed = FKeyChanges[size_t(k)].After;
        if (indexed) entry = FKeyChanges[size_t(k)].AfterEntry;
        KeyValue(spec.Keys[k], image.Data.data(), keyValue);
    }
    status = Change(*cur, pos, std::move(image), FKeyChanges.data());
    if (status != BTR_ST_SUCCESS) return status;
    // The caller's buffer gets the assigned numbers after the change has succeeded; until then
    // they stood in our image alone.
    for (auto [key, v] : autos) {
        const TBtrSegment& seg = spec.Keys[key].Segments[0];
        PutInt(c.Data + seg.Offset, seg.Length, v);
    }
    if (k >= 0) {
        Position(*cur, k, indexed ? &entry : nullptr, pos);
        std::memcpy(c.Key, keyValue.data(), keyValue.size());
    }
    return BTR_ST_SUCCESS;
}

int TBtrEngine::Delete(TCall& c) {
    assert(HoldsLock());
    TBtrCursor* cur = nullptr;
    if (int refused = WriterOf(c, cur)) return refused;
    TBtrFile& f = *cur->File;
    TBtrClient& client = *c.Client;
    TBtrOverlay* view = ViewOf(client, f);
    // The position may be out of date: another client can have deleted the record since this
    // cursor reached it.
    if (!cur->HasRecord || !f.Exists(view, cur->Pos)) return BTR_ST_INVALID_POSITIONING;
    const uint32_t pos = cur->Pos;
    if (LockedByOther(f, pos, client)) return BTR_ST_RECORD_LOCKED;
    THold hold;
    int status = Check(f, view, client, pos, true, nullptr, hold);
    if (status != BTR_ST_SUCCESS) return status;
    Take(client, f, pos, hold);
    status = Change(*cur, pos, std::nullopt);
    if (status != BTR_ST_SUCCESS) return status;
    // Key and entry stay, so next and previous go on from the place where the deleted record
    // stood.
    cur->HasRecord = false;
    return BTR_ST_SUCCESS;
}

int TBtrEngine::Get(TCall& c, int base, TGetPart part) {
    assert(HoldsLock());
    const bool keyOnly = part == TGetPart::KeyOnly;
    TBtrCursor* cur = nullptr;
    if (int status = KeyedCursorOf(c, cur)) return status;
    TBtrFile& f = *cur->File;
    const int k = c.KeyNumber;
    const TBtrKey& key = f.Spec().Keys[k];
    if (!c.Key || c.KeyLength < key.Length) return BTR_ST_KEY_BUFFER_TOO_SHORT;
    TBtrClient& client = *c.Client;
    TBtrOverlay* view = ViewOf(client, f);

    // A get whose buffer takes more than the fixed part reads the record whole.
    const auto records = !keyOnly && c.Data && c.DataLen() > f.Spec().RecordLength ? TBtrFile::TWithRecords::Whole
                                                                                   : TBtrFile::TWithRecords::Yes;
    // Members serve as buffers here, so that a get need not allocate its keys anew. enc is the key
    // of probe: what is encoded into it is what low and high search from.
    TBtrEntry& found = FGetFound;
    TBtrEntry& probe = FGetProbe;
    std::string& enc = probe.Key;
    // Entries with equal keys are told apart by insertion order and position. low stands before
    // the whole run of duplicates and high behind it: greater searches forward from high and skips
    // them, less or equal searches backward from high and finds the last of them.
    auto low = [&]() -> const TBtrEntry& {
        probe.Seq = 0;
        probe.Pos = 0;
        return probe;
    };
    auto high = [&]() -> const TBtrEntry& {
        probe.Seq = UINT64_MAX;
        probe.Pos = UINT32_MAX;
        return probe;
    };
    bool ok = false;
    switch (base) {
        case BTR_OP_GET_NEXT:
        case BTR_OP_GET_PREVIOUS:
            if (cur->Key != k) return cur->Key < 0 ? BTR_ST_INVALID_POSITIONING : BTR_ST_DIFFERENT_KEY_NUMBER;
            if (!cur->HasEntry) return BTR_ST_INVALID_POSITIONING;
            // Searches from the entry remembered in the cursor, not from the record, so it works
            // even if that record is gone or its key has changed.
            ok = f.Seek(view, k, cur->Entry, base == BTR_OP_GET_NEXT, false, found, records);
            break;
        case BTR_OP_GET_FIRST: ok = f.Seek(view, k, TBtrEntry{}, true, true, found, records); break;
        case BTR_OP_GET_LAST:
            // Bytes of 0xff, one more than the key's length, stand in for the end of the key; the
            // backward search from there finds the last entry.
            enc.assign(size_t(key.Length) + 1, '\xff');
            ok = f.Seek(view, k, low(), false, true, found, records);
            break;
        default:
            EncodeKey(key, c.Key, enc);
            switch (base) {
                case BTR_OP_GET_EQUAL:
                    // The search gives the first entry at or after the value, so its key still has
                    // to be compared.
                    ok = f.Seek(view, k, low(), true, true, found, records) && found.Key == enc;
                    if (!ok) return BTR_ST_KEY_NOT_FOUND;
                    break;
                case BTR_OP_GET_GREATER: ok = f.Seek(view, k, high(), true, false, found, records); break;
                case BTR_OP_GET_GREATER_OR_EQUAL: ok = f.Seek(view, k, low(), true, true, found, records); break;
                case BTR_OP_GET_LESS: ok = f.Seek(view, k, low(), false, false, found, records); break;
                case BTR_OP_GET_LESS_OR_EQUAL: ok = f.Seek(view, k, high(), false, true, found, records); break;
            }
    }
    if (!ok) return BTR_ST_END_OF_FILE;
    const uint32_t pos = found.Pos;
    if (c.Lock) {
        if (LockedByOther(f, pos, client)) return BTR_ST_RECORD_LOCKED;
        // The empty hold takes the record lock without claiming values; outside a transaction
        // nothing is kept. The first lock in a file creates the overlay, hence the new view.
        Take(client, f, pos, THold());
        view = ViewOf(client, f);
    }
    int status = BTR_ST_SUCCESS;
    if (!keyOnly) {
        const uint32_t total = f.Length(view, pos);
        const uint32_t n = std::min<uint32_t>(total, c.Data ? c.DataLen() : 0);
        f.Read(view, pos, 0, n, c.Data);
        c.SetDataLen(n);
        // A short buffer is no full failure: for a record of 120 bytes and a buffer of 100 the
        // caller gets the first 100, and the key and the cursor still move to the record.
        if (n < total) status = BTR_ST_DATA_BUFFER_TOO_SHORT;
    }
    DecodeKey(key, found.Key, c.Key);
    Position(*cur, k, &found, pos);
    return status;
}

// Looks up many values of one key in a single call. The buffer brings a count and the values, and
// returns the count of answers with a position, a length and the record for each. The cursor does
// not move.
int TBtrEngine::GetEqualMany(TCall& c) {
    assert(HoldsLock());
    TBtrCursor* cur = nullptr;
    if (int status = KeyedCursorOf(c, cur)) return status;
    TBtrFile& f = *cur->File;
    const int k = c.KeyNumber;
    const TBtrKey& key = f.Spec().Keys[k];
    if (!c.Data || c.DataLen() < BTR_EQUAL_MANY_HEADER) return BTR_ST_DATA_BUFFER_TOO_SHORT;
    const size_t count = GetU16(c.Data);
    if (BTR_EQUAL_MANY_HEADER + count * key.Length > c.DataLen()) return BTR_ST_INCORRECT_DESCRIPTOR;
    // The answers overwrite the values, so all are taken out of the buffer first.
    std::vector<std::string> values(count);
    for (size_t i = 0; i < count; ++i) EncodeKey(key, c.Data + BTR_EQUAL_MANY_HEADER + i * key.Length, values[i]);
    const TBtrOverlay* view = ViewOf(*c.Client, f);
    const size_t fixed = f.Spec().RecordLength;
    size_t at = BTR_EQUAL_MANY_HEADER, answered = 0;
    // Records are read a slice at a time, and no further once the buffer is full: the caller asks
    // again for the values it was not answered.
    bool full = false;
    std::vector<std::string> slice;
    for (size_t first = 0; first < count && !full; first += kEqualManySlice) {
        const size_t n = std::min(kEqualManySlice, count - first);
        slice.assign(std::make_move_iterator(values.begin() + first),
                     std::make_move_iterator(values.begin() + first + n));
        ReadEqual(f, view, size_t(k), slice);
        for (size_t i = 0; i < n; ++i, ++answered) {
            const TBtrEqualRead& read = FEqualReads[i];
            const size_t length = read.Found ? fixed + read.Record.VarLength : 0;
            // An answer goes in whole or not at all. This test also keeps the length within the 16
            // bits it is stored in.
            if (at + BTR_EQUAL_MANY_ANSWER + length > c.DataLen()) {
                full = true;
                break;
            }
            // A value without a record is answered too, with position 0 and length 0, so answers
            // keep the order of the values and the caller can tell which is which.
            PutU32(c.Data + at, read.Found ? read.Pos : 0);
            PutU16(c.Data + at + 4, uint16_t(length));
            at += BTR_EQUAL_MANY_ANSWER;
            if (!read.Found) continue;
            std::memcpy(c.Data + at, read.Record.Fixed.data(), fixed);
            // A store that lost bytes of the variable part reads them as zero, as Get Equal does.
            const size_t var = std::min<size_t>(read.Var.size(), read.Record.VarLength);
            std::memcpy(c.Data + at + fixed, read.Var.data(), var);
            std::memset(c.Data + at + fixed + var, 0, read.Record.VarLength - var);
            at += length;
        }
    }
    PutU16(c.Data, uint16_t(answered));
    c.SetDataLen(at);
    // When not even the first answer fits, success would let the caller repeat the same call
    // without end.
    return answered == 0 && count > 0 ? BTR_ST_DATA_BUFFER_TOO_SHORT : BTR_ST_SUCCESS;
}

// Fills FEqualReads with one element per value, in the same order; the next call overwrites them.
void TBtrEngine::ReadEqual(TBtrFile& f, const TBtrOverlay* view, size_t key, const std::vector<std::string>& values) {
    assert(HoldsLock());
    std::vector<TBtrEqualRead>& out = FEqualReads;
    const size_t fixed = f.Spec().RecordLength;
    // An overlay that holds locks but no changes reads the same as none, so it may take the quick
    // way as well.
    if (!view || view->Changes.empty()) {
        // Committed records only: the store holds them all, and the caches hold nothing else.
        f.Store()->ReadEqual(key, values, out);
        for (TBtrEqualRead& read : out) read.Found = read.Found && read.Record.Fixed.size() == fixed;
        return;
    }
    // The client's own changes stand over committed records: each value as Get Equal finds it.
    out.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        TBtrEqualRead& read = out[i];
        TBtrEntry found;
        // Order and position 0 put the search before the run of duplicates, so the first record of
        // the value is found. A record shorter than the fixed part counts as not found, as in the
        // quick way.
        read.Found = f.Seek(view, key, TBtrEntry{values[i], 0, 0}, true, true, found, TBtrFile::TWithRecords::Whole) &&
                     found.Key == values[i] && f.Length(view, found.Pos) >= fixed;
        if (!read.Found) continue;
        read.Pos = found.Pos;
        const uint32_t length = f.Length(view, found.Pos);
        read.Record.Fixed.resize(fixed);
        f.Read(view, found.Pos, 0, uint32_t(fixed), read.Record.Fixed.data());
        read.Record.VarLength = uint32_t(length - fixed);
        read.Var.resize(read.Record.VarLength);
        f.Read(view, found.Pos, uint32_t(fixed), read.Record.VarLength, read.Var.data());
    }
}

int TBtrEngine::GetPosition(TCall& c) {
    assert(HoldsLock());
    TBtrCursor* cur = CursorOf(c);
    if (!cur) return BTR_ST_FILE_NOT_OPEN;
    if (!cur->HasRecord || !cur->File->Exists(ViewOf(*c.Client, *cur->File), cur->Pos))
        return BTR_ST_INVALID_POSITIONING;
    if (!c.Data || c.DataLen() < 4) return BTR_ST_DATA_BUFFER_TOO_SHORT;
    // This number is what GetDirect takes back in its data buffer.
    PutU32(c.Data, cur->Pos);
    c.SetDataLen(4);
    return BTR_ST_SUCCESS;
}

int TBtrEngine::GetDirect(TCall& c) {
    assert(HoldsLock());
    TBtrCursor* cur = CursorOf(c);
    if (!cur) return BTR_ST_FILE_NOT_OPEN;
    // This key number asks for a piece of a record, so it is sorted out before the range check,
    // which would refuse it.
    if (c.KeyNumber == BTR_CHUNK_KEY) return ReadChunk(c, *cur);
    TBtrFile& f = *cur->File;
    const int k = c.KeyNumber;
    if (k < -1 || k >= int(f.KeyCount())) return BTR_ST_INVALID_KEY_NUMBER;
    if (k >= 0 && (!c.Key || c.KeyLength < f.Spec().Keys[k].Length)) return BTR_ST_KEY_BUFFER_TOO_SHORT;
    if (!c.Data || c.DataLen() < 4) return BTR_ST_DATA_BUFFER_TOO_SHORT;
    TBtrClient& client = *c.Client;
    TBtrOverlay* view = ViewOf(client, f);
    // Taken out first, since the record overwrites the same buffer.
    const uint32_t pos = GetU32(c.Data);
    if (!f.Exists(view, pos)) return BTR_ST_INVALID_RECORD_ADDRESS;
    if (c.Lock) {
        if (LockedByOther(f, pos, client)) return BTR_ST_RECORD_LOCKED;
        Take(client, f, pos, THold());
        view = ViewOf(client, f);
    }
    const uint32_t total = f.Length(view, pos);
    const uint32_t n = std::min<uint32_t>(total, c.DataLen());
    f.Read(view, pos, 0, n, c.Data);
    c.SetDataLen(n);
    TBtrEntry entry;
    if (k >= 0) {
        bool indexed = f.EntryOf(view, pos, size_t(k), entry);
        Position(*cur, k, indexed ? &entry : nullptr, pos);
        if (indexed) DecodeKey(f.Spec().Keys[k], entry.Key, c.Key);
    } else {
        // With key number -1 the cursor keeps its key, and its entry is looked up for the new
        // record, so that next and previous go on from there.
        bool indexed = cur->Key >= 0 && f.EntryOf(view, pos, size_t(cur->Key), entry);
        Position(*cur, cur->Key, indexed ? &entry : nullptr, pos);
    }
    return n < total ? BTR_ST_DATA_BUFFER_TOO_SHORT : BTR_ST_SUCCESS;
}

// Copies part of a record to the address in the descriptor, not to the data buffer, and reports
// the number of bytes as the data length.
int TBtrEngine::ReadChunk(TCall& c, TBtrCursor& cur) {
    assert(HoldsLock());
    if (!c.Data || c.DataLen() < BTR_CHUNK_READ_LENGTH) return BTR_ST_INCORRECT_DESCRIPTOR;
    BTR_CHUNK_READ desc;
    // Copied, because the caller's buffer need not be aligned for the struct.
    std::memcpy(&desc, c.Data, sizeof desc);
    if (desc.ChunkCount != 1 || (desc.SubFunction != BTR_CHUNK_RANDOM && desc.SubFunction != BTR_CHUNK_NEXT_IN_RECORD))
        return BTR_ST_INCORRECT_DESCRIPTOR;
    TBtrFile& f = *cur.File;
    TBtrOverlay* view = ViewOf(*c.Client, f);
    const uint32_t pos = desc.Position;
    if (!f.Exists(view, pos)) return BTR_ST_INVALID_RECORD_ADDRESS;
    const uint32_t total = f.Length(view, pos);
    uint32_t offset = desc.ChunkOffset;
    // Goes on behind the last chunk if that belonged to the same record, and otherwise starts at
    // the beginning.
    if (desc.SubFunction == BTR_CHUNK_NEXT_IN_RECORD) offset = cur.ChunkPos == pos ? cur.ChunkNext : 0;
    if (offset >= total) return BTR_ST_CHUNK_OFFSET;
    // The length goes back in 16 bits, so one chunk brings 65535 bytes at most. With 100000 bytes
    // in total, an offset of 90000 and 20000 wanted, it is 10000.
    const uint32_t n = std::min<uint32_t>({desc.ChunkLength, total - offset, 0xFFFFu});
    if (n && !desc.DataAddress) return BTR_ST_INCORRECT_DESCRIPTOR;
    f.Read(view, pos, offset, n, static_cast<char*>(desc.DataAddress));
    c.SetDataLen(n);
    TBtrEntry entry;
    bool indexed = cur.Key >= 0 && f.EntryOf(view, pos, size_t(cur.Key), entry);
    Position(cur, cur.Key, indexed ? &entry : nullptr, pos);
    // Set after Position, which resets it to 0.
    cur.ChunkNext = offset + n;
    return BTR_ST_SUCCESS;
}

int TBtrEngine::UpdateChunk(TCall& c) {
    assert(HoldsLock());
    TBtrCursor* cur = nullptr;
    if (int refused = WriterOf(c, cur)) return refused;
    TBtrFile& f = *cur->File;
    const TBtrFileSpec& spec = f.Spec();
    TBtrClient& client = *c.Client;
    TBtrOverlay* view = ViewOf(client, f);
    if (!cur->HasRecord || !f.Exists(view, cur->Pos)) return BTR_ST_INVALID_POSITIONING;
    if (!c.Data || c.DataLen() < BTR_CHUNK_TRUNCATE_LENGTH) return BTR_ST_INCORRECT_DESCRIPTOR;
    const uint32_t pos = cur->Pos;
    const uint32_t sub = GetU32(c.Data);
    const uint32_t total = f.Length(view, pos);
    uint32_t offset = 0, length = 0;
    const void* address = nullptr;
    if (sub == BTR_CHUNK_TRUNCATE) {
        offset = GetU32(c.Data + 4);
        // A cut may fall in the variable part or at its ends; it neither shortens the fixed part
        // nor lengthens the record.
        if (offset > total || offset < spec.RecordLength) return BTR_ST_CHUNK_OFFSET;
    } else {
        if (c.DataLen() < BTR_CHUNK_UPDATE_LENGTH) return BTR_ST_INCORRECT_DESCRIPTOR;
        BTR_CHUNK_UPDATE desc;
        std::memcpy(&desc, c.Data, sizeof desc);
        if (desc.ChunkCount != 1) return BTR_ST_INCORRECT_DESCRIPTOR;
        switch (sub) {
            case BTR_CHUNK_RANDOM: offset = desc.ChunkOffset; break;
            case BTR_CHUNK_NEXT_IN_RECORD: offset = cur->ChunkPos == pos ? cur->ChunkNext : 0; break;
            case BTR_CHUNK_APPEND: offset = total; break;
            default: return BTR_ST_INCORRECT_DESCRIPTOR;
        }
        length = desc.ChunkLength;
        address = desc.DataAddress;
        if (length && !address) return BTR_ST_INCORRECT_DESCRIPTOR;
        // An offset equal to the length appends. A larger one would leave a gap of undefined bytes
        // and is refused.
        if (offset > total) return BTR_ST_CHUNK_OFFSET;
        // Added in 64 bits, because the sum of two 32-bit numbers could wrap round and pass the
        // test.
        if (!spec.Variable() && uint64_t(offset) + length > spec.RecordLength) return BTR_ST_CHUNK_OFFSET;
    }
    if (LockedByOther(f, pos, client)) return BTR_ST_RECORD_LOCKED;
    // The change is made on a copy, so a refusal by the check below leaves the record as it was,
    // and the check can compare old and new keys.
    TBtrImage image = f.Image(view, pos);
    if (sub == BTR_CHUNK_TRUNCATE) {
        image.Data.resize(offset);
    } else if (length) {
        if (uint64_t(offset) + length > image.Data.size()) image.Data.resize(size_t(offset) + length);
        std::memcpy(image.Data.data() + offset, address, length);
    }
    THold hold;
    int status = Check(f, view, client, pos, true, &image, hold);
    if (status != BTR_ST_SUCCESS) return status;
    // A changed value in a key with duplicates gets a new insertion order and so stands behind the
    // records that already have that value.
    for (size_t key : hold.NewSeqs) image.Seqs[key] = f.Meta.NextSeq++;
    if (!hold.NewSeqs.empty()) f.MetaDirty = true;
    Take(client, f, pos, hold);
    status = Change(*cur, pos, std::move(image));
    if (status != BTR_ST_SUCCESS) return status;
    view = ViewOf(client, f);
    // A key number outside the file's keys is no error here: the cursor then keeps the key it had.
    int key = c.KeyNumber >= 0 && c.KeyNumber < int(f.KeyCount()) ? c.KeyNumber : cur->Key;
    TBtrEntry entry;
    bool indexed = key >= 0 && f.EntryOf(view, pos, size_t(key), entry);
    Position(*cur, key, indexed ? &entry : nullptr, pos);
    // Writing 200 bytes at offset 500 leaves 700, where the next chunk goes on; after a cut it is
    // the new end.
    cur->ChunkNext = sub == BTR_CHUNK_TRUNCATE ? offset : offset + length;
    return BTR_ST_SUCCESS;
}

// ---- extended gets

int TBtrEngine::Extended(TCall& c, TBtrDirection direction) {
    assert(HoldsLock());
    const bool forward = direction == TBtrDirection::Forward;
    TBtrCursor* cur = nullptr;
    if (int status = KeyedCursorOf(c, cur)) return status;
    TBtrFile& f = *cur->File;
    const int k = c.KeyNumber;
    const TBtrKey& key = f.Spec().Keys[k];
    if (!c.Key || c.KeyLength < key.Length) return BTR_ST_KEY_BUFFER_TOO_SHORT;
    if (cur->Key != k) return cur->Key < 0 ? BTR_ST_INVALID_POSITIONING : BTR_ST_DIFFERENT_KEY_NUMBER;
    if (!c.Data) return BTR_ST_INCORRECT_DESCRIPTOR;
    TBtrExtended x;
    int status = TBtrExtended::Parse(std::string_view(c.Data, c.DataLen()), f.Spec().RecordLength, x);
    if (status != BTR_ST_SUCCESS) return status;
    const size_t capacity = c.DataLen();
    // An answer has two bytes of length and four of position before the extracted bytes. With 14
    // extracted bytes that makes 20, so a buffer of 1000 has room for (1000 - 2) / 20 = 49
    // records, even if 100 are asked for.
    const size_t per = 6 + size_t(x.ExtractLength);
    const size_t wanted = capacity < 2 ? 0 : std::min<size_t>(x.Records, (capacity - 2) / per);
    if (wanted == 0) return BTR_ST_DATA_BUFFER_TOO_SMALL;
    TBtrOverlay* view = ViewOf(*c.Client, f);

    TBtrEntry at;
    bool examineCurrent = false;
    if (x.IncludeCurrent && cur->HasRecord && cur->HasEntry && f.Exists(view, cur->Pos)) {
        // The loop then examines the current record first instead of seeking past it.
        examineCurrent = true;
        at = cur->Entry;
    } else if (!cur->HasEntry) {
        return BTR_ST_INVALID_POSITIONING;
    } else {
        at = cur->Entry;
    }
    // A negative number means that no term bounds the scan. Otherwise the scan can stop once the
    // key's first segment has passed the term's value, since the rest of the index lies beyond it
    // too.
    const int range = x.RangeTerm(key);
    std::string rangeValue;
    const size_t leadLength = key.Segments[0].Length;
    if (range >= 0) {
        // A key of the first segment alone, so that the term's value is encoded in the same form
        // as the start of the index keys and can be compared byte by byte.
        TBtrKey lead;
        lead.Segments.push_back(key.Segments[0]);
        EncodeKey(lead, x.Terms[size_t(range)].Value.data(), rangeValue);
    }

    std::string out(2, '\0');
    out.reserve(2 + wanted * per);
    size_t count = 0;
    // Counts the records refused in the whole call, not in a row: with a limit of 3, the third one
    // ends the scan. A limit of 0 means none.
    uint32_t rejects = 0;
    bool examined = false;
    TBtrEntry last;
    status = BTR_ST_SUCCESS;
    for (;;) {
        if (!examineCurrent && !f.Seek(view, k, at, forward, false, at)) {
            status = BTR_ST_END_OF_FILE;
            break;
        }
        examineCurrent = false;
        examined = true;
        // Remembers the last record looked at, whether it matched or not. The cursor is left
        // there, so the next call does not examine it again unless asked to.
        last = at;
        if (range >= 0) {
            int cmp = at.Key.compare(0, leadLength, rangeValue);
            if (forward ? cmp > 0 : cmp < 0) {
                // Passing the range shares its status with the reject limit; the matches found so
                // far are returned all the same.
                status = BTR_ST_REJECT_COUNT_REACHED;
                break;
            }
        }
        const char* fixed = f.Fixed(view, at.Pos);
        if (x.Matches(fixed)) {
            size_t o = out.size();
            out.resize(o + per);
            PutU16(out.data() + o, uint16_t(x.ExtractLength));
            PutU32(out.data() + o + 2, at.Pos);
            x.Extract(fixed, out.data() + o + 6);
            if (++count == wanted) break;
        } else if (x.MaxReject && ++rejects >= x.MaxReject) {
            status = BTR_ST_REJECT_COUNT_REACHED;
            break;
        }
    }
    // The count goes into the two bytes kept free at the front. The size of out is bounded by
    // wanted, so the copy fits the caller's buffer.
    PutU16(out.data(), uint16_t(count));
    std::memcpy(c.Data, out.data(), out.size());
    c.SetDataLen(out.size());
    // If the first search already found nothing, last is empty, and cursor and key buffer stay as
    // they were.
    if (examined) {
        Position(*cur, k, &last, last.Pos);
        DecodeKey(key, last.Key, c.Key);
    }
    return status;
}

// ---- transactions

int TBtrEngine::Begin(TCall& c) {
    assert(HoldsLock());
    if (c.Client->InTransaction) return BTR_ST_TRANSACTION_ACTIVE;
    // Just a flag: overlays are made at the first change or lock in a file.
    c.Client->InTransaction = true;
    return BTR_ST_SUCCESS;
}

// Ends a transaction without committing, for End and Abort alike: it drops the changes, the record
// locks and the claims. It may close files, so pointers to the files of the transaction must not
// be used after it.
void TBtrEngine::Release(TBtrClient& client) {
    assert(HoldsLock());
    std::vector<TBtrFile*> files;
    for (auto& [f, ov] : client.Overlays) {
        for (uint32_t pos : ov.Locks) {
            auto it = f->Locks.find(pos);
            if (it != f->Locks.end() && it->second == &client) f->Locks.erase(it);
        }
        for (size_t k = 0; k < ov.Claims.size(); ++k)
            for (const std::string* v : ov.Claims[k]) {
                auto it = f->Claims[k].find(*v);
                // Erased through the iterator, because v points into the very element that goes.
                if (it != f->Claims[k].end() && it->second == &client) f->Claims[k].erase(it);
            }
        --f->Overlays;
        files.push_back(f);
    }
    client.Overlays.clear();
    client.InTransaction = false;
#ifndef NDEBUG
    // A transaction that ends holds nothing any more.
    for (TBtrFile* f : files) {
        for (auto& [pos, holder] : f->Locks) assert(holder != &client);
        for (auto& claims : f->Claims)
            for (auto& [value, holder] : claims) assert(holder != &client);
    }
#endif
    // Files close after the overlays are gone, since this may destroy them while the overlays are
    // still keyed by their addresses.
    for (TBtrFile* f : files) MaybeCloseFile(f);
}

int TBtrEngine::End(TCall& c) {
    assert(HoldsLock());
    TBtrClient& client = *c.Client;
    if (!client.InTransaction) return BTR_ST_NO_TRANSACTION;
    std::vector<std::pair<TBtrFile*, TBtrOverlay*>> touched;
    for (auto& [f, ov] : client.Overlays)
        if (!ov.Changes.empty()) touched.emplace_back(f, &ov);
    // Sorted by path, so the commit's order does not depend on how the overlays happen to be kept.
    std::sort(touched.begin(), touched.end(),
              [](const auto& a, const auto& b) { return a.first->Path() < b.first->Path(); });
    int status = BTR_ST_SUCCESS;
    if (!touched.empty()) {
        std::vector<TBtrFileChange> changes;
        for (auto& [f, ov] : touched) {
            changes.push_back(f->ChangeOf(*ov));
            changes.back().Store = f->Store();
        }
        // The changes of all touched files go in one commit, so they share one outcome.
        status = FBackend->Commit(changes);
        if (status == BTR_ST_SUCCESS)
            for (auto& [f, ov] : touched) {
                std::vector<uint32_t> order;
                for (auto& [pos, image] : ov->Changes) order.push_back(pos);
                std::sort(order.begin(), order.end());
                // Follows the commit, so that the file objects do not show changes the backend
                // refused. Positions are taken in rising order.
                for (uint32_t pos : order) f->ApplyCommitted(pos);
                f->MetaDirty = false;
            }
    }
    // Done after a failed commit as well: the transaction is over, its changes are dropped, and
    // the client has to begin anew.
    Release(client);
    return status;
}

int TBtrEngine::Abort(TCall& c) {
    assert(HoldsLock());
    if (!c.Client->InTransaction) return BTR_ST_NO_TRANSACTION;
    Release(*c.Client);
    return BTR_ST_SUCCESS;
}

int TBtrEngine::Reset(TCall& c) {
    assert(HoldsLock());
    TBtrClient& client = *c.Client;
    // An open transaction is dropped as by Abort, before the cursors close.
    if (client.InTransaction) Release(client);
    std::vector<uint64_t> cursors(client.Cursors.begin(), client.Cursors.end());
    for (uint64_t id : cursors) CloseCursor(id);
    FLastClient = nullptr;
    // Destroys the client that the reference above names; the next call with its id gets a fresh
    // one, without a directory of its own.
    FClients.erase(client.Id);
    return BTR_ST_SUCCESS;
}

}  // namespace Btr
