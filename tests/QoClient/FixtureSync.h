#pragma once
// A full synchronisation pass of a store into the catalog, for tests that need a catalog made
// from a store as the program makes it.

#include "QoUtils.h"

class TMdoDriver;
class TQoSession;

void SyncFixtureStore(TMdoDriver& driver, const TrQoEid& sourceEid, TQoSession* session);
