#pragma once
// Helpers shared by the test programs. Every test program runs with its XDG folders under a fresh
// private root, so no test reads or writes the user's own settings or logs.

#include <string>

namespace TestSupport {

// The private root of this test program's run.
const std::string& TestRoot();
// A new empty folder under the root (a unique name built from `hint`), with a trailing '/'.
std::string MakeTempDir(const std::string& hint);
// A file under tests/data: PEL_TEST_DATA, or the folder the build passes in; never the current folder.
std::string DataPath(const std::string& relative);
// The build's bin folder (programs and shared libraries).
std::string BinDir();
// Builds the bundled sample profile "Sample" (store "Sample Folders") into the folder with
// scripts/sample-profile and the build's mailstore; the profile file and registry follow
// PEL_MAPI_PROFILES and PEL_REGISTRY_DIR. Throws std::runtime_error when the script fails.
void MakeSampleProfile(const std::string& folder);

// Sets TZ for the life of the object and restores the old value after.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* zone);
    ~TScopedTimeZone();
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    bool FHadZone;
    std::string FOldZone;
};

}  // namespace TestSupport
