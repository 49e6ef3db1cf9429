/*
 * Feeds argument lists to TQoRunParameters and checks what it parses from them. A table covers the
 * flags, the rebuild switch, the trace options and the access word, and a second test covers
 * lookup by position and by option name. A new parser is built for each row, so rows do not affect
 * one another.
 */
#include "QoRunParameters.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::vector<std::string> arguments;
    // Compared, ignoring case, with what follows the first two characters of an argument.
    std::string accessWord;
    bool developer;
    bool minimized;
    int rebuild;
    // Trace names in argument order; a bare -t still adds an empty one.
    Rtl::TStringList traces;
};

TEST(RunParametersTest, ParsesEverySwitch) {
    // The minimize switch needs only its first two characters, so -mwhatever counts, while
    // rebuildCatalog must match in full: -r and -rebuild leave the mode at 0.
    const Case cases[] = {
        {{}, "", false, false, 0, {}},
        {{"-m"}, "", false, true, 0, {}},
        {{"-M"}, "", false, true, 0, {}},
        {{"-mwhatever"}, "", false, true, 0, {}},
        {{"-rebuildCatalog"}, "", false, false, 1, {}},
        {{"-REBUILDCATALOG"}, "", false, false, 1, {}},
        {{"-r"}, "", false, false, 0, {}},
        {{"-rebuild"}, "", false, false, 0, {}},
        {{"-tstartup", "-TMapiEvents"}, "", false, false, 0, {"startup", "MapiEvents"}},
        {{"-t"}, "", false, false, 0, {""}},
        {{"-x", "m", "--m", "rebuildCatalog"}, "", false, false, 0, {}},
        // Any two characters followed by the access word grant developer access.
        {{"zzsecretw"}, "secretw", true, false, 0, {}},
        {{"-mSECRETW"}, "secretw", true, true, 0, {}},
        {{"-tsecretw"}, "secretw", true, false, 0, {"secretw"}},
        {{"secretw"}, "secretw", false, false, 0, {}},
        // An empty access word grants nothing, even to a bare switch.
        {{"-m", "ab"}, "", false, true, 0, {}},
    };
    for (const auto& c : cases) {
        TQoRunParameters p(c.accessWord, c.arguments);
        std::string where = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(p.DeveloperAccess, c.developer) << where;
        EXPECT_EQ(p.StartMinimized, c.minimized) << where;
        EXPECT_EQ(p.RebuildMode, c.rebuild) << where;
        EXPECT_EQ(p.TraceOptions, c.traces) << where;
    }
}

TEST(RunParametersTest, OptionsAndSwitchAccess) {
    // Positions count from 1, so 0 and 5 lie outside this list of four and give empty strings.
    TQoRunParameters p("", {"-tstartup", "-TMAPIEVENTS", "-\xC3\xA9\xC3\xA9rest", "x"});
    EXPECT_TRUE(p.HasOption("startup"));
    EXPECT_TRUE(p.HasOption("mapievents"));
    // Names are compared whole, so an option that merely ends in mapievents is not found.
    EXPECT_FALSE(p.HasOption("allmapievents"));
    EXPECT_EQ(p.GetSwitch(1), "-t");
    EXPECT_EQ(p.GetSwitchValue(2), "MAPIEVENTS");
    // Switches are two characters, not two bytes.
    EXPECT_EQ(p.GetSwitch(3), "-\xC3\xA9");
    EXPECT_EQ(p.GetSwitchValue(3), "\xC3\xA9rest");
    EXPECT_EQ(p.GetSwitch(4), "x");
    EXPECT_EQ(p.GetSwitchValue(4), "");
    EXPECT_EQ(p.GetSwitch(0), "");
    EXPECT_EQ(p.GetSwitch(5), "");
}

}  // namespace
