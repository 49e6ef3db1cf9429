#include "SampleProfile.h"

#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"
#include "QoRouter.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace SampleProfile {

namespace {

// tests/data/ lies two folders below the source tree.
std::string SourceDir()
{
    std::string data = Rtl::ExcludeTrailingPathDelimiter(TestSupport::DataPath(""));
    return Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(Rtl::ExtractFilePath(data)));
}

}  // namespace

std::string Make()
{
    std::string folder = TestSupport::MakeTempDir("sample");
    setenv("PEL_MAPI_PROFILES", (folder + "Profiles.ini").c_str(), 1);
    std::string build = Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(TestSupport::BinDir()));
    std::string command =
        "/bin/sh '" + SourceDir() + "scripts/sample-profile' '" + build + "' '" + folder + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder;
}

void Synchronise(TMdoDriver& driver, const TrQoEid& sourceEid, TQoSession* session)
{
    TCltSyncContext context;
    context.Driver = &driver;
    context.SourceEid = sourceEid;
    context.Session = session;
    context.StartTime = Rtl::Now();
    SyncMessageStore(context);
    EXPECT_EQ(context.Errors, 0);
    // The pass writes without delivering; what it changed reaches the session's subscribers now.
    TQoRouter::Global()->DispatchEvents(session);
}

}  // namespace SampleProfile
