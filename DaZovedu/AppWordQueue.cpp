/*
 * Stores word changes as entries of the word queue table and reads or deletes single entries
 * again. Enqueue starts the index engine only after the insert has passed its status check.
 * DeleteEntry has no key to give Delete, so it relies on ReadEntry having just made the locked
 * entry the table's current record.
 */
#include "AppWordQueue.h"

#include "BtrTableWordQueue.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "SeIndexEngine.h"
#include "SeWordList.h"

#include "RtlException.h"

void TAppWordQueue::Enqueue(TDbTables& Tables, int32_t IndexId, const TSeWordList* WordList, uint32_t SourceMessageId) {
    // An entry the engine could never apply would stop every later pass.
    if (IndexId < 1) Rtl::RaiseAssertion("Software error.");
    TDbDataWordQueue entry;
    entry.IndexId = IndexId;
    entry.SourceMessageId = SourceMessageId;
    if (SourceMessageId == 0 && WordList) {
        const TMemoryStream& text = WordList->Text();
        // The stream's position serves as the text's length, so a list rewound to 0 would queue no
        // words.
        entry.Words.Write(text.Memory(), text.Position());
    }
    TDbTable* queue = Tables.Table(DbTableWordQueue);
    queue->Insert(entry, KeyWordQueue);
    queue->CheckStatus();
    if (TSeIndexEngine* engine = Tables.IndexEngine()) engine->Start();
}

bool TAppWordQueue::ReadEntry(TDbTables& Tables, TDbDataWordQueue& Entry, TDbIfMissing IfMissing, TBtrLockMode LockMode,
                              TBtrGetKind GetKind, TDbKeyId KeyId) {
    TDbTable* queue = Tables.Table(DbTableWordQueue);
    queue->Read(Entry, KeyId, LockMode, GetKind);
    // Tested before CheckStatus, which would raise for the missing entry.
    if (queue->AtEnd() && IfMissing == MissingAllowed) return false;
    queue->CheckStatus();
    return true;
}

bool TAppWordQueue::DeleteEntry(TDbTables& Tables, uint32_t QueueId, TDbIfMissing IfMissing) {
    TDbDataWordQueue entry;
    entry.QueueId = QueueId;
    if (!ReadEntry(Tables, entry, IfMissing, BtrLockRetry10s, BtrGetEqual, KeyWordQueue)) return false;
    TDbTable* queue = Tables.Table(DbTableWordQueue);
    queue->Delete();
    queue->CheckStatus();
    return true;
}
