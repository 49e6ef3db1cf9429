/*
 * Paints the client's 16 by 16 icons in code and collects them into image lists. Helpers draw one
 * symbol with the painter they get, Picture wraps a drawing into an icon, and the Create functions
 * add icons in a fixed order. A picture's position is its number, as in the values NodeImages
 * returns, so adding or removing one in the middle shifts all later ones. The sync and word index
 * lists hold four frames each.
 */
#include "CltImages.h"

#include "JubImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int FrameCount = 4;

// A new QPixmap has undefined contents until it is filled, and the transparent ground lets the
// icon sit on any background.
QPixmap BlankFrame() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

TJubImageList* CreateSyncImages(QObject* parent) {
    auto* images = new TJubImageList(QSize(16, 16), parent);
    for (int frame = 0; frame < FrameCount; ++frame) {
        QPixmap pixmap = BlankFrame();
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the origin in the centre, turning keeps the picture in place; the frames start at
        // 0, 90, 180 and 270 degrees.
        painter.translate(8, 8);
        painter.rotate(frame * 90.0);
        painter.setPen(QPen(QColor(0, 120, 60), 2));
        // The same arrow is drawn twice, half a turn apart.
        for (int half = 0; half < 2; ++half) {
            // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: this
            // runs from 20 to 160 degrees, and the head sits at its left end, pointing down.
            painter.drawArc(QRectF(-5.5, -5.5, 11, 11), 20 * 16, 140 * 16);
            QPainterPath head;
            head.moveTo(-6.5, -1);
            head.lineTo(-3, -1);
            head.lineTo(-5, 2.5);
            head.closeSubpath();
            painter.fillPath(head, QColor(0, 120, 60));
            painter.rotate(180.0);
        }
        // Painting has to end before the pixmap is made into an icon.
        painter.end();
        images->Add(QIcon(pixmap));
    }
    return images;
}

TJubImageList* CreateWordIndexImages(QObject* parent) {
    auto* images = new TJubImageList(QSize(16, 16), parent);
    for (int frame = 0; frame < FrameCount; ++frame) {
        QPixmap pixmap = BlankFrame();
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(90, 90, 90));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(2.5, 1.5, 10, 13));
        painter.setPen(QColor(140, 140, 200));
        for (int row = 0; row < 4; ++row) painter.drawLine(QPointF(4.5, 4.5 + row * 3), QPointF(10.5, 4.5 + row * 3));
        // Integer arithmetic moves the lens over a two by two grid: frames 0 to 3 give (6, 5),
        // (10, 5), (6, 10) and (10, 10).
        QPointF centre(6 + frame % 2 * 4, 5 + frame / 2 * 5);
        painter.setPen(QPen(QColor(40, 40, 140), 1.5));
        // The alpha of 160 lets the page's lines show through the glass.
        painter.setBrush(QColor(200, 220, 255, 160));
        painter.drawEllipse(centre, 3, 3);
        painter.drawLine(centre + QPointF(2.2, 2.2), centre + QPointF(4.5, 4.5));
        painter.end();
        images->Add(QIcon(pixmap));
    }
    return images;
}

namespace {

// A drawing of one 16 x 16 picture.
template <typename Draw>
QIcon Picture(Draw draw) {
    // A fresh pixmap and painter for each picture keep the pens and brushes of one drawing out of
    // the next. draw runs before this returns, so lambdas may capture locals by reference.
    QPixmap pixmap = BlankFrame();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}

// Draws the back with its tab and, for an open folder, a lighter slanted front over it.
// Coordinates on half pixels centre a one pixel line on a pixel row, which keeps straight edges
// sharp under antialiasing.
void DrawFolder(QPainter& painter, const QColor& colour, bool open) {
    painter.setPen(colour.darker(160));
    painter.setBrush(colour);
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    painter.drawPath(back);
    if (open) {
        QPainterPath front;
        front.moveTo(1.5, 13.5);
        front.lineTo(4, 7.5);
        front.lineTo(15.5, 7.5);
        front.lineTo(13.5, 13.5);
        front.closeSubpath();
        painter.setBrush(colour.lighter(125));
        painter.drawPath(front);
    }
}

// The corner radius of 3 is half the body's height of 6, so its ends are fully round.
void DrawPerson(QPainter& painter, const QColor& colour) {
    painter.setPen(colour.darker(160));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(5, 1.5, 6, 6));
    painter.drawRoundedRect(QRectF(2.5, 8.5, 11, 6), 3, 3);
}

// Both forms share the rectangle and the V of the flap; open adds a peak in the space between y
// 1.5 and the top edge at 4.5.
void DrawEnvelope(QPainter& painter, const QColor& paper, bool open) {
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(paper);
    painter.drawRect(QRectF(1.5, 4.5, 13, 9));
    if (open) {
        painter.drawLine(QPointF(1.5, 4.5), QPointF(8, 1.5));
        painter.drawLine(QPointF(8, 1.5), QPointF(14.5, 4.5));
    }
    painter.drawLine(QPointF(1.5, 4.5), QPointF(8, 9.5));
    painter.drawLine(QPointF(8, 9.5), QPointF(14.5, 4.5));
}

void DrawArrow(QPainter& painter, const QColor& colour, bool left, double y) {
    painter.setPen(QPen(colour, 1.5));
    // The shaft is 7.5 long either way: left runs from 9 to 1.5, right from 7 to 14.5. The barbs
    // end 3 behind the tip and 3 above and below y.
    double tip = left ? 1.5 : 14.5;
    double tail = left ? 9 : 7;
    painter.drawLine(QPointF(tip, y), QPointF(tail, y));
    painter.drawLine(QPointF(tip, y), QPointF(tip + (left ? 3 : -3), y - 3));
    painter.drawLine(QPointF(tip, y), QPointF(tip + (left ? 3 : -3), y + 3));
}

void DrawPaperclip(QPainter& painter) {
    painter.setPen(QPen(QColor(70, 70, 70), 1.2));
    // A brush would fill the area the wire encloses.
    painter.setBrush(Qt::NoBrush);
    QPainterPath clip;
    clip.moveTo(10, 4);
    clip.lineTo(10, 11);
    // arcTo takes whole degrees, unlike drawArc. Each arc starts at the path's current point, so
    // no joining line appears: this one goes from (10, 11) through the bottom to (5, 11), the next
    // from (5, 3) over the top to (9, 3).
    clip.arcTo(QRectF(5, 8, 5, 6), 0, -180);
    clip.lineTo(5, 3);
    clip.arcTo(QRectF(5, 1, 4, 4), 180, -180);
    clip.lineTo(9, 11);
    painter.drawPath(clip);
}

void DrawFlag(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(QColor(60, 60, 60), 1.2));
    painter.drawLine(QPointF(3.5, 1.5), QPointF(3.5, 14.5));
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    painter.drawRect(QRectF(3.5, 2.5, 9, 6));
}

// Draws a tick when done and a short dash when open; the colour goes to that mark alone, not to
// the box.
void DrawCheck(QPainter& painter, const QColor& colour, bool done) {
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (done) {
        painter.setPen(QPen(colour, 2));
        painter.drawLine(QPointF(4.5, 8), QPointF(7, 11));
        painter.drawLine(QPointF(7, 11), QPointF(12, 4.5));
    } else {
        painter.setPen(QPen(colour, 1.5));
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
    }
}

void DrawLock(QPainter& painter) {
    painter.setPen(QPen(QColor(120, 90, 20), 1.5));
    painter.setBrush(Qt::NoBrush);
    // From 0 to 180 degrees is the upper half of the ellipse, which forms the shackle above the
    // body.
    painter.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
    painter.setPen(QColor(120, 90, 20));
    painter.setBrush(QColor(230, 190, 60));
    painter.drawRect(QRectF(3.5, 6.5, 9, 7));
}

}  // namespace

TJubImageList* CreateFolderImages(QObject* parent) {
    const QColor yellow(240, 200, 90);
    auto* images = new TJubImageList(QSize(16, 16), parent);
    // 0-3 are not drawn by the tree; 4 and 5 the closed and open folder.
    for (int i = 0; i < 4; ++i) images->Add(Picture([&](QPainter& painter) { DrawFolder(painter, yellow, false); }));
    images->Add(Picture([&](QPainter& painter) { DrawFolder(painter, yellow, false); }));
    images->Add(Picture([&](QPainter& painter) { DrawFolder(painter, yellow, true); }));
    // Numbers 6 and 7 repeat the closed and open pair; NodeImages does not return them, but they
    // keep the later numbers in place.
    images->Add(Picture([&](QPainter& painter) { DrawFolder(painter, yellow, false); }));
    images->Add(Picture([&](QPainter& painter) { DrawFolder(painter, yellow, true); }));
    // 8 and 9 a correspondent, with and without changes by the user.
    images->Add(Picture([](QPainter& painter) { DrawPerson(painter, QColor(110, 150, 220)); }));
    images->Add(Picture([](QPainter& painter) { DrawPerson(painter, QColor(60, 100, 190)); }));
    // 10 to do, 11 searches.
    images->Add(Picture([](QPainter& painter) { DrawCheck(painter, QColor(30, 140, 40), true); }));
    images->Add(Picture([](QPainter& painter) {
        painter.setPen(QPen(QColor(40, 40, 140), 1.5));
        painter.setBrush(QColor(200, 220, 255));
        painter.drawEllipse(QRectF(2, 2, 8, 8));
        painter.drawLine(QPointF(9, 9), QPointF(14, 14));
    }));
    // 12 and 13 bulk mail, 14 unused, 15 dates, 16 a message inside a message.
    images->Add(Picture([](QPainter& painter) { DrawEnvelope(painter, QColor(220, 220, 220), false); }));
    images->Add(Picture([](QPainter& painter) { DrawEnvelope(painter, QColor(190, 190, 190), false); }));
    images->Add(Picture([&](QPainter& painter) { DrawFolder(painter, yellow, false); }));
    // A calendar page: a red band on top and cells at x 3.5, 7 and 10.5 in rows at y 7.5 and 11.
    images->Add(Picture([](QPainter& painter) {
        painter.setPen(QColor(90, 90, 90));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(1.5, 2.5, 13, 12));
        painter.fillRect(QRectF(2, 3, 12, 3), QColor(200, 60, 50));
        painter.setPen(QColor(120, 120, 120));
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column)
                painter.drawRect(QRectF(3.5 + column * 3.5, 7.5 + row * 3.5, 2, 2));
    }));
    images->Add(Picture([](QPainter& painter) { DrawEnvelope(painter, Qt::white, false); }));
    return images;
}

TJubImageList* CreateSummaryImages(QObject* parent) {
    const QColor paper(255, 255, 235);
    auto* images = new TJubImageList(QSize(16, 16), parent);
    // 0 the Keep column's header, 1 a kept message.
    images->Add(Picture([](QPainter& painter) { DrawLock(painter); }));
    images->Add(Picture([](QPainter& painter) { DrawLock(painter); }));
    // 2 the state column's header; 3 unsent, 4 submitted, 5 unread, 6 read, 7 replied, 8
    // forwarded, 9 replied and forwarded.
    images->Add(Picture([&](QPainter& painter) { DrawEnvelope(painter, paper, false); }));
    images->Add(Picture([&](QPainter& painter) {
        DrawEnvelope(painter, QColor(230, 230, 230), false);
        painter.setPen(QPen(QColor(200, 40, 40), 1.5));
        painter.drawLine(QPointF(10, 10), QPointF(15, 15));
        painter.drawLine(QPointF(15, 10), QPointF(10, 15));
    }));
    images->Add(Picture([&](QPainter& painter) {
        DrawEnvelope(painter, paper, false);
        DrawArrow(painter, QColor(30, 120, 30), false, 13);
    }));
    images->Add(Picture([](QPainter& painter) { DrawEnvelope(painter, QColor(255, 240, 150), false); }));
    images->Add(Picture([&](QPainter& painter) { DrawEnvelope(painter, paper, true); }));
    images->Add(Picture([&](QPainter& painter) {
        DrawEnvelope(painter, paper, true);
        DrawArrow(painter, QColor(120, 40, 160), true, 12);
    }));
    images->Add(Picture([&](QPainter& painter) {
        DrawEnvelope(painter, paper, true);
        DrawArrow(painter, QColor(30, 90, 190), false, 12);
    }));
    // Combines the replied and forwarded arrows in their own colours, at heights 11 and 14 instead
    // of 12 to keep them apart.
    images->Add(Picture([&](QPainter& painter) {
        DrawEnvelope(painter, paper, true);
        DrawArrow(painter, QColor(120, 40, 160), true, 11);
        DrawArrow(painter, QColor(30, 90, 190), false, 14);
    }));
    // 10 to 14 reports: delivered, read, not delivered, not read, other.
    const QColor reports[] = {QColor(40, 150, 40), QColor(40, 110, 200), QColor(200, 50, 40), QColor(220, 140, 30),
                              QColor(120, 120, 120)};
    // Array order gives the number: the first colour becomes 10 and the red one, third in the
    // array, 12.
    for (const QColor& colour : reports)
        images->Add(Picture([&](QPainter& painter) {
            DrawEnvelope(painter, paper, false);
            painter.setPen(colour.darker(130));
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(9.5, 9.5, 6, 6));
        }));
    // 15 the attachment column's header, 16 a message with attachments, 17 unused.
    images->Add(Picture([](QPainter& painter) { DrawPaperclip(painter); }));
    images->Add(Picture([](QPainter& painter) { DrawPaperclip(painter); }));
    // An empty drawing leaves a transparent icon that holds number 17, so the to-do pictures begin
    // at 18.
    images->Add(Picture([](QPainter&) {}));
    // 18 to 21 to do: done or open, in a default folder or in one of the user's.
    images->Add(Picture([](QPainter& painter) { DrawCheck(painter, QColor(30, 140, 40), true); }));
    images->Add(Picture([](QPainter& painter) { DrawCheck(painter, QColor(30, 140, 40), false); }));
    images->Add(Picture([](QPainter& painter) { DrawCheck(painter, QColor(30, 90, 190), true); }));
    images->Add(Picture([](QPainter& painter) { DrawCheck(painter, QColor(30, 90, 190), false); }));
    // 22 the follow-up column's header, 23 and 24 the two tags.
    images->Add(Picture([](QPainter& painter) { DrawFlag(painter, QColor(200, 200, 200)); }));
    images->Add(Picture([](QPainter& painter) { DrawFlag(painter, QColor(220, 50, 40)); }));
    images->Add(Picture([](QPainter& painter) { DrawFlag(painter, QColor(40, 120, 220)); }));
    return images;
}
