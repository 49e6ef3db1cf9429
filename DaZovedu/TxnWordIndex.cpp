/*
 * Runs the word index engine at once on the caller's record session and tables, raising an
 * assertion without an engine.
 */
#include "TxnWordIndex.h"

#include "SeIndexEngine.h"
#include "SrvServer.h"

#include "RtlException.h"

void TTxnWordIndexUpdateNow::Execute(TSrvSession& session, const Rtl::TGUID&) {
    TDbTables tables = session.Tables();
    TSeIndexEngine* engine = tables.IndexEngine();
    if (!engine) Rtl::RaiseAssertion("Software error.");
    engine->RunNow(*session.RecordSession, tables);
}
