#pragma once
// The content rules: message content kept in the catalog, one record per part, written under its
// own number first and glued to its message afterwards.

#include "App.h"
#include "BtrModes.h"
#include "DbDataRecords.h"

#include <cstdint>

class TDbTables;

class TAppContent : public TApp {
public:
    // Appends to the content record the session's content table stands on.
    static void AppendContent(TDbTables& Tables, const void* Data, uint32_t Length);
    // Nothing when it is gone already.
    static void DeleteContent(TDbTables& Tables, uint32_t MessageId, int16_t Part);
    // EQoException when the stored CRC is not the given one.
    static void GlueContent(TDbTables& Tables, uint32_t ContentId, int16_t Part, uint32_t MessageId, uint32_t Crc);
    // With MissingRaises a missing record raises EQoErrorContentNotFound.
    static bool ReadContent(TDbTables& Tables, TDbDataContent& Content, TDbIfMissing IfMissing, TBtrLockMode Lock,
                            TBtrGetKind Operation, TDbKeyId KeyId);
    static void RewriteContent(TDbTables& Tables, TDbDataContent& Content, TDbKeyId KeyId);
    // Deletes every content record of the message; records of no message (number 0) only once
    // they are an hour old, so that a content being written is left alone.
    static void DeleteMessageContent(TDbTables& Tables, uint32_t MessageId);
};
