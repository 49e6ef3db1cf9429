/*
 * Grabs the widget into a pixmap; an empty grab fails like a failed save.
 */
#include "JubScreenshot.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

bool SaveWidgetScreenshot(QWidget& widget, const std::string& fileName) {
    QPixmap picture = widget.grab();
    return !picture.isNull() && picture.save(QString::fromStdString(fileName), "PNG");
}
