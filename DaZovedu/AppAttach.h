#pragma once
// The attachment rules: the attachment records of a catalogued message.

#include "App.h"
#include "BtrModes.h"
#include "DbDataRecords.h"

#include <cstdint>

class TDbTables;

class TAppAttach : public TApp {
public:
    static void InsertAttachment(TDbTables& Tables, TDbDataAttach& Attach);
    // With MissingRaises a missing attachment raises EQoErrorAttachNotFound.
    static bool ReadAttachment(TDbTables& Tables, TDbDataAttach& Attach, TDbIfMissing IfMissing, TBtrLockMode Lock,
                               TBtrGetKind Operation, TDbKeyId KeyId);
    // Nothing when it is gone already.
    static void DeleteAttachment(TDbTables& Tables, uint32_t MessageId, int16_t AttachNumber);
};
