#pragma once
// The installed Outlook's version class, from the program file that the registry names under
// App Paths and the product version of that file's version resource.

#include <cstdint>
#include <string>

namespace Orrabel {

// The high 32 bits of the product version (major << 16 | minor) of a file's version resource;
// false when the file has none.
bool ReadProductVersion(const std::string& fileName, uint32_t& versionMs);
// 3 for Outlook 9.0, 2 for 8.5, 1 for 8.0 and 8.3, 0 for anything else or no Outlook.
int32_t DetermineClientVersion();

}  // namespace Orrabel
