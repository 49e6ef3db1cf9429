#pragma once
// Entries of the word queue: the word changes of messages waiting for the word index engine.

#include "BtrModes.h"
#include "DbDataRecords.h"

#include <cstdint>

class TDbTables;
class TSeWordList;

class TAppWordQueue {
public:
    // Queues the changes for the message's index number and asks the engine to run. With
    // SourceMessageId 0 the entry carries the word list's text; otherwise the detail record of that
    // message gives the words when the entry is processed. "Software error." for an IndexId below 1.
    static void Enqueue(TDbTables& Tables, int32_t IndexId, const TSeWordList* WordList, uint32_t SourceMessageId);
    // Reads the entry with a lock and deletes it; false when it is missing (and allowed to be).
    static bool DeleteEntry(TDbTables& Tables, uint32_t QueueId, TDbIfMissing IfMissing);
    // False for a missing entry when allowed; otherwise a missing entry raises the table's error.
    static bool ReadEntry(TDbTables& Tables, TDbDataWordQueue& Entry, TDbIfMissing IfMissing, TBtrLockMode LockMode,
                          TBtrGetKind GetKind, TDbKeyId KeyId);
};
