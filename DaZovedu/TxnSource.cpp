#include "TxnSource.h"

#include "BtrTableSource.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "SrvServer.h"

namespace {

std::unique_ptr<TTxnDataSource> CopyOf(const TDbDataSource& source, const Rtl::TGUID& catalog) {
    auto copy = std::make_unique<TTxnDataSource>();
    copy->SetFrom(source, catalog);
    return copy;
}

}  // namespace

void TTxnSourceRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Source.reset();
    CheckEid(SourceEid, catalog, 1u << eidSource);
    TDbTables tables = session.Tables();
    TDbDataSource source;
    source.SourceNumber = static_cast<uint32_t>(SourceEid.Key3);
    TDbTable* sources = tables.Table(DbTableSource);
    sources->Read(source, KeySourceNumber, BtrLockNone, BtrGetEqual);
    sources->CheckStatus();
    Source = CopyOf(source, catalog);
}

void TTxnSourceReadAll::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Sources.clear();
    TDbTables tables = session.Tables();
    TDbTable* sources = tables.Table(DbTableSource);
    TDbDataSource source;
    sources->Read(source, KeySourceNumber, BtrLockNone, BtrGetFirst);
    while (!sources->EndOrCheck()) {
        Sources.push_back(CopyOf(source, catalog));
        sources->Read(source, KeySourceNumber, BtrLockNone, BtrGetNext);
    }
}
