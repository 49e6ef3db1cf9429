/*
 * Inserts, reads and deletes attachment records, which are found by message number and attachment
 * number.
 */
#include "AppAttach.h"

#include "BtrTableAttach.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoExceptions.h"

void TAppAttach::InsertAttachment(TDbTables& Tables, TDbDataAttach& Attach) {
    TDbTable* attachments = Tables.Table(DbTableAttach);
    attachments->Insert(Attach, KeyAttachMessage);
    attachments->CheckStatus();
}

bool TAppAttach::ReadAttachment(TDbTables& Tables, TDbDataAttach& Attach, TDbIfMissing IfMissing, TBtrLockMode Lock,
                                TBtrGetKind Operation, TDbKeyId KeyId) {
    TDbTable* attachments = Tables.Table(DbTableAttach);
    attachments->Read(Attach, KeyId, Lock, Operation);
    if (!attachments->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoErrorAttachNotFound();
    return false;
}

void TAppAttach::DeleteAttachment(TDbTables& Tables, uint32_t MessageId, int16_t AttachNumber) {
    TDbDataAttach attach;
    attach.MessageId = MessageId;
    attach.AttachNumber = AttachNumber;
    // The locking read also positions the table: Delete takes no key and removes the record read
    // last. A missing record ends the call quietly, so deleting twice does no harm.
    if (!ReadAttachment(Tables, attach, MissingAllowed, BtrLockRetry10s, BtrGetEqual, KeyAttachMessage)) return;
    TDbTable* attachments = Tables.Table(DbTableAttach);
    attachments->Delete();
    attachments->CheckStatus();
}
