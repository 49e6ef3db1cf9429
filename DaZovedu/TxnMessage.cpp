#include "TxnMessage.h"

#include "BtrTableDetail.h"
#include "BtrTableIndexXref.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoExceptions.h"
#include "SrvServer.h"
#include "TxnSummary.h"

namespace {

void ReadMessage(TDbTables& tables, uint32_t messageId, TDbDataSummary& summary, TDbDataDetail& detail) {
    TDbTable* summaries = tables.Table(DbTableSummary);
    summary.MessageId = messageId;
    summaries->Read(summary, KeySummaryMessage, BtrLockNone, BtrGetEqual);
    if (summaries->EndOrCheck()) throw EQoErrorSummaryNotFound();
    TDbTable* details = tables.Table(DbTableDetail);
    detail.MessageId = messageId;
    details->Read(detail, KeyDetailMessage, BtrLockNone, BtrGetEqual);
    if (details->EndOrCheck()) throw EQoErrorDetailNotFound();
}

}  // namespace

void TTxnMessageRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Message.reset();
    CheckEid(MessageEid, catalog, kMessageEidKinds);
    TDbTables tables = session.Tables();
    TDbDataSummary summary;
    TDbDataDetail detail;
    ReadMessage(tables, static_cast<uint32_t>(MessageEid.Key2), summary, detail);
    auto message = std::make_unique<TTxnDataMessage>();
    message->SetFrom(tables, summary, MakeNameFormat("*N"), catalog, detail);
    Message = std::move(message);
}

void TTxnMessageReadMap::Execute(TSrvSession& session, const Rtl::TGUID&) {
    IndexMap.reset();
    TDbTables tables = session.Tables();
    std::unique_ptr<TDbIndexBitmap> bitmap =
        tables.Table<TBtrTableIndexXref>(DbTableIndexXref)->SourceBitmap(SourceNumber, TSeBitmap::Factory());
    IndexMap.reset(static_cast<TSeBitmap*>(bitmap.release()));
}
