/*
 * Shows one message at a time in a text, rich text, HTML or error view under a shared header.
 * ShowMessage finds the body and starts a reader; ReadSlice reads it piece by piece, driven by a
 * zero timer, and ShowBody hands the finished body to the view that ViewFor picks. FActiveView is
 * the one view in use, and Activate switches it. StopReading must come before anything else takes
 * over the display, or a later slice would draw the old message over it. When guarded, the entry
 * id of the message being shown is stored in the configuration until the view is done with it.
 */
#include "MdoMessageView.h"

#include "MdoBodyChoice.h"
#include "MdoErrorMessageView.h"
#include "MdoPBearMessageView.h"
#include "MdoTextMessageView.h"

#include "JubGlobal.h"
#include "JubUtils.h"
#include "QoGlobal.h"

#include <QBoxLayout>

namespace {

// Controls stack on the parent in the order they are made: the header, then the views. The header
// keeps to the top, also while no view shows.
void PlaceOnParent(QWidget* control, QWidget* parent, Qt::Alignment alignment = {}) {
    // Without a parent nothing is laid out. The first control placed makes the column, and later
    // ones are added to its end; the alignment is used only when the layout is a box layout.
    if (!control || !parent) return;
    if (!parent->layout()) {
        auto* column = new QVBoxLayout(parent);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    if (auto* column = qobject_cast<QBoxLayout*>(parent->layout())) column->addWidget(control, 0, alignment);
    else parent->layout()->addWidget(control);
}

void LogSwallowed(const std::exception& e) {
    if (ExceptionHandler) ExceptionHandler->LogException(e, /*force=*/true);
}

// The most of a body read from the store in one go on the GUI thread: a few milliseconds' worth.
constexpr uint64_t kReadSliceBytes = 1024 * 1024;

}  // namespace

TMdoMessageView::TMdoMessageView(QObject* owner, uint8_t htmlFlag, TMdoStatusPanel* statusPanel,
                                 QAbstractButton* attachButton, QWidget* parent) {
    // The header comes first because MakeTextView and CreateHtmlView hand it to the views they
    // make.
    FHeader = new TMdoMessageViewHeader(attachButton, parent);
    PlaceOnParent(FHeader, parent, Qt::AlignTop);
    FTextView = MakeTextView(owner, statusPanel, parent, /*plainText=*/true, "Text");
    FErrorView = std::make_unique<TMdoErrorMessageView>(owner, "", statusPanel, parent);
    FErrorView->SetVisible(false);
    FErrorView->ViewName = "Error";
    FErrorView->Control()->setObjectName("Error");
    PlaceOnParent(FErrorView->Control(), parent);
    FRtfView = MakeTextView(owner, statusPanel, parent, /*plainText=*/false, "RichEdit");
    CreateHtmlView(owner, parent, htmlFlag, statusPanel);
    // CreateHtmlView leaves the HTML view, or null, as the active one, so the text view is made
    // active only after it.
    FActiveView = FTextView.get();
    FActiveView->SetVisible(true);
    FReadTimer.setSingleShot(true);
    // With an interval of 0 the timer fires once the event loop is reached again, so input and
    // painting get their turn between two slices.
    FReadTimer.setInterval(0);
    QObject::connect(&FReadTimer, &QTimer::timeout, [this] { ReadSlice(); });
}

std::unique_ptr<TMdoTextMessageView> TMdoMessageView::MakeTextView(QObject* owner, TMdoStatusPanel* statusPanel,
                                                                   QWidget* parent, bool plainText, const char* name) {
    auto view = std::make_unique<TMdoTextMessageView>(owner, "", statusPanel, parent);
    view->Header = FHeader;
    view->PlainText = plainText;
    view->SetVisible(false);
    view->ViewName = name;
    view->Control()->setObjectName(name);
    PlaceOnParent(view->Control(), parent);
    return view;
}

TMdoMessageView::~TMdoMessageView() {
    // Ends the read before the views go, so no slice can reach a destroyed one. The views hold the
    // header and are therefore freed before it.
    StopReading();
    FActiveView = nullptr;
    FTextView.reset();
    FRtfView.reset();
    FHtmlView.reset();
    FErrorView.reset();
    delete FHeader.data();
}

// The first test matters when there is neither an active view nor an HTML view: two null pointers
// would compare equal.
bool TMdoMessageView::IsHtmlViewActive() const { return FActiveView && FActiveView == FHtmlView.get(); }

void TMdoMessageView::CopyToClipboard() {
    if (FActiveView) FActiveView->CopyToClipboard();
}

bool TMdoMessageView::CanCopy() { return FActiveView && FActiveView->CanCopy(); }

// The stored setting, not the state of a view, decides the new value. The HTML view may be
// missing, hence the null test in the loop.
void TMdoMessageView::ToggleFixedPitchFont() {
    bool fixed = !Configuration->UIStateFixedFont->GetAsBoolean();
    for (TMdoBaseMessageView* view :
         {static_cast<TMdoBaseMessageView*>(FTextView.get()), static_cast<TMdoBaseMessageView*>(FRtfView.get()),
          static_cast<TMdoBaseMessageView*>(FHtmlView.get())})
        if (view) view->SetFixedPitch(fixed);
    Configuration->UIStateFixedFont->SetAsBoolean(fixed);
    Configuration->UIStateFixedFont->Save();
}

// Choosing a font ends the fixed pitch mode, so the stored setting is turned off too; the next
// toggle then starts from off.
void TMdoMessageView::SetFont(const TQoMessageFont& font) {
    for (TMdoBaseMessageView* view :
         {static_cast<TMdoBaseMessageView*>(FTextView.get()), static_cast<TMdoBaseMessageView*>(FRtfView.get()),
          static_cast<TMdoBaseMessageView*>(FHtmlView.get())})
        if (view) view->SetFont(font);
    Configuration->UIStateFixedFont->SetAsBoolean(false);
    Configuration->UIStateFixedFont->Save();
}

void TMdoMessageView::SetHtmlFontSize(int sizeIndex) {
    if (FHtmlView) FHtmlView->SetFontSize(sizeIndex);
}

void TMdoMessageView::CreateHtmlView(QObject* owner, QWidget* parent, uint8_t htmlFlag, TMdoStatusPanel* statusPanel) {
    // Let go before the reset, so that FActiveView never points to a freed view and the code below
    // does not hide or clear one.
    if (FActiveView == FHtmlView.get()) FActiveView = nullptr;
    FHtmlView.reset();
    // With another flag no HTML view is made, FActiveView ends up null, and ViewFor sends HTML
    // bodies to the text view.
    if (htmlFlag == 1) {
        FHtmlView = std::make_unique<TMdoPBearMessageView>(owner, "PBearMessageView", statusPanel, parent);
        FHtmlView->Header = FHeader;
        FHtmlView->SetVisible(false);
        FHtmlView->OnShown = [this] { SetPending(""); };
        PlaceOnParent(FHtmlView->Control(), parent);
    }
    if (FActiveView) {
        FActiveView->SetVisible(false);
        FActiveView->Clear();
    }
    FActiveView = FHtmlView.get();
}

// Switches views but does not make the new one visible; callers do that next. For the view already
// active it does nothing, so a caller that needs it emptied must call Clear itself.
void TMdoMessageView::Activate(TMdoBaseMessageView* view) {
    if (view != FActiveView) {
        // A hidden view lets go of its message, so the caller may free it once another shows.
        if (FActiveView) {
            FActiveView->SetVisible(false);
            FActiveView->Clear();
        }
        FActiveView = view;
    }
}

void TMdoMessageView::GuardAgainstFailedPreview() {
    // Set first, because SetPending does nothing while unguarded. The id left by the last run is
    // read into FSkipOnce before SetPending wipes it.
    FGuarded = true;
    FSkipOnce = Configuration->UIStatePreviewPending->GetAsString();
    SetPending("");
}

void TMdoMessageView::SetPending(const std::string& entryIdHex) {
    // An unchanged id is not written again, which spares a save of the configuration.
    if (!FGuarded || Configuration->UIStatePreviewPending->GetAsString() == entryIdHex) return;
    Configuration->UIStatePreviewPending->SetAsString(entryIdHex);
    Configuration->UIStatePreviewPending->Save();
}

void TMdoMessageView::ShowMessage(TMdoDriver* driver, TMdoMessage* message, TMdoMessageViewContext* context) {
    if (!FActiveView || !message) return;
    StopReading();
    if (FGuarded) {
        std::string pending = HexDump(message->EntryId.data(), message->EntryId.size());
        // The id left from the last run means that showing this message did not finish then. It is
        // skipped once: FSkipOnce is emptied, so choosing the message again tries to show it.
        if (!FSkipOnce.empty() && pending == FSkipOnce) {
            FSkipOnce.clear();
            if (FHeader) FHeader->Clear();
            Activate(FErrorView.get());
            FActiveView->SetVisible(true);
            FErrorView->ShowSkippedText();
            return;
        }
        // Written before the view can fail, so that the next start knows.
        SetPending(pending);
    }
    FActiveView->Prepare();
    TMdoBodySource source;
    try {
        source = FindMessageBody(*message);
    } catch (const std::exception& e) {
        // A body that cannot be read shows as a message without one.
        LogSwallowed(e);
        source = TMdoBodySource();
    }
    FReader = std::make_unique<TMdoBodyReader>(source);
    // These are kept for ShowBody, which may run many timer ticks later; the message must stay
    // alive until then or until StopReading drops it.
    FDriver = driver;
    FMessage = message;
    FContext = context;
    // The view that will show the body lets go of the message it showed while this one is read.
    Activate(ViewFor(source.Subtype));
    FActiveView->SetVisible(true);
    FActiveView->Clear();
    // The first slice is read at once, so a body that fits in it shows before ShowMessage returns.
    // A longer one goes on from the timer.
    ReadSlice();
}

TMdoBaseMessageView* TMdoMessageView::ViewFor(const std::string& subtype) {
    switch (ViewKindOf(subtype)) {
        case TMdoViewKind::Html:
            // Without an HTML view the case falls to the text view, so the result is never null.
            if (FHtmlView) return FHtmlView.get();
            break;
        case TMdoViewKind::Rtf: return FRtfView.get();
        case TMdoViewKind::Text: break;
    }
    return FTextView.get();
}

void TMdoMessageView::ReadSlice() {
    if (!FReader) return;
    TMdoBodyChoice choice;
    try {
        // False means that more is left: the single-shot timer is started again and the reader
        // keeps its place. A body of 2.5 MB takes three calls at 1 MB each if every slice is
        // filled.
        if (!FReader->ReadSlice(kReadSliceBytes)) {
            FReadTimer.start();
            return;
        }
        choice = FReader->Take();
    } catch (const std::exception& e) {
        // Read part way: shown as a message without a body, as above.
        LogSwallowed(e);
        choice = TMdoBodyChoice();
    }
    // The reader is gone before the view runs, so a ReadSlice called from then on returns at once.
    FReader.reset();
    ShowBody(std::move(choice));
}

// Safe to call with no read under way. FDriver and FContext keep their old values, but ShowBody
// uses them only after ShowMessage has set them anew.
void TMdoMessageView::StopReading() {
    FReadTimer.stop();
    FReader.reset();
    FMessage = nullptr;
}

void TMdoMessageView::ShowBody(TMdoBodyChoice choice) {
    TMdoMessage* message = FMessage;
    FMessage = nullptr;
    // Chosen again because the subtype of the body as read may differ from that of the source
    // ShowMessage went by. If it does, the view activated there is hidden and cleared.
    Activate(ViewFor(choice.Subtype));
    FActiveView->SetVisible(true);
    FActiveView->Clear();
    try {
        // The stream becomes shared, so the view can keep the bytes after this call ends.
        FActiveView->Show(FDriver, message, choice.Charset, std::shared_ptr<TMemoryStream>(std::move(choice.Stream)),
                          FContext);
    } catch (const std::exception& e) {
        // A failure to show is logged and goes no further, so the caller sees a normal return.
        LogSwallowed(e);
    } catch (...) {
        if (ExceptionHandler) ExceptionHandler->LogText("Unknown exception while showing a message");
    }
    // The HTML view is done when its document is laid out (OnShown); the others when Show returns.
    if (FActiveView != FHtmlView.get()) SetPending("");
}

void TMdoMessageView::PrepareView() {
    if (FActiveView) FActiveView->Prepare();
}

void TMdoMessageView::Clear() {
    // Stopped first, or the next slice could fill the view again after it was emptied.
    StopReading();
    if (FActiveView) FActiveView->Clear();
}

void TMdoMessageView::ShowError(bool waiting) {
    StopReading();
    // No message belongs to these texts, so the header must not go on showing the sender and
    // subject of the last one.
    if (FHeader) FHeader->Clear();
    Activate(FErrorView.get());
    FActiveView->SetVisible(true);
    if (waiting) FErrorView->ShowWaitingText();
    else FErrorView->ShowNotAvailableText();
}

void TMdoMessageView::ShowNotAvailable() { ShowError(false); }

void TMdoMessageView::ShowWaitingToBeSent() { ShowError(true); }
