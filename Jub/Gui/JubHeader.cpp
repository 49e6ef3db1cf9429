/*
 * Passes Qt's resize, mouse and key events to the header model and paints the sections the model
 * lays out. The model works in content width, so the constructor, a resize and a border change
 * hand it the widget's width less the border. A paint pass asks the model for the section
 * rectangles, stores them in DrawRect and draws from left to right, then the filler and last the
 * border. Selection, pressing and dragging are read from the model and not kept here.
 */
#include "JubHeader.h"

#include "JubGraphics.h"
#include "JubImageList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

// The view is set before the first width reaches the model. The width is passed by hand at the end
// because Qt holds back the resize event of a widget that is not yet shown.
TJubHeader::TJubHeader(QWidget* parent) : TJubCustomControl(parent) {
    FModel.SetView(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the sizing cursor could not
    // follow a hovering mouse.
    setMouseTracking(true);
    resize(250, 20);
    FModel.SetClientWidth(ContentWidth());
}

// A border style other than 0 takes one pixel on each side: a 250 pixel header leaves 248 for the
// sections.
int TJubHeader::ContentWidth() const { return width() - (FModel.BorderStyle ? 2 : 0); }

void TJubHeader::SetBorderStyle(int style) {
    FModel.BorderStyle = style;
    FModel.SetClientWidth(ContentWidth());
    update();
}

void TJubHeader::SetDrawStyle(int style) {
    FModel.DrawStyle = style;
    update();
}

void TJubHeader::SetImages(TJubImageList* images) {
    // Dropping the old connection first also keeps a list that is set twice from being connected
    // twice. A list freed meanwhile has already turned the pointer null.
    if (FImages) disconnect(FImages, nullptr, this, nullptr);
    FImages = images;
    if (images) connect(images, &TJubImageList::Changed, this, qOverload<>(&QWidget::update));
    update();
}

void TJubHeader::resizeEvent(QResizeEvent* event) {
    TJubCustomControl::resizeEvent(event);
    FModel.SetClientWidth(ContentWidth());
}

void TJubHeader::mouseMoveEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    FModel.MouseMove(p.x(), p.y());
    if (FModel.SizingCursor() || FModel.Dragging()) setCursor(Qt::SplitHCursor);
    else unsetCursor();
}

void TJubHeader::mousePressEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    FModel.MouseDown(event->button() == Qt::LeftButton, p.x(), p.y());
}

void TJubHeader::mouseReleaseEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    FModel.MouseUp(event->button() == Qt::LeftButton, p.x(), p.y(), height());
}

bool TJubHeader::event(QEvent* event) {
    // Alt + a caption's accelerator selects its section.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The text is turned into a whole code point, as it may hold a surrogate pair. A key the
        // model does not take goes on to the base class.
        if ((key->modifiers() & Qt::AltModifier) && !key->text().isEmpty() &&
            FModel.DialogChar(key->text().toUcs4().value(0)))
            return true;
    }
    return TJubCustomControl::event(event);
}

void TJubHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.fillRect(rect(), palette().button());
    TJubHeaderRect filler;
    std::vector<TJubHeaderRect> rects = FModel.SectionRects(&filler);
    int offset = FModel.BorderStyle ? 1 : 0;
    for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
        // Stored before the edge test, so the first section past the right edge still gets its new
        // rectangle; those after it keep the old one.
        GetSection(i)->DrawRect = rects[static_cast<size_t>(i)];
        if (rects[static_cast<size_t>(i)].Left >= FModel.ClientWidth()) break;
        QRect r(rects[static_cast<size_t>(i)].Left + offset, offset, rects[static_cast<size_t>(i)].Width(),
                height() - 2 * offset);
        PaintSection(painter, i, r);
    }
    if (filler.Right > filler.Left)
        PaintSection(painter, -1, QRect(filler.Left + offset, offset, filler.Width(), height() - 2 * offset));
    if (FModel.BorderStyle) qDrawPlainRect(&painter, rect(), palette().color(QPalette::Shadow));
}

void TJubHeader::PaintSection(QPainter& painter, int index, QRect rect) {
    bool pushed = index >= 0 && ((FModel.ClickStyle == hcsSelect && index == FModel.SelectedSection()) ||
                                 (FModel.ClickStyle == hcsPush && index == FModel.PressedSection()));
    int drawStyle = FModel.DrawStyle;
    // The wide flat frame reaches two pixels into the next section, which is painted later and
    // covers that strip, so the panel's right edge does not show.
    QRect frame = drawStyle == hdsFlatWide ? rect.adjusted(0, 0, 2, 0) : rect;
    if (drawStyle == hdsButtons) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = frame;
        option.state |=
            (pushed || (FModel.ClickStyle == hcsNone && index >= 0)) ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    } else {
        qDrawShadePanel(&painter, frame, palette(), pushed, 1, &palette().brush(QPalette::Button));
    }
    if (index < 0) return;
    TJubHeaderSection* section = GetSection(index);
    QRect content = rect.adjusted(2, 2, -2, -1);
    if (pushed) content.translate(1, 1);
    int imageIndex = section->ImageIndex();
    // Asking for more than the margin leaves at least one pixel of image width below.
    bool hasImage = FImages && FImages->Valid(imageIndex) && content.width() > FModel.ImageMargin();
    if (hasImage) {
        QPixmap pixmap = FImages->Pixmap(imageIndex);
        int w = std::min(pixmap.width(), content.width() - FModel.ImageMargin());
        painter.drawPixmap(content.left(), content.top() + (content.height() - pixmap.height()) / 2, pixmap, 0, 0, w,
                           pixmap.height());
        content.setLeft(content.left() + pixmap.width() + FModel.ImageMargin());
    }
    QRect text = content.adjusted(FModel.TextMarginLeft(), 0, -FModel.TextMarginRight(), 0);
    // A doubled ampersand is parked as \x01 while the single ones are removed: "R&&D &Cost"
    // becomes "R&D Cost".
    QString caption = QString::fromStdString(section->Caption()).replace("&&", "\x01").remove('&').replace('\x01', '&');
    QString shown = QString::fromStdString(
        ShortenText(TJubQtTextMeasurer(painter.font()), caption.toStdString(), 1, std::max(text.width(), 0)));
    int align = section->Alignment() == haRight    ? Qt::AlignRight
                : section->Alignment() == haCenter ? Qt::AlignHCenter
                                                   : Qt::AlignLeft;
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(text, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (!FModel.ShowSortArrows || hasImage || index != FModel.SelectedSection() || section->SortDirection() == sdNone)
        return;
    int arrowLeft = text.left() + fontMetrics().horizontalAdvance(shown) + FModel.ArrowSpacing();
    if (text.right() - arrowLeft < 8) return;
    // With a content height of 17 the arrow starts (17 - 7) / 2 = 5 pixels down; at 7 or less it
    // starts at the top.
    int top = content.top() + (content.height() > 7 ? (content.height() - 7) / 2 : 0);
    TJubArrowPixels pixels = SortArrowPixels(section->SortDirection() == sdAscending);
    painter.setPen(palette().color(QPalette::Dark));
    for (int i = 0; i < pixels.ShadowCount; ++i)
        painter.drawPoint(arrowLeft + pixels.Shadow[i].X, top + pixels.Shadow[i].Y);
    painter.setPen(palette().color(QPalette::Light));
    for (int i = 0; i < pixels.HighlightCount; ++i)
        painter.drawPoint(arrowLeft + pixels.Highlight[i].X, top + pixels.Highlight[i].Y);
}
