#pragma once
// Helpers of the bridge's exports: texts cut and copied into callers' buffers, values of row sets
// and property arrays by position and tag, times of MAPI as SYSTEMTIME, and owning pointers for
// MAPI interfaces.

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "MapiDefs.h"
#include "OrrabelError.h"
#include "OrrabelState.h"
#include "OrrabelTypes.h"

namespace Orrabel {

// Copies at most size - 1 bytes (cut at a character boundary) and a terminating zero; returns the
// bytes copied, 0 for a buffer of no size.
int32_t CopyToBuffer(std::string_view text, char* buffer, int32_t size);
// The failure of an export whose arguments are refused: recorded, and E_INVALIDARG.
inline int32_t RefuseArgument(std::source_location where = std::source_location::current()) {
    return Failed(Mapi::E_INVALIDARG, Mapi::E_INVALIDARG, where);
}

// The value at `position` when it carries exactly `tag`, else null.
const Mapi::SPropValue* PropAt(const Mapi::SPropValue* values, size_t count, size_t position, Mapi::ULONG tag);
// The first row of a row set; null for a missing or empty one.
const Mapi::SRow* FirstRow(const Mapi::SRowSet* rows);
// The value of a row at `position` when it carries exactly `tag`, else null.
const Mapi::SPropValue* RowProp(const Mapi::SRow* row, size_t position, Mapi::ULONG tag);
inline uint32_t TextLength(const char* text) {
    return text ? static_cast<uint32_t>(std::char_traits<char>::length(text)) : 0;
}
// Points the parameter at the value's text; a missing value leaves length 0 and the pointer as it is.
void SetText(TextParam& param, const Mapi::SPropValue* value);

// A UTC file time as a SYSTEMTIME of the same zone; false for one that SYSTEMTIME cannot hold.
bool FileTimeToSystemTime(const Mapi::FILETIME& time, Mapi::SYSTEMTIME& result);

inline Mapi::LPENTRYID AsEntryId(const void* bytes) {
    return reinterpret_cast<Mapi::LPENTRYID>(const_cast<void*>(bytes));
}

struct TReleaser {
    template <class T>
    void operator()(T* object) const {
        object->Release();
    }
};
// Holds one reference of a MAPI interface.
template <class T>
using TInterfacePtr = std::unique_ptr<T, TReleaser>;

// Entry-id buffers that the exports fill without a size hold this many bytes.
constexpr uint32_t kEntryIdBufferSize = 512;

}  // namespace Orrabel

// The first check of nearly every export.
#define ORRABEL_REQUIRE_SESSION(failure)                   \
    do {                                                   \
        if (!::Orrabel::State().Session) {                 \
            ORRABEL_RECORD("MAPI Session not started", 0); \
            return failure;                                \
        }                                                  \
    } while (0)
