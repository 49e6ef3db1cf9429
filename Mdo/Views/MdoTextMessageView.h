#pragma once
// The view that shows a body as plain text or as rich text in a TMdoRichEdit; the controller makes
// one of each mode, named "Text" and "RichEdit".

#include "MdoBaseMessageView.h"

#include <QPointer>

class TMdoRichEdit;

class TMdoTextMessageView : public TMdoBaseMessageView {
public:
    TMdoTextMessageView(QObject* owner, const std::string& name, TMdoStatusPanel* statusPanel, QWidget* parent);
    // Stores the control's font as the message font.
    ~TMdoTextMessageView() override;

    // The font last given to SetFont.
    TQoMessageFont Font;
    TMdoMessage* Message = nullptr;
    QObject* Owner;
    QPointer<TMdoRichEdit> RichEdit;
    // Bodies are read as plain text; otherwise as rich text.
    bool PlainText = true;

    void SetVisible(bool visible) override;
    void SetFixedPitch(bool fixed) override;
    void SetFont(const TQoMessageFont& font) override;
    // EMdoError "Cannot load data into RichEdit" for rich text the control cannot read.
    void Show(TMdoDriver* driver, TMdoMessage* message, const std::string& charset,
              const std::shared_ptr<TMemoryStream>& stream, TMdoMessageViewContext* context) override;
    void Prepare() override {}
    void Clear() override;
    void CopyToClipboard() override;
    bool CanCopy() override;
    QWidget* Control() const override;
};
