#pragma once
// Small helpers of the MAPI driver's units around the bridge's calling forms: entry ids as
// (length, bytes), fixed buffers, texts and row counts.

#include "MdoDriver.h"
#include "OrrabelTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace MapiABridge {

// The bridge's MAPI result for an object that is not there (MAPI_E_NOT_FOUND).
inline constexpr int32_t kNotFound = static_cast<int32_t>(0x8004010Fu);

inline uint32_t Length(const TMdoEntryId& id) { return static_cast<uint32_t>(id.size()); }
inline const uint8_t* Bytes(const TMdoEntryId& id) { return reinterpret_cast<const uint8_t*>(id.data()); }
// Empty for a null pointer.
inline TMdoEntryId IdOf(const uint8_t* bytes, uint32_t length) {
    return bytes ? TMdoEntryId(reinterpret_cast<const char*>(bytes), length) : TMdoEntryId();
}
inline TMdoEntryId IdOf(const EntryIdParam& id) { return IdOf(id.Bytes, id.Length); }
inline std::string TextOf(const TextParam& text) {
    return text.Text ? std::string(text.Text, text.Length) : std::string();
}

// The bridge's 512-byte entry-id buffers.
struct TIdBuffer {
    uint32_t Length = 0;
    uint8_t Bytes[512] = {};
    TMdoEntryId Id() const { return IdOf(Bytes, Length <= sizeof Bytes ? Length : 0); }
};

// A count of rows fetched: fewer than one is a failure.
void CheckRows(int32_t count);
// A name read into a buffer that holds 64 characters; a negative result is a failure.
std::string ReadName(const std::function<int32_t(int32_t size, char* buffer)>& read);

// A store handle released when it goes.
struct TStoreHandle {
    Mapi::IMsgStore* Store = nullptr;
    TStoreHandle() = default;
    ~TStoreHandle();
    TStoreHandle(const TStoreHandle&) = delete;
    TStoreHandle& operator=(const TStoreHandle&) = delete;
};

}  // namespace MapiABridge
