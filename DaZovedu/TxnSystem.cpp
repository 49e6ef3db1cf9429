/*
 * Carries out the connection's own requests by passing them to the session's server, and reads a
 * catalog directory's state for callers that have no session.
 */
#include "TxnSystem.h"

#include "DbStartup.h"
#include "DbTables.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"

void TTxnSystemDisconnect::Execute(TSrvSession& session, const Rtl::TGUID&) { session.Server.CloseSession(session); }

void TTxnSystemCatalogInfo::Execute(TSrvSession& session, const Rtl::TGUID&) {
    Path = session.Server.Path;
    State = TDbStartup::GetCatalogState(Path);
    TDbTables::CatalogFileList(Files);
}

void TTxnSystemWordIndexNotify::Execute(TSrvSession& session, const Rtl::TGUID&) {
    session.Server.SetIndexNotify(Callback);
}

void ReadCatalogState(const std::string& directory, uint8_t& state, Rtl::TGUID& catalog, Rtl::TStringList* files) {
    state = TDbStartup::GetCatalogState(directory);
    if (files) TDbTables::CatalogFileList(*files);
    // In any other state catalog keeps the value the caller passed in, so state has to be checked
    // before the GUID is used.
    if (state == DbCatalogConfigured || state == DbCatalogComplete) {
        TSrvConfiguration configuration(directory);
        catalog = configuration.CatalogGuid->GetAsGUID();
    }
}
