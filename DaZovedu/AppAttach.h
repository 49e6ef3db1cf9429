#pragma once
// The attachment rules: the attachment records of a catalogued message.

#include "App.h"
#include "DbDataRecords.h"

#include <cstdint>

class TDbTables;

class TAppAttach : public TApp {
public:
    static void InsertAttachment(TDbTables& Tables, TDbDataAttach& Attach);
    // With MissingAllowed clear a missing attachment raises EQoErrorAttachNotFound.
    static bool ReadAttachment(TDbTables& Tables, TDbDataAttach& Attach, bool MissingAllowed, int Lock, int Operation,
                               int KeyId);
    // Nothing when it is gone already.
    static void DeleteAttachment(TDbTables& Tables, uint32_t MessageId, int16_t AttachNumber);
};
