/*
 * Takes a message out of the store with its records, index number and shortcuts, then does the
 * same for the messages attached to it. DeleteMessage works through a list of message numbers;
 * DeleteOne deletes the records of one and appends the attached messages it finds, so the list can
 * grow while it is being emptied. A deletion acts on the record its table stands on, so it follows
 * a read of that record. PurgeMessages picks marked details one after another and handles each
 * inside its own transaction.
 */
#include "AppMessageDelete.h"

#include "AppContent.h"
#include "AppFolder.h"
#include "AppMessage.h"
#include "AppMessageContent.h"
#include "AppMessageShortcuts.h"
#include "DbTransactionScope.h"
#include "BtrTableAttach.h"
#include "BtrTableDetail.h"
#include "BtrTableIndexXref.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "QoEventQueue.h"
#include "SeWordList.h"

#include "RtlDateTime.h"

#include <set>
#include <vector>

namespace {

// Times count in days, so this is one hour: a detail created 40 minutes ago has an age of about
// 0.028, below the limit of about 0.042.
constexpr double kPurgeAge = 1.0 / 24;

// Frees the message's index number for later reuse, its words queued for removal.
void FreeIndexNumber(TDbTables& Tables, const TDbDataSummary& Summary, TDbDataDetail& Detail) {
    TDbTable* xrefs = Tables.Table(DbTableIndexXref);
    TDbDataIndexXref xref;
    xref.MessageId = Summary.MessageId;
    xrefs->Read(xref, KeyIndexXrefMessage, BtrLockRetry10s, BtrGetEqual);
    // A message without a cross-reference has no number to free, and its words are not queued for
    // removal either.
    if (xrefs->EndOrCheck()) return;
    TSeWordList words(967, 4096);
    TAppMessageContent::UnindexMessage(Tables, Summary, true, words, Detail);
    xref.MessageId = 0;
    xref.SourceNumber = 0;
    xref.FreedTime = Rtl::NowUtc();
    xrefs->Update(xref, KeyIndexXrefId);
    xrefs->CheckStatus();
}

// Deletes the record the table stands on.
void DeleteCurrent(TDbTable* Table) {
    Table->Delete();
    Table->CheckStatus();
}

// The attached messages of the message; its attachment records go.
std::vector<uint32_t> DeleteAttachments(TDbTables& Tables, uint32_t MessageId) {
    std::vector<uint32_t> embedded;
    TDbTable* attachments = Tables.Table(DbTableAttach);
    TDbDataAttach attach;
    attach.MessageId = MessageId;
    // Each round searches again from number 0 and finds the lowest attachment left, because the
    // one before it was deleted. The end of the table or a record of another message stops the
    // loop.
    while (true) {
        attach.AttachNumber = 0;
        attachments->Read(attach, KeyAttachMessage, BtrLockRetry10s, BtrGetGreaterOrEqual);
        if (attachments->EndOrCheck() || attach.MessageId != MessageId) break;
        if (attach.EmbeddedMessageId > 0) embedded.push_back(static_cast<uint32_t>(attach.EmbeddedMessageId));
        DeleteCurrent(attachments);
    }
    return embedded;
}

// One message without its attached messages; false when the summary or the detail is missing.
bool DeleteOne(TDbTables& Tables, uint32_t MessageId, std::vector<uint32_t>& Embedded) {
    TDbDataSummary summary;
    summary.MessageId = MessageId;
    TDbDataDetail detail;
    detail.MessageId = MessageId;
    if (!TAppMessage::ReadSummary(Tables, summary, MissingAllowed, BtrLockRetry10s)) return false;
    if (!TAppMessage::ReadDetail(Tables, detail, MissingAllowed, BtrLockRetry10s)) return false;
    FreeIndexNumber(Tables, summary, detail);
    // The summary is read again so that the table stands on it when DeleteCurrent runs. A record
    // missing by now raises instead of being passed over.
    TAppMessage::ReadSummary(Tables, summary, MissingRaises, BtrLockRetry10s);
    DeleteCurrent(Tables.Table(DbTableSummary));
    TAppMessage::ReadDetail(Tables, detail, MissingRaises, BtrLockRetry10s);
    DeleteCurrent(Tables.Table(DbTableDetail));
    TAppMessageShortcuts::RemoveMessageShortcuts(Tables, MessageId, nullptr);
    TAppContent::DeleteMessageContent(Tables, MessageId);
    TAppContent::DeleteMessageContent(Tables, 0);
    for (uint32_t id : DeleteAttachments(Tables, MessageId)) Embedded.push_back(id);
    return true;
}

// The first detail marked for purging that is not among the passed-over ones.
bool NextPurge(TDbTables& Tables, TDbDataDetail& Detail, const std::set<uint32_t>& Skipped) {
    TDbTable* details = Tables.Table(DbTableDetail);
    Detail.PurgePending = 1;
    // The search starts over at each call: details purged since then are gone, and those in
    // Skipped are stepped over.
    for (TBtrGetKind get = BtrGetEqual;; get = BtrGetNext) {
        details->Read(Detail, KeyDetailPurge, BtrLockNone, get);
        if (details->EndOrCheck() || Detail.PurgePending != 1) return false;
        if (!Skipped.count(Detail.MessageId)) return true;
    }
}

void PurgeOne(TDbTables& Tables, const TDbDataDetail& Found) {
    TDbDataSummary summary;
    summary.MessageId = Found.MessageId;
    // DeleteMessage does nothing without a summary, so a detail left alone would keep its mark and
    // be found again; it is deleted directly below.
    if (TAppMessage::ReadSummary(Tables, summary, MissingAllowed, BtrLockNone)) {
        TAppMessageDelete::DeleteMessage(Tables, Found.MessageId);
        return;
    }
    TDbDataDetail detail;
    detail.MessageId = Found.MessageId;
    if (TAppMessage::ReadDetail(Tables, detail, MissingAllowed, BtrLockRetry10s))
        DeleteCurrent(Tables.Table(DbTableDetail));
}

}  // namespace

void TAppMessageDelete::DeleteMessage(TDbTables& Tables, uint32_t MessageId) {
    TAppFolder::LockFolderTree(Tables);
    // Attached messages are walked with a list: a message attached in a message attached in ...
    // never runs the stack out.
    std::vector<uint32_t> pending{MessageId};
    // A number can come up twice, through two attachments or a ring of them. Handling it once lets
    // the loop end.
    std::set<uint32_t> seen;
    while (!pending.empty()) {
        uint32_t id = pending.back();
        pending.pop_back();
        if (!seen.insert(id).second) continue;
        DeleteOne(Tables, id, pending);
    }
}

void TAppMessageDelete::PurgeMessages(TDbSession& /*Session*/, TDbTables& Tables) {
    const Rtl::TDateTime now = Rtl::NowUtc();
    std::set<uint32_t> skipped;
    TDbDataDetail detail;
    while (NextPurge(Tables, detail, skipped)) {
        // The first detail that is too young ends the whole pass, not just its own turn.
        if (now - detail.CreatedTime < kPurgeAge) break;
        try {
            TDbTransactionScope transaction(Tables);
            PurgeOne(Tables, detail);
            transaction.Commit();
        } catch (const std::exception& e) {
            if (ExceptionHandler) ExceptionHandler->LogException(e, true);
            // The failed detail still carries its mark, so NextPurge would return it without end
            // if it were not entered here. The set lasts for one call, so the next pass tries it
            // again.
            skipped.insert(detail.MessageId);
        }
    }
}

void TAppMessageDelete::Install() {
    SetAppDeleteMessage([](TDbTables& Tables, uint32_t MessageId) { DeleteMessage(Tables, MessageId); });
}
