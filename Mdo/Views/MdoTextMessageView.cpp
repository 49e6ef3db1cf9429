/*
 * Puts a message body into a rich edit control and carries the control's font between sessions,
 * loading it from the settings at construction and storing it at destruction. Show loads the
 * stream as plain or rich text according to PlainText, and Clear empties the control and forgets
 * the message. The control is held in a QPointer, which turns null once the widget is deleted
 * elsewhere, so code after construction has to allow for null.
 */
#include "MdoTextMessageView.h"

#include "MdoHtmlText.h"
#include "MdoRichEditView.h"
#include "MdoViewsResourceString.h"

#include "JubGraphics.h"
#include "MemoryStream.h"
#include "QoGlobal.h"

TMdoTextMessageView::TMdoTextMessageView(QObject* owner, const std::string& name, TMdoStatusPanel* statusPanel,
                                         QWidget* parent)
    : TMdoBaseMessageView(statusPanel), Owner(owner) {
    ViewName = name;
    RichEdit = new TMdoRichEdit(statusPanel, parent);
    RichEdit->setObjectName(name.empty() ? QString("TextView") : QString::fromStdString(name));
    Configuration->LoadMessageFont(Font);
    SetFont(Font);
    // This has to follow SetFont, which replaces the control's whole font and would undo the
    // choice of family.
    if (Configuration->UIStateFixedFont->GetAsBoolean()) SetFixedPitch(true);
}

TMdoTextMessageView::~TMdoTextMessageView() {
    // A parent widget may already have deleted the control; then no font is left to read.
    if (!RichEdit) return;
    // Destructors are noexcept by default, so an exception escaping from here would end the
    // program.
    try {
        // A QFont carries no colour, so the colour comes from Font.
        Configuration->SaveMessageFont(QFontToMessageFont(RichEdit->font(), static_cast<TColor>(Font.Color)));
    } catch (...) {
        // The settings report their own failures; freeing goes on.
    }
    delete RichEdit.data();
}

QWidget* TMdoTextMessageView::Control() const { return RichEdit.data(); }

void TMdoTextMessageView::SetVisible(bool visible) {
    Visible = visible;
    if (RichEdit) RichEdit->setVisible(visible);
}

void TMdoTextMessageView::SetFixedPitch(bool fixed) {
    if (!RichEdit) return;
    QFont font = RichEdit->font();
    // Only the family changes; size and style stay as the control has them.
    font.setFamilies({ViewFontFamily(fixed)});
    RichEdit->setFont(font);
}

void TMdoTextMessageView::SetFont(const TQoMessageFont& font) {
    Font = font;
    if (!RichEdit) return;
    RichEdit->setFont(MessageFontToQFont(font));
    QPalette palette = RichEdit->palette();
    palette.setColor(QPalette::Text, ColorToQColor(static_cast<TColor>(font.Color), palette));
    RichEdit->setPalette(palette);
}

void TMdoTextMessageView::Show(TMdoDriver* driver, TMdoMessage* message, const std::string& charset,
                               const std::shared_ptr<TMemoryStream>& stream, TMdoMessageViewContext* context) {
    TMdoBaseMessageView::Show(driver, message, charset, stream, context);
    if (stream && RichEdit) {
        stream->SetPosition(0);
        if (PlainText) {
            RichEdit->LoadPlainText(DecodePlainText(stream->View()));
        } else {
            std::string error;
            // A failed load throws before Message is assigned, so Message keeps its earlier value
            // although the base Show has already run.
            if (!RichEdit->LoadRichText(stream->View(), error))
                throw EMdoError(std::string(MdoViewsResourceString::SCannotLoadRichEdit) + ": " + error);
        }
    }
    Message = message;
    Context = context;
}

void TMdoTextMessageView::Clear() {
    TMdoBaseMessageView::Clear();
    Message = nullptr;
    if (RichEdit) RichEdit->clear();
    if (StatusPanel) StatusPanel->SetText(kMdoEmptyStatusText);
}

void TMdoTextMessageView::CopyToClipboard() {
    if (RichEdit) RichEdit->copy();
}

bool TMdoTextMessageView::CanCopy() { return RichEdit && RichEdit->textCursor().hasSelection(); }
