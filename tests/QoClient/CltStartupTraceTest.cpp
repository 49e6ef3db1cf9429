#include "CltStartupTrace.h"

#include "QoGlobal.h"

#include "RtlFiles.h"

#include <gtest/gtest.h>

namespace {

Rtl::TStringList TraceLines() {
    return Rtl::FileExists(StartupTraceFileName()) ? Rtl::ReadFileLines(StartupTraceFileName()) : Rtl::TStringList();
}

struct TScopedRunParameters {
    explicit TScopedRunParameters(std::vector<std::string> arguments)
        : Parameters("", std::move(arguments)), Previous(RunParameters) {
        RunParameters = &Parameters;
    }
    ~TScopedRunParameters() { RunParameters = Previous; }
    TQoRunParameters Parameters;
    TQoRunParameters* Previous;
};

}  // namespace

TEST(CltStartupTraceTest, WrittenOnlyWithTheStartupOption) {
    Rtl::DeleteFile(StartupTraceFileName());
    {
        TScopedRunParameters none({"-m"});
        TraceStartup("Enter FormCreate", true);
        EXPECT_FALSE(Rtl::FileExists(StartupTraceFileName()));
    }
    TScopedRunParameters traced({"-tstartup"});
    TraceStartup("Enter FormCreate", true);
    TraceStartup("Startup completed");
    Rtl::TStringList lines = TraceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("  Enter FormCreate")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("  Startup completed")) << lines[1];
    // The first line of the next run starts the file afresh.
    TraceStartup("Enter FormCreate", true);
    EXPECT_EQ(TraceLines().size(), 1u);
}
