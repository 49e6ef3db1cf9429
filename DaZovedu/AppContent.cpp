/*
 * Stores message contents and ties them to their messages. Data is appended first and found by
 * content number; GlueContent then gives the record its message and part numbers, under which it
 * is later read and deleted.
 */
#include "AppContent.h"

#include "BtrTableContent.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoExceptions.h"

#include "RtlDateTime.h"

namespace {

// Date values count in days, so this is one hour.
constexpr double kOrphanAge = 1.0 / 24;

TDbTable* Contents(TDbTables& Tables) { return Tables.Table(DbTableContent); }

}  // namespace

void TAppContent::AppendContent(TDbTables& Tables, const void* Data, uint32_t Length) {
    TDbTable* contents = Contents(Tables);
    contents->AppendVariable(Data, Length, KeyContentId);
    contents->CheckStatus();
}

void TAppContent::DeleteContent(TDbTables& Tables, uint32_t MessageId, int16_t Part) {
    TDbDataContent content;
    content.MessageId = MessageId;
    content.Part = Part;
    if (!ReadContent(Tables, content, MissingAllowed, BtrLockRetry10s, BtrGetEqual, KeyContentMessage)) return;
    Contents(Tables)->Delete();
    Contents(Tables)->CheckStatus();
}

void TAppContent::GlueContent(TDbTables& Tables, uint32_t ContentId, int16_t Part, uint32_t MessageId, uint32_t Crc) {
    TDbDataContent content;
    content.ContentId = ContentId;
    ReadContent(Tables, content, MissingRaises, BtrLockRetry10s, BtrGetEqual, KeyContentId);
    // The checksum confirms that the content number leads to the expected data before the record
    // is tied to the message; a mismatch leaves it unchanged.
    if (content.Crc != Crc) throw EQoException("CRC mismatch when glueing contents to message.");
    content.MessageId = MessageId;
    content.Part = Part;
    RewriteContent(Tables, content, KeyContentId);
}

bool TAppContent::ReadContent(TDbTables& Tables, TDbDataContent& Content, TDbIfMissing IfMissing, TBtrLockMode Lock,
                              TBtrGetKind Operation, TDbKeyId KeyId) {
    TDbTable* contents = Contents(Tables);
    contents->Read(Content, KeyId, Lock, Operation);
    if (!contents->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoErrorContentNotFound();
    return false;
}

void TAppContent::RewriteContent(TDbTables& Tables, TDbDataContent& Content, TDbKeyId KeyId) {
    TDbTable* contents = Contents(Tables);
    contents->UpdateFixed(Content, KeyId);
    contents->CheckStatus();
}

void TAppContent::DeleteMessageContent(TDbTables& Tables, uint32_t MessageId) {
    const Rtl::TDateTime now = Rtl::NowUtc();
    TDbTable* contents = Contents(Tables);
    TDbDataContent content;
    content.MessageId = MessageId;
    content.Part = 0;
    TBtrGetKind get = BtrGetGreaterOrEqual;
    while (true) {
        contents->Read(content, KeyContentMessage, BtrLockRetry10s, get);
        if (contents->EndOrCheck() || content.MessageId != MessageId) return;
        get = BtrGetNext;
        // Number 0 means contents without a message. Young ones are kept, since GlueContent may
        // still assign them: at 30 minutes the age is about 0.021, below the limit of about 0.042.
        // For a real message number the age does not matter.
        if (MessageId == 0 && now - content.CreatedTime < kOrphanAge) continue;
        contents->Delete();
        contents->CheckStatus();
        // The position of a deleted record is gone: start again behind it.
        get = BtrGetGreaterOrEqual;
    }
}
