/*
 * Reads, deletes and flags messages on behalf of the client. The transactions that take a list go
 * through ForEachListed, which checks the ids and gives each message its own commit; the others
 * work on one message or one source. Message numbers come from the second key of the entry id, or
 * from the index cross-reference when only an index number is known.
 */
#include "TxnMessage.h"

#include "AppMessage.h"
#include "AppMessageDelete.h"
#include "BtrTableDetail.h"
#include "BtrTableIndexXref.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoExceptions.h"
#include "SrvServer.h"
#include "TxnFolder.h"
#include "TxnSummary.h"

namespace {

// Runs Work on every listed message in a transaction of its own, after checking every id.
template <typename F>
void ForEachListed(TSrvSession& session, const Rtl::TGUID& catalog, const TQoEidList& eids, F work) {
    if (eids.Count() == 0) return;
    // The whole list is checked before the first transaction, so one bad id leaves every message
    // untouched.
    CheckEidList(eids, catalog, kMessageEidKinds);
    TDbTables tables = session.Tables();
    for (const auto& eid : eids) {
        // If the third message fails, the first two stay committed and the rest are not tried.
        TTxnSessionTransaction transaction(session);
        work(tables, static_cast<uint32_t>(eid->Key2));
        transaction.Commit();
    }
}

}  // namespace

void TTxnMessageRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Message.reset();
    CheckEid(MessageEid, catalog, kMessageEidKinds);
    TDbTables tables = session.Tables();
    TDbDataSummary summary;
    summary.MessageId = static_cast<uint32_t>(MessageEid.Key2);
    TAppMessage::ReadSummary(tables, summary, MissingRaises, BtrLockNone);
    TDbDataDetail detail;
    detail.MessageId = summary.MessageId;
    TAppMessage::ReadDetail(tables, detail, MissingRaises, BtrLockNone);
    // Built in a local first, so that Message stays empty if filling it raises.
    auto message = std::make_unique<TTxnDataMessage>();
    message->SetFrom(tables, summary, MakeNameFormat("*N"), catalog, detail);
    Message = std::move(message);
}

void TTxnMessageReadMap::Execute(TSrvSession& session, const Rtl::TGUID&) {
    IndexMap.reset();
    TDbTables tables = session.Tables();
    std::unique_ptr<TDbIndexBitmap> bitmap =
        tables.Table<TBtrTableIndexXref>(DbTableIndexXref)->SourceBitmap(SourceNumber, TSeBitmap::Factory());
    // The bitmap comes back as its base type. The cast relies on the factory passed above, and
    // release hands ownership over without a second delete.
    IndexMap.reset(static_cast<TSeBitmap*>(bitmap.release()));
}

void TTxnMessageDelete::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    ForEachListed(session, catalog, Eids,
                  [](TDbTables& tables, uint32_t messageId) { TAppMessageDelete::DeleteMessage(tables, messageId); });
}

void TTxnMessageDeleteByIndexId::Execute(TSrvSession& session, const Rtl::TGUID&) {
    TDbTables tables = session.Tables();
    TDbDataIndexXref xref;
    xref.IndexId = IndexId;
    TDbTable* xrefs = tables.Table(DbTableIndexXref);
    xrefs->Read(xref, KeyIndexXrefId, BtrLockRetry10s, BtrGetEqual);
    // An index number without an entry, or with message number 0, has nothing to delete and is no
    // error.
    if (xrefs->EndOrCheck() || xref.MessageId == 0) return;
    TAppMessageDelete::DeleteMessage(tables, xref.MessageId);
}

void TTxnMessageSetKeep::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    ForEachListed(session, catalog, Eids,
                  [this](TDbTables& tables, uint32_t messageId) { TAppMessage::SetKeep(tables, messageId, Keep); });
}
