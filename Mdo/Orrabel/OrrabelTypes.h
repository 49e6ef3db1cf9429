#pragma once
// Types shared by the exports of the bridge: the MAPI objects handed out as handles (opaque to the
// caller), entry ids and texts as (length, pointer) pairs, and the export attribute. Texts are
// UTF-8; their lengths count bytes. Pointers in the records point into the row set or property
// array they were read from and stay valid until that buffer is released.

#include <cstdint>

#include "RtlDateTime.h"

namespace Mapi {
class IUnknown;
class IMAPISession;
class IMsgStore;
class IMAPIFolder;
class IMAPITable;
class IMessage;
class IAttach;
class IStream;
class IABContainer;
struct SRowSet;
struct SPropValue;
// ENTRYLIST: a count of entries and a pointer to that many SBinary (length, bytes).
struct SBinaryArray;
}  // namespace Mapi

#define ORRABEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orrabel {
class TAdviseSink;
}

using OrrabelSystemTime = Rtl::SYSTEMTIME;

// An entry id as (length, pointer).
struct EntryIdParam {
    uint32_t Length;
    const uint8_t* Bytes;
};

// A text as (length in bytes without the terminating zero, pointer).
struct TextParam {
    uint32_t Length;
    const char* Text;
};

// A byte value as (length, pointer).
using BytesParam = EntryIdParam;
