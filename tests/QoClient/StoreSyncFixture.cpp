/*
 * Registers a logged-on driver's store as a catalog source, then synchronises it within the same
 * call.
 */
#include "StoreSyncFixture.h"

#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"
#include "TxnSource.h"

TrQoEid SyncFixtureStore(TMdoDriver& driver, TQoSession* session) {
    TTxnSourceAdd add;
    add.Source = std::make_unique<TTxnDataSource>();
    add.Source->DriverType = driver.DriverType;
    add.Source->StoreIdentity = driver.SourceName;
    add.Source->StoreEntryId = driver.StoreEntryId;
    add.Source->Name = "Fixture";
    // Must run before the context is filled: the SourceEid read below is not set here beforehand.
    add.Run(session);
    TCltSyncContext context;
    context.Driver = &driver;
    context.SourceEid = add.Source->SourceEid;
    context.Session = session;
    SyncMessageStore(context);
    return add.Source->SourceEid;
}
