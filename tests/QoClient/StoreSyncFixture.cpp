#include "StoreSyncFixture.h"

#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"

void SyncFixtureStore(TMdoDriver& driver, const TrQoEid& sourceEid, TQoSession* session) {
    TCltSyncContext context;
    context.Driver = &driver;
    context.SourceEid = sourceEid;
    context.Session = session;
    SyncMessageStore(context);
}
