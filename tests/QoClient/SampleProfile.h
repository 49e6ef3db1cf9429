#pragma once
// The bundled sample profile for tests of the whole window, and the client's synchronisation pass
// that fills a catalog from it.

#include "QoUtils.h"

#include <string>

class TMdoDriver;
class TQoSession;

namespace SampleProfile {

// Builds the sample profile with scripts/sample-profile into a fresh folder and makes it the
// profiles file of this process (PEL_MAPI_PROFILES); answers the folder.
std::string Make();

// A full pass of the client over the driver's store into the source, on the session.
void Synchronise(TMdoDriver& driver, const TrQoEid& sourceEid, TQoSession* session);

}  // namespace SampleProfile
