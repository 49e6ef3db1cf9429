#pragma once
// Starting the main window in a test: shown, with its event loop run until its start-up
// completed or it closed.

class TPelmaraOL;

// Whether the start-up completed.
bool StartMainWindow(TPelmaraOL& window);

// Gives the calling test user folders of its own (data, settings, state) and drops the registry
// roots opened so far, so that a catalog, a layout or a log of an earlier test in the same process
// is not found. Call it before the profile is made and before the globals are initialised.
void UseFreshUserFolders();
