/*
 * Turns catalog operations into calls of the engine's single entry point. A method sets a length,
 * a key buffer and, for chunks and file creation, a packed descriptor, then passes them to Call,
 * which picks the entry, makes the call and repeats it while writes are held or a lock is being
 * retried. Engine results come back as status numbers, 0 for success; a wrong mode or kind raises
 * an assertion instead. LoadEngine must have succeeded first, or Call answers "engine inactive".
 * The scratch buffers belong to the object and are overwritten by its methods, so calls on one
 * object must not overlap.
 */
#include "BtrWrapper.h"

#include "BtrCall.h"
#include "BtrEngineLock.h"
#include "BtrStatus.h"

#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFiles.h"
#include "RtlText.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The engine lock: held only for one engine call (or a load or unload).
TBtrEngineLock gEngineLock;
// Null while no library is loaded; the entry and the wait below are set and cleared together with
// it.
void* gLibrary = nullptr;
// Every database loads the engine and unloads it when it closes; the library goes with the last.
int gLoadCount = 0;
TBtrEngineEntry gLibraryEntry = nullptr;
TBtrWaitEntry gLibraryWait = nullptr;  // the library's BTRWAITWRITES
// While this is set it goes before a loaded library, and LoadEngine succeeds without loading or
// counting anything.
TBtrEngineEntry gTestEntry = nullptr;
TBtrWaitEntry gTestWait = nullptr;

// Two bytes short of the key buffer, so that a name of full length is still followed by zeros.
constexpr int kMaxNameLength = 254;

// The buffer must have KeyBufferSize bytes, since all of it is cleared: no rest of a longer
// earlier name may follow the new one. A name of 300 bytes is cut to at most 254.
void CopyName(uint8_t* buffer, const std::string& name) {
    std::string cut = Rtl::Utf8TruncateBytes(name, kMaxNameLength);
    std::memset(buffer, 0, TBtrWrapper::KeyBufferSize);
    std::memcpy(buffer, cut.data(), cut.size());
}

// The bias is added to the code of a read and tells the engine what to do at a locked record. The
// retry modes ask for an answer at once, because Call does their waiting itself, between calls and
// with the engine lock free.
int LockBias(TBtrLockMode lockMode) {
    switch (lockMode) {
        case TBtrLockMode::None: return 0;
        case TBtrLockMode::Wait: return BTR_OP_BIAS_WAIT;
        case TBtrLockMode::Retry10s:
        case TBtrLockMode::Retry60s:
        case TBtrLockMode::NoRetry: return BTR_OP_BIAS_NOWAIT;
    }
    return 0;  // every mode is named above
}

// Adds the kind to the code of Get Equal, so the values of TBtrGetKind must keep the order of the
// engine's operation codes: the kind of value 1 gives the code right after Get Equal.
int GetOperation(TBtrGetKind getKind) {
    // A get by position is an operation of its own (GetDirect).
    if (getKind == TBtrGetKind::Direct) Rtl::RaiseAssertion("Software error.");
    return BTR_OP_GET_EQUAL + static_cast<int>(getKind);
}

// An unknown kind raises before the engine is called, so no file is created with a wrong key type.
uint8_t ExtendedType(int kind) {
    switch (kind) {
        case BtrSegString: return BTR_TYPE_STRING;
        case BtrSegInteger: return BTR_TYPE_INTEGER;
        case BtrSegUnsigned: return BTR_TYPE_UNSIGNED_BINARY;
        case BtrSegAutoInc: return BTR_TYPE_AUTOINCREMENT;
        default: Rtl::RaiseAssertion("Software error.");
    }
}

}  // namespace

// Bytes 12 to 15 of the client id carry the process id and the session number, low byte first; the
// rest stays zero. Objects of one process differ to the engine by the session number alone, so two
// clients must not share one.
TBtrWrapper::TBtrWrapper(const std::string& path, uint16_t sessionNumber) : Path(path) {
    unsigned pid = static_cast<unsigned>(::getpid()) & 0xFFFF;
    // Keeps the value at 64 or above: process id 65541 is cut to 5 and becomes 69, while 74565 is
    // cut to 9029 and stays so.
    uint16_t processId = static_cast<uint16_t>(pid >= 64 ? pid : pid + 64);
    ClientId[12] = static_cast<uint8_t>(processId & 0xFF);
    ClientId[13] = static_cast<uint8_t>(processId >> 8);
    ClientId[14] = static_cast<uint8_t>(sessionNumber & 0xFF);
    ClientId[15] = static_cast<uint8_t>(sessionNumber >> 8);
}

TBtrWrapper::~TBtrWrapper() = default;

int TBtrWrapper::LoadEngine(const std::string& libraryName) {
    std::lock_guard<TBtrEngineLock> guard(gEngineLock);
    if (gTestEntry) return 0;
    // A library already loaded is shared whatever name is asked for now; the call just adds to the
    // count.
    if (gLibrary) {
        ++gLoadCount;
        return 0;
    }
    // The engine sits beside the program; the plain name then searches the usual places.
    std::string besideProgram = Rtl::ExtractFilePath(Rtl::ProgramFileName()) + libraryName;
    // A name with a slash is a path already and is not looked for beside the program. RTLD_NOW
    // makes a library with unresolved functions fail here rather than in the middle of a later
    // call.
    void* library = libraryName.find('/') == std::string::npos && Rtl::FileExists(besideProgram)
                        ? ::dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL)
                        : nullptr;
    // Also reached when the file beside the program exists but cannot be loaded.
    if (!library) library = ::dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return BTR_ST_ENGINE_INACTIVE;
    auto entry = reinterpret_cast<TBtrEngineEntry>(::dlsym(library, "BTRCALLID"));
    // The globals are not set yet, so after this failure a later load starts afresh.
    if (!entry) {
        ::dlclose(library);
        return BTR_ST_ENGINE_INACTIVE;
    }
    gLibrary = library;
    gLibraryEntry = entry;
    // May be null when the library does not export it; Call then sleeps 1 ms between its attempts.
    gLibraryWait = reinterpret_cast<TBtrWaitEntry>(::dlsym(library, "BTRWAITWRITES"));
    gLoadCount = 1;
    return 0;
}

void TBtrWrapper::UnloadEngine() {
    std::lock_guard<TBtrEngineLock> guard(gEngineLock);
    // The null test comes first, so an extra unload does not take the count below zero. After two
    // loads the first unload goes from 2 to 1 and returns, the second reaches 0 and frees the
    // library.
    if (!gLibrary || --gLoadCount > 0) return;
    ::dlclose(gLibrary);
    // Cleared under the same lock, so that a later Call finds no entry instead of jumping into
    // unmapped code.
    gLibrary = nullptr;
    gLibraryEntry = nullptr;
    gLibraryWait = nullptr;
}

bool TBtrWrapper::EngineLoaded() {
    std::lock_guard<TBtrEngineLock> guard(gEngineLock);
    return gLibrary != nullptr || gTestEntry != nullptr;
}

void TBtrWrapper::UseEngineEntry(TBtrEngineEntry entry, TBtrWaitEntry wait) {
    std::lock_guard<TBtrEngineLock> guard(gEngineLock);
    gTestEntry = entry;
    // A wait without an entry is dropped, so restoring the library's entry restores its wait too.
    gTestWait = entry ? wait : nullptr;
}

// On entry dataLength is the size of the data passed or the room for the answer; the engine
// changes it to the length it returns. Both waits lead back to the top of the loop, where the
// entry is picked anew.
int TBtrWrapper::Call(int operation, void* positionBlock, void* dataBuffer, uint16_t& dataLength, void* keyBuffer,
                      int8_t keyNumber, TBtrLockMode lockMode) {
    uint64_t start = Rtl::GetTickCount64();
    for (;;) {
        int status;
        TBtrWaitEntry wait;
        {
            std::lock_guard<TBtrEngineLock> guard(gEngineLock);
            TBtrEngineEntry entry = gTestEntry ? gTestEntry : gLibraryEntry;
            // Chosen in the same locked scope as the entry, so that the two belong together even
            // if another thread switches them. The pointer is copied for use after the lock is
            // released.
            wait = gTestEntry ? gTestWait : gLibraryWait;
            status = entry ? entry(static_cast<uint16_t>(operation), positionBlock, dataBuffer, &dataLength, keyBuffer,
                                   KeyLength, keyNumber, ClientId)
                           : static_cast<int>(BTR_ST_ENGINE_INACTIVE);
        }
        // This wait has no limit of its own, but its time counts towards the retry limit below,
        // because start is not renewed.
        if (status == BTR_ST_WRITES_HELD) {
            // A checkpoint holds the engine's writes: the wait is outside the lock, so that the
            // other threads' reads go on meanwhile, and the call was not made.
            if (wait) wait(static_cast<uint16_t>(operation));
            else Rtl::Sleep(1);
            continue;
        }
        // Locks belong to a transaction: outside one, a locking read gives this status whatever
        // the engine answered, and is not retried.
        if (lockMode != BtrLockNone && !InTransaction) return BtrStatusLockOutsideTransaction;
        if (status != BTR_ST_RECORD_LOCKED || (lockMode != BtrLockRetry10s && lockMode != BtrLockRetry60s))
            return status;
        uint64_t now = Rtl::GetTickCount64();
        // If the clock went back, the unsigned difference would be huge and end the retries at
        // once: 400 - 500 wraps to nearly 2^64. The period starts again instead.
        if (now < start) start = now;
        uint64_t limit = lockMode == BtrLockRetry10s ? 10000 : 60000;
        // Tested after a call, so at least one attempt is made. With the 10 s limit, a lock still
        // met at 9995 ms gets another attempt after the sleep.
        if (now - start > limit) return status;
        Rtl::Sleep(10);
    }
}

// The name travels in the key buffer and the mode, 0 to 2 as an index of kModes, as the key
// number. The engine keeps its state of the open file in positionBlock, so the caller must keep
// those PositionBlockSize bytes for later calls until Close.
int TBtrWrapper::Open(const std::string& fileName, int openMode, void* positionBlock) {
    static constexpr int8_t kModes[] = {BTR_OPEN_NORMAL, BTR_OPEN_READ_ONLY, BTR_OPEN_EXCLUSIVE};
    if (openMode < 0 || openMode > 2) Rtl::RaiseAssertion("Software error.");
    CopyName(FKeyBuffer, fileName);
    std::memset(FDataBuffer, 0, sizeof FDataBuffer);
    uint16_t length = 1;
    return Call(BTR_OP_OPEN, positionBlock, FDataBuffer, length, FKeyBuffer, kModes[openMode], BtrLockNone);
}

int TBtrWrapper::Close(void* positionBlock) {
    uint16_t length = 0;
    return Call(BTR_OP_CLOSE, positionBlock, FDataBuffer, length, FKeyBuffer, 0, BtrLockNone);
}

int TBtrWrapper::Insert(void* positionBlock, void* data, int8_t keyNumber, void* keyBuffer, uint16_t length) {
    return Call(BTR_OP_INSERT, positionBlock, data, length, keyBuffer, keyNumber, BtrLockNone);
}

// Deletes the record the position block stands on, so a read or insert must have placed it there.
int TBtrWrapper::Delete(void* positionBlock) {
    uint16_t length = 0;
    return Call(BTR_OP_DELETE, positionBlock, FDataBuffer, length, FKeyBuffer, 0, BtrLockNone);
}

// The lock mode is used twice: as a bias it asks the engine for the lock, and as an argument it
// tells Call whether to retry. The caller sets length to the room in data and gets the record's
// length back.
int TBtrWrapper::GetByKey(void* positionBlock, void* data, TBtrLockMode lockMode, TBtrGetKind getKind, int8_t keyNumber,
                          void* keyBuffer, uint16_t& length) {
    return Call(GetOperation(getKind) + LockBias(lockMode), positionBlock, data, length, keyBuffer, keyNumber,
                lockMode);
}

// The answer is the key in keyBuffer; the scratch data buffer merely satisfies the call. No lock
// is taken.
int TBtrWrapper::GetKeyOnly(void* positionBlock, void* keyBuffer, TBtrGetKind getKind, int8_t keyNumber) {
    uint16_t length = sizeof FDataBuffer;
    return Call(GetOperation(getKind) + BTR_OP_KEY_ONLY, positionBlock, FDataBuffer, length, keyBuffer, keyNumber,
                BtrLockNone);
}

int TBtrWrapper::GetDirect(void* positionBlock, void* data, TBtrLockMode lockMode, int8_t keyNumber, void* keyBuffer,
                           uint16_t& length) {
    return Call(BTR_OP_GET_DIRECT + LockBias(lockMode), positionBlock, data, length, keyBuffer, keyNumber, lockMode);
}

int TBtrWrapper::GetEqualMany(void* positionBlock, void* data, uint16_t& length, int8_t keyNumber) {
    return Call(BTR_OP_GET_EQUAL_MANY, positionBlock, data, length, FKeyBuffer, keyNumber, BtrLockNone);
}

int TBtrWrapper::GetPosition(void* positionBlock, uint32_t& position) {
    uint8_t bytes[4] = {};
    uint16_t length = 4;
    int status = Call(BTR_OP_GET_POSITION, positionBlock, bytes, length, FKeyBuffer, 0, BtrLockNone);
    // Put together low byte first, whatever the machine's byte order: bytes 10 02 00 00 (hex) give
    // 528. A failed call that wrote nothing leaves 0, so the status must be looked at first.
    position = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return status;
}

int TBtrWrapper::GetNextExtended(void* positionBlock, void* buffer, int8_t keyNumber, void* keyBuffer,
                                 uint16_t& length) {
    return Call(BTR_OP_GET_NEXT_EXTENDED, positionBlock, buffer, length, keyBuffer, keyNumber, BtrLockNone);
}

int TBtrWrapper::GetPreviousExtended(void* positionBlock, void* buffer, int8_t keyNumber, void* keyBuffer,
                                     uint16_t& length) {
    return Call(BTR_OP_GET_PREVIOUS_EXTENDED, positionBlock, buffer, length, keyBuffer, keyNumber, BtrLockNone);
}

// The engine expects the file description followed directly by one key description per segment. A
// key of several segments takes several entries with the same KeyNumber: two keys, one of them
// with two segments, mean KeyCount 2 and segmentCount 3.
int TBtrWrapper::CreateFile(const std::string& fileName, const TBtrFileDescription& fileSpec, bool overwrite,
                            const TBtrSegment* segments, size_t segmentCount) {
    std::string buffer(sizeof(BTR_FILE_SPEC) + segmentCount * sizeof(BTR_KEY_SPEC), '\0');
    BTR_FILE_SPEC spec{};
    spec.RecordLength = fileSpec.RecordLength;
    spec.PageSize = fileSpec.PageSize;
    spec.NumberOfKeys = fileSpec.KeyCount;
    spec.FileFlags = fileSpec.FileFlags;
    std::memcpy(buffer.data(), &spec, sizeof spec);
    for (size_t i = 0; i < segmentCount; ++i) {
        // Filled as a local structure and then copied, because the place in the byte buffer need
        // not be aligned for it.
        BTR_KEY_SPEC key{};
        key.Position = segments[i].Position;
        key.Length = segments[i].Length;
        // Without this flag the engine would not take the key's type from ExtendedType.
        key.KeyFlags = static_cast<uint16_t>(segments[i].Flags | BTR_KEY_EXTENDED_TYPE);
        key.ExtendedType = ExtendedType(segments[i].Kind);
        key.KeyNumber = segments[i].KeyNumber;
        std::memcpy(buffer.data() + sizeof spec + i * sizeof key, &key, sizeof key);
    }
    uint8_t name[KeyBufferSize];
    CopyName(name, fileName);
    // A block of its own, so that creating a file disturbs no position in use.
    uint8_t positionBlock[PositionBlockSize] = {};
    uint16_t length = static_cast<uint16_t>(buffer.size());
    // The key number says what happens to an existing file: 0 replaces it, BTR_CREATE_KEEP leaves
    // it and gives an error status.
    return Call(BTR_OP_CREATE, positionBlock, buffer.data(), length, name,
                overwrite ? static_cast<int8_t>(0) : static_cast<int8_t>(BTR_CREATE_KEEP), BtrLockNone);
}

int TBtrWrapper::SetDirectory(const std::string& path) {
    CopyName(FKeyBuffer, path);
    uint16_t length = 0;
    return Call(BTR_OP_SET_DIRECTORY, FPositionBlock, FDataBuffer, length, FKeyBuffer, 0, BtrLockNone);
}

int TBtrWrapper::Version(int& major, int& minor, char& engineType) {
    uint8_t result[BTR_VERSION_LENGTH] = {};
    uint16_t length = sizeof result;
    int status = Call(BTR_OP_VERSION, FPositionBlock, result, length, FKeyBuffer, 0, BtrLockNone);
    // Both numbers are stored low byte first: bytes 2 and 1 would give 258.
    major = result[0] | result[1] << 8;
    minor = result[2] | result[3] << 8;
    engineType = static_cast<char>(result[4]);
    return status;
}

// A transaction belongs to the client id and not to a file, so the object's own position block is
// passed. A failed begin changes neither the flag nor the number.
int TBtrWrapper::BeginTransaction() {
    uint16_t length = 0;
    int status = Call(BTR_OP_BEGIN_TRANSACTION + BTR_OP_CONCURRENT, FPositionBlock, FDataBuffer, length, FKeyBuffer, 0,
                      BtrLockNone);
    if (status == 0) {
        InTransaction = true;
        ++TransactionNumber;
    }
    return status;
}

int TBtrWrapper::EndTransaction() {
    uint16_t length = 0;
    int status = Call(BTR_OP_END_TRANSACTION, FPositionBlock, FDataBuffer, length, FKeyBuffer, 0, BtrLockNone);
    // Cleared whatever the status, so Call refuses locking reads until the next successful begin.
    InTransaction = false;
    return status;
}

int TBtrWrapper::AbortTransaction() {
    uint16_t length = 0;
    int status = Call(BTR_OP_ABORT_TRANSACTION, FPositionBlock, FDataBuffer, length, FKeyBuffer, 0, BtrLockNone);
    InTransaction = false;
    return status;
}

int TBtrWrapper::Reset() {
    std::memset(FKeyBuffer, 0, 4);
    uint16_t length = 0;
    int status = Call(BTR_OP_RESET, FPositionBlock, FDataBuffer, length, FKeyBuffer, 0, BtrLockNone);
    // A reset gives up what the client holds in the engine, its transaction included, so the flag
    // must not outlive it.
    InTransaction = false;
    return status;
}

// BTR_CHUNK_KEY as the key number makes Get Direct read a part of a record. The length comes back
// in 16 bits, so one chunk must stay below 65536 bytes; GetChunks splits longer reads.
int TBtrWrapper::ChunkRead(void* positionBlock, uint32_t subfunction, uint32_t position, uint32_t offset,
                           uint32_t length, void* data, uint32_t& returned) {
    // The descriptor and the data share the caller's buffer: the engine writes the chunk to its address.
    BTR_CHUNK_READ descriptor{};
    descriptor.Position = position;
    descriptor.SubFunction = subfunction;
    descriptor.ChunkCount = 1;
    descriptor.ChunkOffset = offset;
    descriptor.ChunkLength = length;
    descriptor.DataAddress = data;
    uint16_t dataLength = sizeof descriptor;
    int status =
        Call(BTR_OP_GET_DIRECT, positionBlock, &descriptor, dataLength, FKeyBuffer, BTR_CHUNK_KEY, BtrLockNone);
    // After a failure dataLength may still be the descriptor's size, which must not pass for bytes
    // read.
    returned = status == 0 ? dataLength : 0;
    return status;
}

int TBtrWrapper::GetChunk(void* positionBlock, uint32_t position, uint32_t offset, uint32_t length, void* data,
                          uint32_t& returned) {
    return ChunkRead(positionBlock, BTR_CHUNK_RANDOM, position, offset, length, data, returned);
}

// Continues where the previous chunk of the record ended, hence offset 0; no other call on this
// position block may come between.
int TBtrWrapper::GetNextChunk(void* positionBlock, uint32_t position, uint32_t length, void* data, uint32_t& returned) {
    return ChunkRead(positionBlock, BTR_CHUNK_NEXT_IN_RECORD, position, 0, length, data, returned);
}

// Reads in pieces of at most MaxChunk: 30000 bytes take 12000, 12000 and 6000. On an error total
// still tells how much was read before it; length 0 makes no call and gives 0.
int TBtrWrapper::GetChunks(void* positionBlock, uint32_t position, uint32_t& total, uint32_t length, uint32_t offset,
                           void* data) {
    total = 0;
    uint8_t* out = static_cast<uint8_t*>(data);
    int status = 0;
    bool first = true;
    while (total < length) {
        uint32_t piece = std::min<uint32_t>(length - total, static_cast<uint32_t>(MaxChunk));
        uint32_t returned = 0;
        status = first ? GetChunk(positionBlock, position, offset, piece, out, returned)
                       : GetNextChunk(positionBlock, position, piece, out + total, returned);
        first = false;
        if (status != 0) break;
        total += returned;
        // A short piece means the record has ended, which is no error. A record ending exactly
        // with a piece is not noticed here: the next call is made and its status is returned.
        if (returned < piece) break;
    }
    return status;
}

// Changes the record the position block stands on, so the caller must have read or inserted it
// first. The engine takes the bytes straight from data during the call.
int TBtrWrapper::ChunkUpdate(void* positionBlock, uint32_t subfunction, const void* data, int8_t keyNumber,
                             uint32_t length, uint32_t offset) {
    BTR_CHUNK_UPDATE descriptor{};
    descriptor.SubFunction = subfunction;
    descriptor.ChunkCount = 1;
    descriptor.ChunkOffset = offset;
    descriptor.ChunkLength = length;
    descriptor.DataAddress = data;
    uint16_t dataLength = sizeof descriptor;
    return Call(BTR_OP_UPDATE_CHUNK, positionBlock, &descriptor, dataLength, FKeyBuffer, keyNumber, BtrLockNone);
}

int TBtrWrapper::AppendChunk(void* positionBlock, const void* data, uint32_t length, int8_t keyNumber) {
    return ChunkUpdate(positionBlock, BTR_CHUNK_APPEND, data, keyNumber, length, 0);
}

int TBtrWrapper::AppendChunks(void* positionBlock, const void* data, uint32_t length, int8_t keyNumber) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = std::min<uint32_t>(length - done, static_cast<uint32_t>(MaxChunk));
        int status = AppendChunk(positionBlock, in + done, piece, keyNumber);
        // The pieces already appended stay in the record; undoing them takes the caller's
        // transaction.
        if (status != 0) return status;
        done += piece;
    }
    return 0;
}

int TBtrWrapper::UpdateChunk(void* positionBlock, const void* data, int8_t keyNumber, uint32_t length,
                             uint32_t offset) {
    return ChunkUpdate(positionBlock, BTR_CHUNK_RANDOM, data, keyNumber, length, offset);
}

int TBtrWrapper::UpdateNextChunk(void* positionBlock, const void* data, int8_t keyNumber, uint32_t length) {
    return ChunkUpdate(positionBlock, BTR_CHUNK_NEXT_IN_RECORD, data, keyNumber, length, 0);
}

int TBtrWrapper::UpdateChunks(void* positionBlock, const void* data, int8_t keyNumber, uint32_t length,
                              uint32_t offset) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = std::min<uint32_t>(length - done, static_cast<uint32_t>(MaxChunk));
        // Just the first piece names its place, the others follow on: 13000 bytes at offset 100
        // are written as 12000 at 100 and 1000 at 12100.
        int status = done == 0 ? UpdateChunk(positionBlock, in, keyNumber, piece, offset)
                               : UpdateNextChunk(positionBlock, in + done, keyNumber, piece);
        if (status != 0) return status;
        done += piece;
    }
    return 0;
}

// Cuts the current record at offset, so that exactly the bytes before it remain; the descriptor
// therefore needs no data address or length.
int TBtrWrapper::Truncate(void* positionBlock, uint32_t offset, int8_t keyNumber) {
    BTR_CHUNK_CUT descriptor{};
    descriptor.SubFunction = BTR_CHUNK_TRUNCATE;
    descriptor.ChunkOffset = offset;
    uint16_t dataLength = sizeof descriptor;
    return Call(BTR_OP_UPDATE_CHUNK, positionBlock, &descriptor, dataLength, FKeyBuffer, keyNumber, BtrLockNone);
}
