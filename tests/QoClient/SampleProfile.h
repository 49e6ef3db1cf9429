#pragma once
// The bundled sample profile for tests of the whole window.

#include <string>

namespace SampleProfile {

// Builds the sample profile with scripts/sample-profile into a fresh folder and makes it the
// profiles file of this process (PEL_MAPI_PROFILES); answers the folder.
std::string Make();

}  // namespace SampleProfile
