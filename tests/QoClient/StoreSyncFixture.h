#pragma once
// A logged-on store made a source of the catalog and synchronised into it by a full pass, for
// tests whose other headers must not meet the sync run's (their enumerations share names).

#include "QoUtils.h"

class TMdoDriver;
class TQoSession;

// Gives the new source's entry id.
TrQoEid SyncFixtureStore(TMdoDriver& driver, TQoSession* session);
