/*
 * Puts fixed explanatory texts into a plain text control in the place where a message would
 * appear. The constructor creates the control under the given parent and applies the configured
 * font; the Show...Text methods then replace its whole content. The control can be deleted by its
 * parent before this view goes, so the methods check the guarded pointer before using it.
 */
#include "MdoErrorMessageView.h"

#include "MdoViewsResourceString.h"

#include "JubGraphics.h"
#include "QoGlobal.h"

#include <QTextEdit>

namespace R = MdoViewsResourceString;

TMdoErrorMessageView::TMdoErrorMessageView(QObject* owner, const std::string& name, TMdoStatusPanel* statusPanel,
                                           QWidget* parent)
    : TMdoBaseMessageView(statusPanel), Owner(owner) {
    ViewName = name;
    RichEdit = new QTextEdit(parent);
    RichEdit->setObjectName(name.empty() ? QString("ErrorView") : QString::fromStdString(name));
    RichEdit->setFrameShape(QFrame::NoFrame);
    RichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit->setAcceptRichText(false);
    RichEdit->setFocusPolicy(Qt::ClickFocus);
    Configuration->LoadMessageFont(Font);
    SetFont(Font);
    // Has to follow SetFont, which sets the complete font and would undo the fixed-pitch family.
    if (Configuration->UIStateFixedFont->GetAsBoolean()) SetFixedPitch(true);
}

// The guarded pointer turns null when the parent has deleted the control first, and deleting null
// does nothing, so the control is never freed twice.
TMdoErrorMessageView::~TMdoErrorMessageView() { delete RichEdit.data(); }

QWidget* TMdoErrorMessageView::Control() const { return RichEdit.data(); }

void TMdoErrorMessageView::ShowNotAvailableText() {
    if (RichEdit)
        RichEdit->setPlainText(QStringLiteral("\n") + QString::fromUtf8(R::SNotAvailable) + QStringLiteral("\n\n") +
                               QString::fromUtf8(R::SNotInSync));
}

void TMdoErrorMessageView::ShowSkippedText() {
    if (RichEdit) RichEdit->setPlainText(QStringLiteral("\n") + QString::fromUtf8(R::SPreviewSkipped));
}

void TMdoErrorMessageView::ShowWaitingText() {
    if (RichEdit) RichEdit->setPlainText(QStringLiteral("\n") + QString::fromUtf8(R::SWaitingToBeSent));
}

void TMdoErrorMessageView::SetVisible(bool visible) {
    Visible = visible;
    if (RichEdit) RichEdit->setVisible(visible);
}

void TMdoErrorMessageView::SetFixedPitch(bool fixed) {
    if (!RichEdit) return;
    QFont font = RichEdit->font();
    // Replaces the family only, so the size and style of the current font stay. The Font field is
    // not changed and still holds what SetFont was given.
    font.setFamilies({ViewFontFamily(fixed)});
    RichEdit->setFont(font);
}

void TMdoErrorMessageView::SetFont(const TQoMessageFont& font) {
    Font = font;
    if (RichEdit) RichEdit->setFont(MessageFontToQFont(font));
}

void TMdoErrorMessageView::Clear() {
    if (RichEdit) RichEdit->clear();
    // The status text belongs to the content, so it is reset along with it; a view without a
    // status panel skips this.
    if (StatusPanel) StatusPanel->SetText(kMdoEmptyStatusText);
}

void TMdoErrorMessageView::CopyToClipboard() {
    if (RichEdit) RichEdit->copy();
}

bool TMdoErrorMessageView::CanCopy() { return RichEdit && RichEdit->textCursor().hasSelection(); }
