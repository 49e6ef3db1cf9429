#pragma once
// A full synchronisation pass of a store into a catalog, for tests whose other headers must not
// meet the sync run's (their enumerations share names).

#include "QoUtils.h"

class TMdoDriver;
class TQoSession;

void SyncFixtureStore(TMdoDriver& driver, const TrQoEid& sourceEid, TQoSession* session);
