/*
 * Presents a content record as a stream whose reads and writes run as transactions through the
 * router. The constructor's first read looks the record up by message and part and so places the
 * content table on it. Chunk reads go by that position, so nothing may move the table in between.
 * The destructor stores the CRC and length if Writing is set and the size is above 0.
 */
#include "TxnContent.h"

#include "AppContent.h"
#include "BtrTableContent.h"
#include "BtrWrapper.h"
#include "JubCrc32.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "SrvServer.h"

#include "RtlException.h"

void TTxnContentReadFirst::Execute(TSrvSession& session, const Rtl::TGUID& /*catalog*/) {
    TDbTables tables = session.Tables();
    TDbDataContent content;
    content.MessageId = static_cast<uint32_t>(EntryId.Key2);
    content.Part = static_cast<int16_t>(EntryId.Key3);
    TAppContent::ReadContent(tables, content, MissingRaises, BtrLockNone, BtrGetEqual, KeyContentMessage);
    CreatedTime = content.CreatedTime;
    Crc = content.Crc;
    Length = content.Length;
}

void TTxnContentReadChunk::Execute(TSrvSession& session, const Rtl::TGUID& /*catalog*/) {
    TDbTable* contents = session.Tables().Table(DbTableContent);
    Read = 0;
    // Bytes that were read count as success whatever the status; only an empty read can raise,
    // unless its status is the chunk-offset one.
    contents->ReadVariable(Buffer, Offset, Read, Count);
    // The end of the data is not an error.
    if (contents->Status != 0 && Read == 0 && contents->StatusCategory() != DbStatusChunkOffset)
        contents->CheckStatus();
}

void TTxnContentAddNext::Execute(TSrvSession& /*session*/, const Rtl::TGUID& /*catalog*/) {
    Rtl::RaiseAssertion("Archive capabilities not implemented.");
}

void TTxnContentAddLast::Execute(TSrvSession& session, const Rtl::TGUID& /*catalog*/) {
    TDbTables tables = session.Tables();
    TDbDataContent content;
    content.ContentId = static_cast<uint32_t>(EntryId.Key3);
    TAppContent::ReadContent(tables, content, MissingRaises, BtrLockRetry10s, BtrGetEqual, KeyContentId);
    content.Crc = Crc;
    content.Length = Length;
    TAppContent::RewriteContent(tables, content, KeyContentId);
}

TTxnContentStream::TTxnContentStream(const TrQoEid& Eid, TQoSession* OwnSession) : Session(OwnSession), EntryId(Eid) {
    TTxnContentReadFirst first;
    first.EntryId = EntryId;
    first.Run(Session);
    Size = static_cast<int32_t>(first.Length);
    Crc = first.Crc;
}

TTxnContentStream::~TTxnContentStream() {
    if (!Writing || Size <= 0) return;
    // An exception leaving a destructor would end the program, so a failed store is only logged.
    try {
        TTxnContentAddLast last;
        last.EntryId = EntryId;
        last.Crc = Crc;
        last.Length = static_cast<uint32_t>(Size);
        last.Run(Session);
    } catch (const std::exception& e) {
        if (ExceptionHandler) ExceptionHandler->LogException(e, true);
    }
}

int32_t TTxnContentStream::Read(void* Buffer, int32_t Count) {
    // Count is not cut to what is left: with 30 bytes remaining, a request for 100 goes out as it
    // is, and chunk.Read tells how many came.
    if (Position < 0 || Position >= Size || Count < 0) return 0;
    TTxnContentReadChunk chunk;
    chunk.EntryId = EntryId;
    chunk.Buffer = Buffer;
    chunk.Offset = static_cast<uint32_t>(Position);
    chunk.Count = static_cast<uint32_t>(Count);
    chunk.Run(Session);
    Position += static_cast<int32_t>(chunk.Read);
    return static_cast<int32_t>(chunk.Read);
}

int32_t TTxnContentStream::Write(const void* Buffer, int32_t Count) {
    if (Position < 0 || Count < 0) return 0;
    TTxnContentAddNext next;
    next.EntryId = EntryId;
    next.Data = Buffer;
    next.Count = static_cast<uint32_t>(Count);
    next.Run(Session);
    // These change only once the run has returned, so an exception leaves CRC, size and position
    // as they were.
    Crc = Crc32Update(Crc, Buffer, static_cast<size_t>(Count));
    Size += Count;
    Position += Count;
    return Count;
}

// Position is not held within the content: with a size of 100, csoEnd and -10 give 90, while -120
// gives -20, where Read returns 0.
int32_t TTxnContentStream::Seek(int32_t Offset, TContentSeekOrigin Origin) {
    switch (Origin) {
        case csoBeginning: Position = Offset; break;
        case csoCurrent: Position += Offset; break;
        case csoEnd: Position = Size + Offset; break;
    }
    return Position;
}
