#pragma once
// The controller behind every message preview: one header panel and four views (text, rich text,
// HTML, error) on one parent. For each message it picks the body to show, makes the view that
// fits the only visible one and lets it show the message; it forwards fonts and clipboard
// operations, and shows the explanations for a message that is not available or waits to be sent.
// A large body is read from the store a slice at a time between the window's other work; showing
// another message or clearing the view stops the read.

#include "MdoBaseMessageView.h"
#include "MdoMessageViewContext.h"
#include "MdoStatusPanel.h"

#include <QTimer>

#include <cstdint>
#include <memory>

class QAbstractButton;
class TMdoBodyReader;
struct TMdoBodyChoice;
class TMdoErrorMessageView;
class TMdoPBearMessageView;
class TMdoTextMessageView;

class TMdoMessageView {
public:
    // htmlFlag 1 makes the HTML view. The status panel and the attachment button are the caller's;
    // the header panel and the views are placed on parent (which gets a column layout when it has
    // none).
    TMdoMessageView(QObject* owner, uint8_t htmlFlag, TMdoStatusPanel* statusPanel, QAbstractButton* attachButton,
                    QWidget* parent);
    ~TMdoMessageView();
    TMdoMessageView(const TMdoMessageView&) = delete;
    TMdoMessageView& operator=(const TMdoMessageView&) = delete;

    bool IsHtmlViewActive() const;
    // An outside browser never serves as the HTML viewer here.
    static bool IEViewerAvailable() { return false; }

    void CopyToClipboard();
    bool CanCopy();
    // Negates the setting "FixedFont", applies it to the text, rich-text and HTML views and saves it.
    void ToggleFixedPitchFont();
    void SetFont(const TQoMessageFont& font);
    void SetHtmlFontSize(int sizeIndex);
    // Replaces the HTML view (none unless htmlFlag is 1), which then becomes the active view.
    void CreateHtmlView(QObject* owner, QWidget* parent, uint8_t htmlFlag, TMdoStatusPanel* statusPanel);
    // The caller keeps the three alive while the message is shown. An error while a view shows the
    // message is written to the error log and goes no further; the view keeps what it showed.
    void ShowMessage(TMdoDriver* driver, TMdoMessage* message, TMdoMessageViewContext* context);
    void PrepareView();
    void Clear();
    void ShowNotAvailable();
    void ShowWaitingToBeSent();
    // For the preview pane: every message is remembered in the settings while it is being shown,
    // and the message that was being shown when the last run ended is not shown automatically
    // once: the first request for it shows an explanation instead.
    void GuardAgainstFailedPreview();

    TMdoMessageViewHeader* Header() const { return FHeader; }
    TMdoTextMessageView* TextView() const { return FTextView.get(); }
    TMdoTextMessageView* RtfView() const { return FRtfView.get(); }
    TMdoPBearMessageView* HtmlView() const { return FHtmlView.get(); }
    TMdoErrorMessageView* ErrorView() const { return FErrorView.get(); }
    TMdoBaseMessageView* ActiveView() const { return FActiveView; }

private:
    std::unique_ptr<TMdoTextMessageView> MakeTextView(QObject* owner, TMdoStatusPanel* statusPanel, QWidget* parent,
                                                      bool plainText, const char* name);
    void Activate(TMdoBaseMessageView* view);
    void ShowError(bool waiting);
    void SetPending(const std::string& entryIdHex);
    TMdoBaseMessageView* ViewFor(const std::string& subtype);
    // Reads the next slice of the body being read, and shows the message once it is read whole.
    void ReadSlice();
    void StopReading();
    void ShowBody(TMdoBodyChoice choice);

    QPointer<TMdoMessageViewHeader> FHeader;
    std::unique_ptr<TMdoErrorMessageView> FErrorView;
    std::unique_ptr<TMdoTextMessageView> FTextView;
    std::unique_ptr<TMdoTextMessageView> FRtfView;
    std::unique_ptr<TMdoPBearMessageView> FHtmlView;
    TMdoBaseMessageView* FActiveView = nullptr;
    bool FGuarded = false;
    // The message whose preview did not finish in the last run (hexadecimal entry id).
    std::string FSkipOnce;
    // The message whose body is being read, and what reads it.
    TMdoDriver* FDriver = nullptr;
    TMdoMessage* FMessage = nullptr;
    TMdoMessageViewContext* FContext = nullptr;
    std::unique_ptr<TMdoBodyReader> FReader;
    QTimer FReadTimer;
};
