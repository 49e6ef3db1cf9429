/*
 * Fills a sync context by hand and passes it to SyncMessageStore, with a fixed start time, not the
 * clock's.
 */
#include "FixtureSync.h"

#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"

void SyncFixtureStore(TMdoDriver& driver, const TrQoEid& sourceEid, TQoSession* session) {
    TCltSyncContext context;
    context.Driver = &driver;
    context.SourceEid = sourceEid;
    context.Session = session;
    context.StartTime = 46000;
    SyncMessageStore(context);
}
