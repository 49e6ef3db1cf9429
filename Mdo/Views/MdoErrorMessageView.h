#pragma once
// The view that shows a fixed explanation instead of a message: the message is not available, it
// waits to be sent, or its preview failed the last time. It has no header panel and shows no message.

#include "MdoBaseMessageView.h"

#include <QPointer>

class QTextEdit;

class TMdoErrorMessageView : public TMdoBaseMessageView {
public:
    TMdoErrorMessageView(QObject* owner, const std::string& name, TMdoStatusPanel* statusPanel, QWidget* parent);
    ~TMdoErrorMessageView() override;

    TQoMessageFont Font;
    QObject* Owner;
    // A plain text control without link handling; it takes typing.
    QPointer<QTextEdit> RichEdit;

    void ShowNotAvailableText();
    void ShowWaitingText();
    // The message was not previewed at start because its preview failed the last time.
    void ShowSkippedText();

    void SetVisible(bool visible) override;
    void SetFixedPitch(bool fixed) override;
    void SetFont(const TQoMessageFont& font) override;
    void Show(TMdoDriver*, TMdoMessage*, const std::string&, const std::shared_ptr<TMemoryStream>&,
              TMdoMessageViewContext*) override {}
    void Prepare() override {}
    void Clear() override;
    void CopyToClipboard() override;
    bool CanCopy() override;
    QWidget* Control() const override;
};
