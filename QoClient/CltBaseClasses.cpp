/*
 * Carries the behaviour the pane contents share. Activating, showing, hiding and repainting run
 * down the LinkedContent chain first and then act on the content itself, so a chain must not loop
 * back. Data comes in through RequestDisplay, which either calls the descendant's Display at once
 * or parks the arguments until the delay timer fires. The shared timer, its owner and the content
 * count are module-wide state with no lock. Views add a name panel that trades places with the
 * linked list.
 */
#include "CltBaseClasses.h"

#include "JubResourceString.h"
#include "RtlException.h"
#include "RtlText.h"

#include <QTimer>
#include <QWidget>

namespace {

constexpr int kSharedTimerInterval = 75;

// Guarded by the GUI thread: contents live and die there.
std::unique_ptr<QTimer> gSharedTimer;
TCltContent* gSharedTimerOwner = nullptr;
int gContentCount = 0;

}  // namespace

TCltContent* CurrentView = nullptr;
TCltContent* CurrentList = nullptr;
TCltContent* CurrentBody = nullptr;

TCltContent::TCltContent() {
    if (!gSharedTimer) {
        gSharedTimer = std::make_unique<QTimer>();
        gSharedTimer->setInterval(kSharedTimerInterval);
    }
    ++gContentCount;
}

TCltContent::~TCltContent() {
    // A freed content is no longer current.
    if (CurrentReference && *CurrentReference == this) *CurrentReference = nullptr;
    if (FDelayTimer) FDelayTimer->stop();
    // A timeout handler left connected could still call into this content after it is freed, so
    // the connections go together with the ownership.
    if (gSharedTimerOwner == this) {
        gSharedTimer->stop();
        QObject::disconnect(gSharedTimer.get(), &QTimer::timeout, nullptr, nullptr);
        gSharedTimerOwner = nullptr;
    }
    if (--gContentCount == 0) gSharedTimer.reset();
}

// Only stops the timer. Its timeout connections stay until the next TakeSharedTimer, which drops
// them because no content is the owner any more.
void TCltContent::ResetSharedTimer() {
    gSharedTimer->stop();
    gSharedTimerOwner = nullptr;
}

void TCltContent::TakeSharedTimer() {
    // The present owner keeps its running timer and its connections; a second claim changes
    // nothing.
    if (gSharedTimerOwner == this) return;
    gSharedTimer->stop();
    QObject::disconnect(gSharedTimer.get(), &QTimer::timeout, nullptr, nullptr);
    gSharedTimerOwner = this;
}

QTimer& TCltContent::SharedTimer() { return *gSharedTimer; }

TCltContent* TCltContent::SharedTimerOwner() { return gSharedTimerOwner; }

bool TCltContent::DisplayPending() const { return FDelayTimer && FDelayTimer->isActive(); }

void TCltContent::CancelDisplay() {
    if (FDelayTimer) FDelayTimer->stop();
    FPendingSender = nullptr;
    FPendingData = nullptr;
}

void TCltContent::AddOwnControl(QWidget* control) { OwnControls.emplace_back(control); }

// With view -> list -> body linked, OnActivate fires for the body, then the list, then the view.
void TCltContent::Activate() {
    if (LinkedContent) LinkedContent->Activate();
    if (CurrentReference) *CurrentReference = this;
    Active = true;
    if (OnActivate) OnActivate(this);
}

void TCltContent::Show() {
    if (LinkedContent) LinkedContent->Show();
    // Each raise puts a control above its siblings, so the one added last ends on top. A QPointer
    // turns null when Qt deletes its widget, hence the check.
    for (auto& control : OwnControls)
        if (control) control->raise();
    Visible = true;
}

void TCltContent::Deactivate() {
    if (LinkedContent) LinkedContent->Deactivate();
    Active = false;
    if (OnDeactivate) OnDeactivate(this);
}

void TCltContent::Refresh() {
    if (LinkedContent) LinkedContent->Refresh();
    for (auto& control : OwnControls)
        if (control) control->update();
}

// Stopping the timer first makes the latest request win. With a DisplayDelay of 300, deferred
// requests at 0, 100 and 200 ms lead to one Display at about 500 ms, with the arguments of the
// third.
void TCltContent::RequestDisplay(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode mode) {
    if (FDelayTimer) FDelayTimer->stop();
    if (mode != TCltDisplayMode::Deferred) {
        Display(sender, data, value, mode);
        return;
    }
    if (!FDelayTimer) {
        FDelayTimer = std::make_unique<QTimer>();
        FDelayTimer->setSingleShot(true);
        QObject::connect(FDelayTimer.get(), &QTimer::timeout, [this] { DelayTimer(); });
    }
    FPendingSender = sender;
    FPendingData = data;
    FPendingValue = value;
    FDelayTimer->start(static_cast<int>(DisplayDelay));
}

void TCltContent::DelayTimer() {
    if (FDelayTimer) FDelayTimer->stop();
    // A deferred request arrives as Normal, so a Display that skips data already shown may skip it
    // here too.
    Display(FPendingSender, FPendingData, FPendingValue, TCltDisplayMode::Normal);
}

void TCltContent::Hide() {
    if (LinkedContent) LinkedContent->Hide();
    for (auto& control : OwnControls)
        if (control) control->lower();
    Visible = false;
}

// ---- TCltView

void TCltView::Activate() {
    TCltContent::Activate();
    if (NamePanel) NamePanel->Activate();
}

void TCltView::AddCount(int32_t delta, bool flag) {
    ItemCount += delta;
    if (OnCount) OnCount(this, flag);
}

void TCltView::ShowProperties() {
    if (!NamePanel) return;
    NamePanel->Show();
    if (LinkedContent) LinkedContent->Hide();
}

void TCltView::HideProperties() {
    if (!NamePanel) return;
    NamePanel->Hide();
    if (LinkedContent) LinkedContent->Show();
}

// Trimming comes before the ampersand is removed: " &Hot " becomes "&Hot" and then "Hot". A second
// ampersand stays in the name.
std::string TCltView::GetName() const {
    std::string name = Rtl::Trim(ViewName);
    size_t amp = name.find('&');
    if (amp != std::string::npos) name.erase(amp, 1);
    return name;
}

// Each panel is switched before the reload, so the data goes to the one now in front.
void TCltView::SetPropertiesShown(uint8_t value) {
    PropertiesShown = value;
    if (value == 0) {
        HideProperties();
        if (LinkedContent) LinkedContent->Reload(TCltDisplayMode::Normal);
    } else if (value == 1) {
        ShowProperties();
        Reload(TCltDisplayMode::Normal);
    } else {
        Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    }
}

// ---- TCltProperty

void TCltProperty::Show() {
    for (auto& control : OwnControls)
        if (control) control->setVisible(true);
    Shown = true;
    TCltContent::Show();
}

void TCltProperty::Hide() {
    for (auto& control : OwnControls)
        if (control) control->setVisible(false);
    Shown = false;
    TCltContent::Hide();
}
