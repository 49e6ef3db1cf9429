#pragma once
// Writes a widget as it paints to a PNG file; tests keep pictures where a picture shows a fault
// better than an assertion.

#include <string>

class QWidget;

// false when the file could not be written.
bool SaveWidgetScreenshot(QWidget& widget, const std::string& fileName);
