/*
 * Paints a three-panel status bar: a count, a message and two activity icons. Panel widths are
 * computed afresh from the count text and the widget's width, and painting and invalidation both
 * use PanelRect, so they agree. SetPanelText invalidates only what changed, while the animate
 * calls step an icon and redraw its panel when the step moved.
 */
#include "CltStatusBarView.h"

#include "JubImageList.h"

#include "RtlDateTime.h"

#include <QPainter>
#include <QStyleOption>

TCltStatusBar::TCltStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName("StatusBar");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TCltStatusBar::sizeHint() const { return QSize(CountPanelWidth * 3, fontMetrics().height() + 8); }

void TCltStatusBar::SetPanelText(int panel, const std::string& text) {
    if (panel < 0 || panel > 2 || FTexts[panel] == text) return;
    // Measured before the text is replaced. A change of panel 1 or 2 leaves this width alone, so
    // only that panel is redrawn.
    const int countWidth = PanelWidth(0);
    FTexts[panel] = text;
    // A count that widens its panel moves the message panel along.
    if (PanelWidth(0) != countWidth) update();
    else update(PanelRect(panel));
}

std::string TCltStatusBar::PanelText(int panel) const {
    return panel >= 0 && panel <= 2 ? FTexts[panel] : std::string();
}

int TCltStatusBar::PanelWidth(int panel) const {
    switch (panel) {
        case 0: return CountPanelFor(fontMetrics().horizontalAdvance(QString::fromStdString(FTexts[0])));
        // In a 600 pixel bar with a count panel of 100, and were the icon panel 50, the message
        // gets 600 - 100 - 50 - 20 = 430.
        case 1: return StatusMessagePanelWidth(width(), PanelWidth(0), IconPanelWidth);
        case 2: return IconPanelWidth;
        default: return 0;
    }
}

QRect TCltStatusBar::PanelRect(int panel) const {
    int left = 0;
    for (int i = 0; i < panel; ++i) left += PanelWidth(i);
    return QRect(left, 0, PanelWidth(panel), height());
}

void TCltStatusBar::SetIconImages(TJubImageList* syncImages, TJubImageList* indexImages) {
    // Only the pointers are kept, so both lists must outlive their use here; null draws no icon.
    FSyncImages = syncImages;
    FIndexImages = indexImages;
}

void TCltStatusBar::AnimateSyncIcon(bool flag) { Animate(FSyncIcon, FSyncImages, flag); }

void TCltStatusBar::AnimateIndexIcon(bool flag) { Animate(FIndexIcon, FIndexImages, flag); }

void TCltStatusBar::Animate(TCltActivityIcon& icon, TJubImageList* images, bool flag) {
    // repaint draws at once instead of waiting for the event loop, so a step shows even while the
    // GUI thread is busy.
    if (icon.Animate(flag, images ? images->Count() : 0, Rtl::GetTickCount64())) repaint(PanelRect(2));
}

void TCltStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor line = palette().color(QPalette::Mid);
    for (int panel = 0; panel < 3; ++panel) {
        QRect rect = PanelRect(panel).adjusted(0, 1, -1, -1);
        painter.setPen(line);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::WindowText));
        if (panel == 0) {
            painter.drawText(rect, Qt::AlignCenter, QString::fromStdString(FTexts[0]));
        } else if (panel == 1) {
            TCltStatusText text = ParseStatusText(FTexts[1]);
            if (text.Text.empty()) continue;
            if (text.Red) painter.setPen(QColor(255, 0, 0));
            painter.drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QString::fromStdString(text.Text));
        } else {
            if (FSyncImages && FSyncIcon.ImageIndex() >= 0)
                painter.drawPixmap(rect.left() + 2, rect.top() + 1, FSyncImages->Pixmap(FSyncIcon.ImageIndex()));
            // Starts 20 pixels right of the sync icon whether or not that one is drawn, so each
            // icon keeps its place.
            if (FIndexImages && FIndexIcon.ImageIndex() >= 0)
                painter.drawPixmap(rect.left() + 22, rect.top() + 1, FIndexImages->Pixmap(FIndexIcon.ImageIndex()));
        }
    }
}
