#include "CltImages.h"

#include "JubImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int FrameCount = 4;

QPixmap BlankFrame()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

TJubImageList* CreateSyncImages(QObject* parent)
{
    auto* images = new TJubImageList(QSize(16, 16), parent);
    for (int frame = 0; frame < FrameCount; ++frame) {
        QPixmap pixmap = BlankFrame();
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(8, 8);
        painter.rotate(frame * 90.0);
        painter.setPen(QPen(QColor(0, 120, 60), 2));
        for (int half = 0; half < 2; ++half) {
            painter.drawArc(QRectF(-5.5, -5.5, 11, 11), 20 * 16, 140 * 16);
            QPainterPath head;
            head.moveTo(-6.5, -1);
            head.lineTo(-3, -1);
            head.lineTo(-5, 2.5);
            head.closeSubpath();
            painter.fillPath(head, QColor(0, 120, 60));
            painter.rotate(180.0);
        }
        painter.end();
        images->Add(QIcon(pixmap));
    }
    return images;
}

TJubImageList* CreateWordIndexImages(QObject* parent)
{
    auto* images = new TJubImageList(QSize(16, 16), parent);
    for (int frame = 0; frame < FrameCount; ++frame) {
        QPixmap pixmap = BlankFrame();
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(90, 90, 90));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(2.5, 1.5, 10, 13));
        painter.setPen(QColor(140, 140, 200));
        for (int row = 0; row < 4; ++row)
            painter.drawLine(QPointF(4.5, 4.5 + row * 3), QPointF(10.5, 4.5 + row * 3));
        QPointF centre(6 + frame % 2 * 4, 5 + frame / 2 * 5);
        painter.setPen(QPen(QColor(40, 40, 140), 1.5));
        painter.setBrush(QColor(200, 220, 255, 160));
        painter.drawEllipse(centre, 3, 3);
        painter.drawLine(centre + QPointF(2.2, 2.2), centre + QPointF(4.5, 4.5));
        painter.end();
        images->Add(QIcon(pixmap));
    }
    return images;
}
