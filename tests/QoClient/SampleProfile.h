#pragma once
// The bundled sample profile for tests of the whole window.

#include <string>

namespace SampleProfile {

// Builds the sample profile with scripts/sample-profile into a fresh folder and makes it the
// profiles file of this process (PEL_MAPI_PROFILES); answers the folder.
std::string Make();

// Makes a profile of one's own mail with scripts/mail-profile, as a user does, into a fresh folder:
// the first Maildir's mail in its Inbox; the profile becomes the default one. Answers the folder.
std::string MakeOwn(const std::string& profile, const std::string& maildir);

}  // namespace SampleProfile
