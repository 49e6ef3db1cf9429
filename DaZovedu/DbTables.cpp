/*
 * Hands an operation its session's tables and the server's services, and names the files that make
 * up a catalog.
 */
#include "DbTables.h"

#include "RtlException.h"

void TDbTables::Bind(TDbSession* session) { FSession = session; }

TDbTable* TDbTables::Table(int index) const {
    if (!FSession || index == DbTableCatalog) Rtl::RaiseAssertion("Software error.");
    return FSession->GetTable(index);
}

const TDbServices& TDbTables::Services() const {
    // Without a session or its services, callers get a set whose pointers are all null.
    static const TDbServices none;
    return FSession && FSession->Services ? *FSession->Services : none;
}

void TDbTables::CatalogFileList(Rtl::TStringList& list) {
    list.clear();
    for (int i = 0; i < DbTableCount; ++i) list.emplace_back(DbTableFileName(i));
    list.emplace_back("Catalog.CFG");
    list.emplace_back("SScan.dat");
}
