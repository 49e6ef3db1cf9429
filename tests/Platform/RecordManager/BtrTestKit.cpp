/*
 * Drives a record-manager engine through its single raw call entry. Client methods pack names,
 * keys and descriptors into buffers, send them through Call with the client's id and hand back the
 * engine's status, with any results unpacked. A file has to be created and opened first; from then
 * on the caller's position block ties the calls on it together, while transactions depend on the
 * client id alone. The free functions build the create buffer and the extended-get descriptor and
 * take extended results apart.
 */
#include "BtrTestKit.h"

#include <cstring>

namespace BtrTest {

// The returned function refers to the engine without owning it, so the engine has to outlive each
// client built on it.
TCallFn CallOf(Btr::TBtrEngine& engine) {
    return
        [&engine](uint16_t op, void* pb, void* data, uint16_t* length, void* key, uint8_t keyLength, int8_t keyNumber,
                  const uint8_t* id) {
            // As the catalog's wrapper does: a call that a checkpoint holds waits and is made again.
            for (;;) {
                const int16_t status = engine.Call(op, pb, data, length, key, keyLength, keyNumber, id);
                if (status != BTR_ST_WRITES_HELD) return status;
                engine.WaitForWrites(op);
            }
        };
}

// After the file block comes one key block per segment, while the count at byte 4 is of keys: a
// key of two segments adds 1 to the count but two blocks, both with the same key number.
std::string CreateBuffer(uint16_t recordLength, uint16_t fileFlags, const std::vector<TKeyDef>& keys,
                         uint16_t pageSize) {
    std::string out(sizeof(BTR_FILE_SPEC), '\0');
    Btr::PutU16(out.data(), recordLength);
    Btr::PutU16(out.data() + 2, pageSize);
    Btr::PutU16(out.data() + 4, uint16_t(keys.size()));
    Btr::PutU16(out.data() + 10, fileFlags);
    for (size_t k = 0; k < keys.size(); ++k) {
        for (size_t s = 0; s < keys[k].size(); ++s) {
            const TSeg& seg = keys[k][s];
            std::string spec(sizeof(BTR_KEY_SPEC), '\0');
            uint16_t flags = uint16_t(seg.Flags | BTR_KEY_EXTENDED_TYPE);
            if (s + 1 < keys[k].size()) flags |= BTR_KEY_SEGMENTED;
            // Key positions count from 1 here and TSeg offsets from 0, so offset 4 is written as
            // 5.
            Btr::PutU16(spec.data(), uint16_t(seg.Offset + 1));
            Btr::PutU16(spec.data() + 2, seg.Length);
            Btr::PutU16(spec.data() + 4, flags);
            spec[10] = char(seg.Type);
            spec[14] = char(k);
            out += spec;
        }
    }
    return out;
}

TClient::TClient(TCallFn call, uint16_t number) : FCall(std::move(call)) {
    Btr::PutU16(FId + 12, 1000);
    Btr::PutU16(FId + 14, number);
}

// Announces the full key length whatever the key holds, so key needs at least BTR_MAX_KEY_LENGTH
// bytes behind it; the methods here pass 256. A null pos is for calls that belong to no open file.
int TClient::Call(uint16_t op, TPos* pos, void* data, uint16_t& length, void* key, int keyNumber) {
    return FCall(op, pos ? pos->Block : nullptr, data, &length, key, BTR_MAX_KEY_LENGTH, int8_t(keyNumber), FId);
}

namespace {

std::string NameKey(const std::string& name) {
    std::string key(256, '\0');
    std::memcpy(key.data(), name.data(), std::min<size_t>(name.size(), 254));
    return key;
}

}  // namespace

int TClient::SetDirectory(const std::string& dir) {
    std::string key = NameKey(dir);
    uint16_t len = 0;
    return Call(BTR_OP_SET_DIRECTORY, nullptr, nullptr, len, key.data(), 0);
}

// The position block is dropped on return, so the file still has to be opened. The key number slot
// carries the choice to keep an existing file.
int TClient::Create(const std::string& name, const std::string& spec, bool keepExisting) {
    std::string key = NameKey(name);
    std::string data = spec;
    uint16_t len = uint16_t(data.size());
    TPos pos;
    return Call(BTR_OP_CREATE, &pos, data.data(), len, key.data(), keepExisting ? BTR_CREATE_KEEP : 0);
}

int TClient::Open(TPos& pos, const std::string& name, int mode) {
    std::string key = NameKey(name);
    char owner[252] = {};
    uint16_t len = 1;
    return Call(BTR_OP_OPEN, &pos, owner, len, key.data(), mode);
}

int TClient::Close(TPos& pos) {
    uint16_t len = 0;
    char key[256] = {};
    return Call(BTR_OP_CLOSE, &pos, nullptr, len, key, 0);
}

int TClient::Insert(TPos& pos, std::string& record, int keyNumber) {
    uint16_t len = uint16_t(record.size());
    char key[256] = {};
    return Call(BTR_OP_INSERT, &pos, record.data(), len, key, keyNumber);
}

int TClient::Delete(TPos& pos) {
    uint16_t len = 0;
    char key[256] = {};
    return Call(BTR_OP_DELETE, &pos, nullptr, len, key, 0);
}

// Data and Key are filled on success and when the record did not fit; otherwise both stay empty.
// Key is the whole 256-byte buffer, so callers compare a prefix of it, such as 4 bytes for an id.
TGot TClient::Get(TPos& pos, int op, int keyNumber, const std::string& key, uint16_t bufferLength) {
    TGot got;
    std::string data(bufferLength, '\0');
    std::string keyBuffer(256, '\0');
    std::memcpy(keyBuffer.data(), key.data(), std::min<size_t>(key.size(), 255));
    uint16_t len = bufferLength;
    got.Status = Call(uint16_t(op), &pos, data.data(), len, keyBuffer.data(), keyNumber);
    if (got.Status == 0 || got.Status == BTR_ST_DATA_BUFFER_TOO_SHORT) {
        got.Data = data.substr(0, len);
        got.Key = keyBuffer;
    }
    return got;
}

int TClient::GetPosition(TPos& pos, uint32_t& position) {
    char data[4] = {};
    uint16_t len = 4;
    char key[256] = {};
    int status = Call(BTR_OP_GET_POSITION, &pos, data, len, key, 0);
    position = Btr::GetU32(data);
    return status;
}

TGot TClient::GetDirect(TPos& pos, uint32_t position, int keyNumber, int lockBias, uint16_t bufferLength) {
    TGot got;
    // The position travels in the first 4 bytes of the buffer that receives the record, so a
    // bufferLength of 2 still allocates 4, though the engine is told 2.
    std::string data(std::max<uint16_t>(bufferLength, 4), '\0');
    Btr::PutU32(data.data(), position);
    std::string keyBuffer(256, '\0');
    uint16_t len = bufferLength;
    got.Status = Call(uint16_t(BTR_OP_GET_DIRECT + lockBias), &pos, data.data(), len, keyBuffer.data(), keyNumber);
    if (got.Status == 0 || got.Status == BTR_ST_DATA_BUFFER_TOO_SHORT) {
        got.Data = data.substr(0, len);
        got.Key = keyBuffer;
    }
    return got;
}

int TClient::ReadChunk(TPos& pos, uint32_t position, uint32_t sub, uint32_t offset, uint32_t length, std::string& out) {
    // Sized before the descriptor takes its address, because the chunk is written straight into
    // out and a later resize could move it.
    out.assign(length, '\0');
    BTR_CHUNK_READ desc{position, sub, 1, offset, length, out.data()};
    uint16_t len = BTR_CHUNK_READ_LENGTH;
    char key[256] = {};
    int status = Call(BTR_OP_GET_DIRECT, &pos, &desc, len, key, BTR_CHUNK_KEY);
    // The length went in as the descriptor's size and comes back as the bytes read, so a short
    // chunk shrinks out and a failure empties it.
    out.resize(status == 0 ? len : 0);
    return status;
}

int TClient::UpdateChunk(TPos& pos, uint32_t sub, uint32_t offset, const std::string& bytes, int keyNumber) {
    BTR_CHUNK_UPDATE desc{sub, 1, offset, uint32_t(bytes.size()), bytes.data()};
    uint16_t len = BTR_CHUNK_UPDATE_LENGTH;
    char key[256] = {};
    return Call(BTR_OP_UPDATE_CHUNK, &pos, &desc, len, key, keyNumber);
}

int TClient::Truncate(TPos& pos, uint32_t offset, int keyNumber) {
    BTR_CHUNK_CUT desc{BTR_CHUNK_TRUNCATE, offset};
    uint16_t len = BTR_CHUNK_TRUNCATE_LENGTH;
    char key[256] = {};
    return Call(BTR_OP_UPDATE_CHUNK, &pos, &desc, len, key, keyNumber);
}

TGot TClient::Extended(TPos& pos, bool forward, int keyNumber, const std::string& descriptor, uint16_t capacity) {
    TGot got;
    // Holds the whole descriptor even when capacity is smaller, so a test can announce too little
    // room without the copy overrunning.
    std::string data(std::max<size_t>(capacity, descriptor.size()), '\0');
    std::memcpy(data.data(), descriptor.data(), descriptor.size());
    std::string keyBuffer(256, '\0');
    uint16_t len = capacity;
    got.Status = Call(forward ? BTR_OP_GET_NEXT_EXTENDED : BTR_OP_GET_PREVIOUS_EXTENDED, &pos, data.data(), len,
                      keyBuffer.data(), keyNumber);
    // Kept whatever the status, unlike in Get: a scan that stops at the file's end or the reject
    // count still brings the records found before.
    got.Data = data.substr(0, len);
    got.Key = keyBuffer;
    return got;
}

int TClient::Begin() {
    uint16_t len = 0;
    char key[256] = {};
    return Call(BTR_OP_BEGIN_TRANSACTION + BTR_OP_CONCURRENT, nullptr, nullptr, len, key, 0);
}
int TClient::End() {
    uint16_t len = 0;
    char key[256] = {};
    return Call(BTR_OP_END_TRANSACTION, nullptr, nullptr, len, key, 0);
}
int TClient::Abort() {
    uint16_t len = 0;
    char key[256] = {};
    return Call(BTR_OP_ABORT_TRANSACTION, nullptr, nullptr, len, key, 0);
}
int TClient::Reset() {
    uint16_t len = 0;
    char key[256] = {};
    return Call(BTR_OP_RESET, nullptr, nullptr, len, key, 0);
}

int TClient::Version(int& major, int& minor) {
    char data[15] = {};
    uint16_t len = 15;
    char key[256] = {};
    int status = Call(BTR_OP_VERSION, nullptr, data, len, key, 0);
    major = Btr::GetU16(data);
    minor = Btr::GetU16(data + 2);
    return status;
}

std::string U16(uint16_t v) {
    std::string s(2, '\0');
    Btr::PutU16(s.data(), v);
    return s;
}
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    Btr::PutU32(s.data(), v);
    return s;
}
std::string U64(uint64_t v) {
    std::string s(8, '\0');
    Btr::PutU64(s.data(), v);
    return s;
}
uint32_t ReadU32(const std::string& s, size_t at) { return Btr::GetU32(s.data() + at); }

// The total length is patched in last, over the zero at the front. The head takes 8 bytes, a term
// 7 plus its value, the two counts 4 and a field 4, so one 4-byte term and one field make 8 + 11 +
// 4 + 4 = 27.
std::string Descriptor(bool includeCurrent, uint16_t maxReject, const std::vector<TTerm>& terms, uint16_t records,
                       const std::vector<std::pair<uint16_t, uint16_t>>& fields) {
    std::string d = U16(0) + (includeCurrent ? "UC" : "EG") + U16(maxReject) + U16(uint16_t(terms.size()));
    for (const TTerm& t : terms) {
        d += char(t.Type);
        d += U16(t.Length) + U16(t.Offset);
        d += char(t.Comparison);
        d += char(t.Connector);
        d += t.Value;
    }
    d += U16(records) + U16(uint16_t(fields.size()));
    for (auto [length, offset] : fields) d += U16(length) + U16(offset);
    Btr::PutU16(d.data(), uint16_t(d.size()));
    return d;
}

// Behind a 2-byte count, each record has a 2-byte length, a 4-byte position and its bytes; with 5
// bytes extracted, records start at 2, 13 and 24. A count that promises more than the data holds
// ends the loop early.
std::vector<std::pair<uint32_t, std::string>> ExtendedRecords(const std::string& result) {
    std::vector<std::pair<uint32_t, std::string>> out;
    if (result.size() < 2) return out;
    size_t count = Btr::GetU16(result.data()), at = 2;
    for (size_t i = 0; i < count && at + 6 <= result.size(); ++i) {
        uint16_t length = Btr::GetU16(result.data() + at);
        out.emplace_back(Btr::GetU32(result.data() + at + 2), result.substr(at + 6, length));
        at += 6 + length;
    }
    return out;
}

}  // namespace BtrTest
