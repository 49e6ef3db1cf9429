#pragma once
// Pictures of windows for a reader of the test run: in PEL_SCREENSHOT_DIR when set, else in the
// test's own folder.

#include <string>

class QWidget;

// The folder, made when missing, with a trailing delimiter.
std::string ScreenshotFolder();
// Saves the widget as drawn, as <name>.png in that folder.
void SaveScreenshot(QWidget& widget, const std::string& name);
