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

bool TAppAttach::ReadAttachment(TDbTables& Tables, TDbDataAttach& Attach, bool MissingAllowed, int Lock,
                                int Operation, int KeyId) {
    TDbTable* attachments = Tables.Table(DbTableAttach);
    attachments->Read(Attach, KeyId, Lock, Operation);
    if (!attachments->EndOrCheck()) return true;
    if (!MissingAllowed) throw EQoErrorAttachNotFound();
    return false;
}

void TAppAttach::DeleteAttachment(TDbTables& Tables, uint32_t MessageId, int16_t AttachNumber) {
    TDbDataAttach attach;
    attach.MessageId = MessageId;
    attach.AttachNumber = AttachNumber;
    if (!ReadAttachment(Tables, attach, true, BtrLockRetry10s, BtrGetEqual, KeyAttachMessage)) return;
    TDbTable* attachments = Tables.Table(DbTableAttach);
    attachments->Delete();
    attachments->CheckStatus();
}
