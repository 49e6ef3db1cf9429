/*
 * Prepares mail profiles for tests by running the source tree's shell scripts against the current
 * build, each time into a fresh temporary folder. A script that fails marks the test as failed,
 * yet the folder is still returned.
 */
#include "SampleProfile.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace SampleProfile {

namespace {

// tests/data/ lies two folders below the source tree.
std::string SourceDir() {
    std::string data = Rtl::ExcludeTrailingPathDelimiter(TestSupport::DataPath(""));
    // Each ExtractFilePath drops one level, but only once the trailing delimiter is gone:
    // /src/tests/data becomes /src/tests/, then /src/. The result keeps its delimiter, so callers
    // append to it directly.
    return Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(Rtl::ExtractFilePath(data)));
}

}  // namespace

std::string Make() {
    std::string folder = TestSupport::MakeTempDir("sample");
    // Overwrites an earlier value, so the latest Make() decides the profiles file for this process
    // and its children.
    setenv("PEL_MAPI_PROFILES", (folder + "Profiles.ini").c_str(), 1);
    std::string build = Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(TestSupport::BinDir()));
    std::string command =
        "/bin/sh '" + SourceDir() + "scripts/sample-profile' '" + build + "' '" + folder + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder;
}

std::string MakeOwn(const std::string& profile, const std::string& maildir) {
    std::string folder = TestSupport::MakeTempDir("own");
    std::string build = Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(TestSupport::BinDir()));
    // Assignments in front of the command reach the script alone; this process's environment stays
    // as it was.
    std::string command = "PELMARA_BUILD_DIR='" + build + "' PELMARA_MAIL_DIR='" + folder + "' /bin/sh '" +
                          SourceDir() + "scripts/mail-profile' '" + profile + "' '" + maildir + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder;
}

}  // namespace SampleProfile
