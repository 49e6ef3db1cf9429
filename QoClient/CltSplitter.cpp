/*
 * Lays out two panes from a stored position, either a percent or a pixel count. SetPercent,
 * SetPosition, SetPanes and each resize go through Apply, which sets the sizes; a drag of the bar
 * takes the opposite way and rewrites the stored value from the bar's place.
 */
#include "CltSplitter.h"

#include <algorithm>

TCltSplitter::TCltSplitter(Qt::Orientation orientation, bool percentMode, QWidget* parent)
    : QSplitter(orientation, parent), FPercentMode(percentMode) {
    setChildrenCollapsible(false);
    setHandleWidth(4);
    connect(this, &QSplitter::splitterMoved, this, [this](int pos, int) {
        // A move reported while Apply works must not feed back into the stored position.
        // Otherwise, in percent mode, 100 of 400 pixels gives 25.
        if (FApplying) return;
        int extent = Extent();
        if (FPercentMode && extent > 0) {
            FPercent = std::clamp(pos * 100 / extent, 0, 100);
            emit PercentChanged(FPercent);
        } else {
            FPixels = pos;
        }
    });
}

void TCltSplitter::SetPanes(QWidget* first, QWidget* second) {
    addWidget(first);
    addWidget(second);
    setStretchFactor(0, 1);
    setStretchFactor(1, FPercentMode ? 1 : 3);
    Apply();
}

void TCltSplitter::SetPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    bool changed = percent != FPercent;
    FPercent = percent;
    Apply();
    if (changed) emit PercentChanged(FPercent);
}

int TCltSplitter::Position() const {
    if (!FPercentMode) return FPixels;
    return Extent() * FPercent / 100;
}

void TCltSplitter::SetPosition(int pixels) {
    FPixels = std::max(pixels, FMinPosition);
    Apply();
}

int TCltSplitter::Extent() const {
    return std::max(0, (orientation() == Qt::Horizontal ? width() : height()) - handleWidth());
}

void TCltSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    Apply();
}

void TCltSplitter::Apply() {
    // A resize can come before SetPanes has added both panes.
    if (count() < 2) return;
    FApplying = true;
    int extent = Extent();
    if (FPercentMode) {
        bool shown = SecondPaneShown();
        widget(1)->setVisible(shown);
        // With 500 pixels, 30 percent gives 150 and 350; from HidePercent up the first pane gets
        // all 500.
        int first = shown ? extent * FPercent / 100 : extent;
        setSizes({first, extent - first});
    } else {
        setSizes({FPixels, std::max(0, extent - FPixels)});
    }
    FApplying = false;
}
