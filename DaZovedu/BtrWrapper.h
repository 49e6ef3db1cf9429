#pragma once
// One client of the record-manager engine: its client id, buffers and position block, and one
// method per engine operation the catalog uses. Every engine call runs under one process-wide
// lock; lock retries sleep outside it, and so does the wait of a call that a checkpoint holds.

#include "BtrModes.h"

#include <cstdint>
#include <string>

// Kinds of key segments in a key description.
enum TBtrSegmentKind : int { BtrSegString = 0, BtrSegInteger = 1, BtrSegUnsigned = 2, BtrSegAutoInc = 3 };

struct TBtrSegment {
    uint16_t Position = 0;  // counted from 1
    uint16_t Length = 0;
    uint16_t Flags = 0;
    int Kind = BtrSegString;
    uint8_t KeyNumber = 0;
};

struct TBtrFileDescription {
    uint16_t RecordLength = 0;
    uint16_t PageSize = 0;
    uint16_t KeyCount = 0;
    uint16_t FileFlags = 0;
};

using TBtrEngineEntry = int16_t (*)(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
                                    void* keyBuffer, uint8_t keyLength, int8_t keyNumber, const uint8_t* clientId);
// Waits, outside the engine lock, until the engine takes a call it answered "writes held" again.
using TBtrWaitEntry = void (*)(uint16_t operation);

class TBtrWrapper {
public:
    static constexpr size_t PositionBlockSize = 129;
    static constexpr size_t KeyBufferSize = 256;
    static constexpr size_t DataBufferSize = 252;

    TBtrWrapper(const std::string& path, uint16_t sessionNumber);
    ~TBtrWrapper();
    TBtrWrapper(const TBtrWrapper&) = delete;
    TBtrWrapper& operator=(const TBtrWrapper&) = delete;

    // 20 when the library cannot be loaded or has no BTRCALLID. The library is loaded once; each
    // successful load is matched by one unload, and the last unload frees it (extra unloads are harmless).
    static int LoadEngine(const std::string& libraryName);
    static void UnloadEngine();
    static bool EngineLoaded();
    // Tests: an entry of their own in place of a loaded library (nullptr restores the library's),
    // and what waits when it holds writes (without it a held call is made again after 1 ms).
    static void UseEngineEntry(TBtrEngineEntry entry, TBtrWaitEntry wait = nullptr);

    int Call(int operation, void* positionBlock, void* dataBuffer, uint16_t& dataLength, void* keyBuffer,
             int8_t keyNumber, TBtrLockMode lockMode);

    int Open(const std::string& fileName, int openMode, void* positionBlock);
    int Close(void* positionBlock);
    int Insert(void* positionBlock, void* data, int8_t keyNumber, void* keyBuffer, uint16_t length);
    int Delete(void* positionBlock);
    int GetByKey(void* positionBlock, void* data, TBtrLockMode lockMode, TBtrGetKind getKind, int8_t keyNumber,
                 void* keyBuffer, uint16_t& length);
    int GetKeyOnly(void* positionBlock, void* keyBuffer, TBtrGetKind getKind, int8_t keyNumber);
    // The first 4 bytes of data hold the position.
    int GetDirect(void* positionBlock, void* data, TBtrLockMode lockMode, int8_t keyNumber, void* keyBuffer,
                  uint16_t& length);
    int GetPosition(void* positionBlock, uint32_t& position);
    // Get Equal Many (BtrCall.h): the values in data, the answers back in it.
    int GetEqualMany(void* positionBlock, void* data, uint16_t& length, int8_t keyNumber);
    int GetNextExtended(void* positionBlock, void* buffer, int8_t keyNumber, void* keyBuffer, uint16_t& length);
    int GetPreviousExtended(void* positionBlock, void* buffer, int8_t keyNumber, void* keyBuffer, uint16_t& length);
    int CreateFile(const std::string& fileName, const TBtrFileDescription& fileSpec, bool overwrite,
                   const TBtrSegment* segments, size_t segmentCount);
    int SetDirectory(const std::string& path);
    int Version(int& major, int& minor, char& engineType);
    int BeginTransaction();
    int EndTransaction();
    int AbortTransaction();
    int Reset();

    int GetChunk(void* positionBlock, uint32_t position, uint32_t offset, uint32_t length, void* data,
                 uint32_t& returned);
    int GetNextChunk(void* positionBlock, uint32_t position, uint32_t length, void* data, uint32_t& returned);
    int GetChunks(void* positionBlock, uint32_t position, uint32_t& total, uint32_t length, uint32_t offset,
                  void* data);
    int AppendChunk(void* positionBlock, const void* data, uint32_t length, int8_t keyNumber);
    int AppendChunks(void* positionBlock, const void* data, uint32_t length, int8_t keyNumber);
    int UpdateChunk(void* positionBlock, const void* data, int8_t keyNumber, uint32_t length, uint32_t offset);
    int UpdateNextChunk(void* positionBlock, const void* data, int8_t keyNumber, uint32_t length);
    int UpdateChunks(void* positionBlock, const void* data, int8_t keyNumber, uint32_t length, uint32_t offset);
    int Truncate(void* positionBlock, uint32_t offset, int8_t keyNumber);

    std::string Path;
    uint8_t ClientId[16] = {};
    uint8_t KeyLength = 255;
    int32_t MaxChunk = 12000;
    bool InTransaction = false;
    // Rises with every transaction begun, so that what a transaction locked is told apart.
    uint64_t TransactionNumber = 0;

private:
    int ChunkUpdate(void* positionBlock, uint32_t subfunction, const void* data, int8_t keyNumber, uint32_t length,
                    uint32_t offset);
    int ChunkRead(void* positionBlock, uint32_t subfunction, uint32_t position, uint32_t offset, uint32_t length,
                  void* data, uint32_t& returned);

    uint8_t FPositionBlock[PositionBlockSize] = {};
    uint8_t FKeyBuffer[KeyBufferSize] = {};
    uint8_t FDataBuffer[DataBufferSize] = {};
};
