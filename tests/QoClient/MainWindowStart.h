#pragma once
// Starting the main window in a test: shown, with its event loop run until its start-up
// completed or it closed.

class TPelmaraOL;

// Whether the start-up completed.
bool StartMainWindow(TPelmaraOL& window);
