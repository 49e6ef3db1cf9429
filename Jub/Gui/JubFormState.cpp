/*
 * Applies saved window layout to Qt widgets and reads it back. Form bounds pass through
 * KeepOnScreen before they reach the form. The cool bar keeps its bands as a list of control names
 * and rebuilds its row layouts whenever that list changes, so a control has to be registered
 * before a band names it. The tool bar turns two flags into one Qt button style.
 */
#include "JubFormState.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

std::string TJubPlacedForm::FormName() const { return FForm.objectName().toStdString(); }

TQoFormPlacement TJubPlacedForm::GetPlacement() const {
    // A maximised or minimised form keeps the bounds it returns to.
    QRect bounds = FForm.isMaximized() || FForm.isMinimized() ? FForm.normalGeometry() : FForm.geometry();
    // Without known normal bounds the present ones are stored, not an empty rectangle.
    if (!bounds.isValid()) bounds = FForm.geometry();
    TQoFormPlacement placement;
    placement.Left = bounds.left();
    placement.Top = bounds.top();
    placement.Width = bounds.width();
    placement.Height = bounds.height();
    // Qt can hold both flags at once; minimised wins.
    placement.WindowState = FForm.isMinimized() ? wsMinimized : FForm.isMaximized() ? wsMaximized : wsNormal;
    return placement;
}

QRect KeepOnScreen(const QRect& rect) {
    const QList<QScreen*> screens = QApplication::screens();
    if (screens.isEmpty()) return rect;
    // Enough of it shows when a strip of its top (where the caption is) lies on a screen.
    QRect grip(rect.left(), rect.top(), rect.width(), std::min(rect.height(), 30));
    QScreen* nearest = screens.first();
    int64_t best = -1;
    for (QScreen* screen : screens) {
        QRect area = screen->availableGeometry();
        QRect common = area.intersected(grip);
        // For an 800 by 600 form the grip is 800 by 30, and 50 by 10 of it on a single screen is
        // enough. A form only 40 wide must show its full width.
        if (common.width() >= std::min(grip.width(), 50) && common.height() >= std::min(grip.height(), 10)) return rect;
        QPoint d = area.center() - rect.center();
        // Squared distance between the centres, widened to 64 bits before multiplying so that
        // far-off saved positions do not overflow.
        int64_t distance = static_cast<int64_t>(d.x()) * d.x() + static_cast<int64_t>(d.y()) * d.y();
        if (best < 0 || distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    QRect area = nearest->availableGeometry();
    QRect result(rect.topLeft(), rect.size().boundedTo(area.size()));
    // The size was cut to the area first, so the lower limit cannot exceed the upper one, as
    // std::clamp requires. QRect's right edge is left + width - 1, hence the + 1: in an area from
    // 0 to 1919, a form 800 wide starts at 1120 at most.
    result.moveLeft(std::clamp(result.left(), area.left(), area.right() - result.width() + 1));
    result.moveTop(std::clamp(result.top(), area.top(), area.bottom() - result.height() + 1));
    return result;
}

void TJubPlacedForm::SetPlacement(const TQoFormPlacement& placement) {
    QRect bounds(placement.Left, placement.Top, std::max(placement.Width, 1), std::max(placement.Height, 1));
    bounds = KeepOnScreen(bounds);
    // Other state flags, such as full screen, are kept.
    Qt::WindowStates state = FForm.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    if (placement.WindowState == wsMaximized) state |= Qt::WindowMaximized;
    if (placement.WindowState == wsMinimized) state |= Qt::WindowMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowMinimized)) {
        // The normal bounds first, so that restoring the form goes back to them.
        FForm.setWindowState(FForm.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        FForm.setGeometry(bounds);
        FForm.setWindowState(state);
    } else {
        // Here the state goes first, since leaving the maximised state afterwards could put the
        // older normal bounds back over the new ones.
        FForm.setWindowState(state);
        FForm.setGeometry(bounds);
    }
}

TJubCoolBar::TJubCoolBar(QWidget* parent) : QWidget(parent), FRows(new QVBoxLayout(this)) {
    FRows->setContentsMargins(0, 0, 0, 0);
    FRows->setSpacing(0);
}

// A later control with the same object name replaces the earlier one. Once a widget is destroyed,
// its guarded pointer makes Control answer null.
void TJubCoolBar::RegisterControl(QWidget* control) { FControls[control->objectName().toStdString()] = control; }

QWidget* TJubCoolBar::Control(const std::string& name) const {
    auto it = FControls.find(name);
    return it == FControls.end() ? nullptr : it->second.data();
}

std::string TJubCoolBar::BandControl(int index) const {
    return index >= 0 && index < BandCount() ? FBands[static_cast<size_t>(index)].Control : std::string();
}

bool TJubCoolBar::BandBreak(int index) const {
    return index >= 0 && index < BandCount() && FBands[static_cast<size_t>(index)].Break;
}

void TJubCoolBar::ClearBands() {
    FBands.clear();
    Rebuild();
}

void TJubCoolBar::AddBand(const std::string& control, bool lineBreak, int32_t width) {
    // Unknown names are dropped silently, so BandCount can be lower than the number of calls.
    if (!Control(control)) return;
    FBands.push_back({control, lineBreak});
    SetControlWidth(control, width);
    Rebuild();
}

int32_t TJubCoolBar::ControlWidth(const std::string& control) const {
    QWidget* widget = Control(control);
    return widget ? widget->width() : 0;
}

void TJubCoolBar::SetControlWidth(const std::string& control, int32_t width) {
    if (QWidget* widget = Control(control)) {
        // A size to start from, never a minimum: the window stays free to become narrower.
        widget->resize(std::max(width, 0), widget->height());
    }
}

void TJubCoolBar::Rebuild() {
    // Deleting a layout item leaves its widget alive, ready to be placed again below. A row is its
    // own layout item, so deleting item frees the row too.
    while (QLayoutItem* item = FRows->takeAt(0)) {
        if (QLayout* row = item->layout())
            while (QLayoutItem* inner = row->takeAt(0)) delete inner;
        delete item;
    }
    QHBoxLayout* row = nullptr;
    for (size_t i = 0; i < FBands.size(); ++i) {
        // The first band opens a row even without a break: breaks of false, false, true give a row
        // of two bands and a row of one.
        if (!row || FBands[i].Break) {
            row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            FRows->addLayout(row);
        }
        if (QWidget* widget = Control(FBands[i].Control)) row->addWidget(widget);
    }
    if (row) row->addStretch();
}

void TJubToolBar::Apply() {
    // With both flags off the buttons still show icons, as Qt has no style that hides both.
    FBar.setToolButtonStyle(FImages && FCaptions ? Qt::ToolButtonTextUnderIcon
                            : FCaptions          ? Qt::ToolButtonTextOnly
                                                 : Qt::ToolButtonIconOnly);
}

void TJubToolBar::SetImagesShown(bool shown) {
    FImages = shown;
    Apply();
}

void TJubToolBar::SetShowCaptions(bool show) {
    FCaptions = show;
    Apply();
}

void TJubToolBar::SetHeight(int32_t height) { FBar.setFixedHeight(height); }

void TJubToolBar::SetButtonSize(int32_t width, int32_t height) {
    // Reaches only the buttons present now; ones added later need another call.
    for (QToolButton* button : FBar.findChildren<QToolButton*>()) button->setFixedSize(width, height);
}
