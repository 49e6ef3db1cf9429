#pragma once
// Message content kept in the catalog, read and written through the router as a stream: each
// chunk is a transaction of its own, and the session's content table keeps its place between them.

#include "QoUtils.h"
#include "Txn.h"

#include <cstdint>

class TQoSession;

// Reads the content record (message key 2, part key 3) for the stream.
class TTxnContentReadFirst : public TTxn {
public:
    TTxnContentReadFirst() { InTransaction = true; }
    TrQoEid EntryId;
    double CreatedTime = 0;
    uint32_t Crc = 0;
    uint32_t Length = 0;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Count bytes at Offset of the record the content table stands on; fewer at the end.
class TTxnContentReadChunk : public TTxn {
public:
    TTxnContentReadChunk() { InTransaction = true; }
    TrQoEid EntryId;
    void* Buffer = nullptr;
    uint32_t Offset = 0;
    uint32_t Count = 0;
    uint32_t Read = 0;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Appends to the record the content table stands on. New content comes only with archiving,
// which the catalog does not do: it is refused.
class TTxnContentAddNext : public TTxn {
public:
    TTxnContentAddNext() { InTransaction = true; }
    TrQoEid EntryId;
    const void* Data = nullptr;
    uint32_t Count = 0;
    uint32_t Written = 0;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// The finished content (content number key 3) takes its CRC and length.
class TTxnContentAddLast : public TTxn {
public:
    TTxnContentAddLast() { InTransaction = true; }
    TrQoEid EntryId;
    uint32_t Crc = 0;
    uint32_t Length = 0;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

enum TContentSeekOrigin : int { csoBeginning = 0, csoCurrent = 1, csoEnd = 2 };

// One stream at a time per session.
class TTxnContentStream {
public:
    TTxnContentStream(const TrQoEid& EntryId, TQoSession* Session);
    ~TTxnContentStream();
    TTxnContentStream(const TTxnContentStream&) = delete;
    TTxnContentStream& operator=(const TTxnContentStream&) = delete;

    int32_t Read(void* Buffer, int32_t Count);
    int32_t Write(const void* Buffer, int32_t Count);
    int32_t Seek(int32_t Offset, TContentSeekOrigin Origin);

    TQoSession* Session;
    TrQoEid EntryId;
    bool Writing = false;
    uint32_t Crc = 0xFFFFFFFFu;
    int32_t Size = 0;
    int32_t Position = 0;
};
