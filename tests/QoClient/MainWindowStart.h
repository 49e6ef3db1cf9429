#pragma once
// Starting the main window in a test: shown, with its event loop run until its start-up
// completed or it closed.

#include <gtest/gtest.h>

class TPelmaraOL;

// Whether the start-up completed.
bool StartMainWindow(TPelmaraOL& window);

// Gives the calling test user folders of its own (data, settings, state) and drops the registry
// roots opened so far, so that a catalog, a layout or a log of an earlier test in the same process
// is not found. Call it before the profile is made and before the globals are initialised.
void UseFreshUserFolders();

// A test that starts as a new user of the sample profile: user folders of its own, the profile
// made anew, the first catalog made as the setup wizard's defaults make it, the progress dialog
// of the first synchronisation closed as soon as its run ends, and the globals initialised.
class TNewSampleUserTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
