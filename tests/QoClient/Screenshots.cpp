/*
 * Draws widgets into PNG files whose folder is worked out anew, and made when missing, on each
 * save.
 */
#include "Screenshots.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <QImage>
#include <QWidget>

#include <cstdlib>

std::string ScreenshotFolder() {
    const char* shots = std::getenv("PEL_SCREENSHOT_DIR");
    // A variable that is set but empty counts as unset.
    std::string folder = shots && *shots ? Rtl::IncludeTrailingPathDelimiter(shots) : TestSupport::TestRoot() + "/";
    Rtl::ForceDirectories(folder);
    return folder;
}

void SaveScreenshot(QWidget& widget, const std::string& name) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    widget.render(&image);
    image.save(QString::fromStdString(ScreenshotFolder() + name + ".png"));
}
