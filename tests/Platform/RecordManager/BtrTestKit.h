#pragma once
// A client of the record-manager engine for tests: position blocks, key and data buffers and the
// chunk and extended-get descriptors, over any engine (or the library's own BTRCALLID).

#include "BtrCall.h"
#include "BtrEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BtrTest {

using TCallFn = std::function<int16_t(uint16_t, void*, void*, uint16_t*, void*, uint8_t, int8_t, const uint8_t*)>;

TCallFn CallOf(Btr::TBtrEngine& engine);

struct TSeg {
    uint16_t Offset = 0;
    uint16_t Length = 0;
    uint8_t Type = BTR_TYPE_STRING;
    uint16_t Flags = 0;  // BTR_KEY_SEGMENTED is added for all but the last segment of a key
};
using TKeyDef = std::vector<TSeg>;

// The create buffer of a file.
std::string CreateBuffer(uint16_t recordLength, uint16_t fileFlags, const std::vector<TKeyDef>& keys,
                         uint16_t pageSize = 1024);

struct TPos {
    char Block[BTR_POSITION_BLOCK_SIZE] = {};
};

struct TGot {
    int Status = 0;
    std::string Data;
    std::string Key;
};

class TClient {
public:
    TClient(TCallFn call, uint16_t number);

    int Call(uint16_t op, TPos* pos, void* data, uint16_t& length, void* key, int keyNumber);
    int SetDirectory(const std::string& dir);
    int Create(const std::string& name, const std::string& spec, bool keepExisting = true);
    int Open(TPos& pos, const std::string& name, int mode = BTR_OPEN_NORMAL);
    int Close(TPos& pos);
    // Inserts the record (autoincrement values come back in it); the key number positions.
    int Insert(TPos& pos, std::string& record, int keyNumber = -1);
    int Delete(TPos& pos);
    // A Get operation (5-13, +50 key only, +400 lock) with a key value; data up to bufferLength.
    TGot Get(TPos& pos, int op, int keyNumber, const std::string& key = std::string(), uint16_t bufferLength = 8192);
    int GetPosition(TPos& pos, uint32_t& position);
    TGot GetDirect(TPos& pos, uint32_t position, int keyNumber, int lockBias = 0, uint16_t bufferLength = 8192);
    int ReadChunk(TPos& pos, uint32_t position, uint32_t sub, uint32_t offset, uint32_t length, std::string& out);
    int UpdateChunk(TPos& pos, uint32_t sub, uint32_t offset, const std::string& bytes, int keyNumber = -1);
    int Truncate(TPos& pos, uint32_t offset, int keyNumber = -1);
    TGot Extended(TPos& pos, bool forward, int keyNumber, const std::string& descriptor, uint16_t capacity);
    int Begin();
    int End();
    int Abort();
    int Reset();
    int Version(int& major, int& minor);

private:
    TCallFn FCall;
    uint8_t FId[16] = {};
};

// Little-endian fields of a record.
std::string U16(uint16_t v);
std::string U32(uint32_t v);
std::string U64(uint64_t v);
uint32_t ReadU32(const std::string& s, size_t at);

// An extended-get descriptor.
struct TTerm {
    uint8_t Type;
    uint16_t Length;
    uint16_t Offset;
    uint8_t Comparison;
    uint8_t Connector;
    std::string Value;
};
std::string Descriptor(bool includeCurrent, uint16_t maxReject, const std::vector<TTerm>& terms, uint16_t records,
                       const std::vector<std::pair<uint16_t, uint16_t>>& fields);
// The records of an extended result: (position, extracted bytes).
std::vector<std::pair<uint32_t, std::string>> ExtendedRecords(const std::string& result);

}  // namespace BtrTest
