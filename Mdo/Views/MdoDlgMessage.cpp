/*
 * Shows one attached message in a modal dialog. InstallMdoMessageDialog registers a callback that
 * fills in the form's pointers and runs it. The constructor builds the widgets and, through
 * FormCreate, the view controller that draws into them; the show event then passes the message to
 * that controller. Closing goes through done, which saves the placement and drops the controller
 * before the dialog ends.
 */
#include "MdoDlgMessage.h"

#include "MdoViewsResourceString.h"

#include "JubFormState.h"
#include "QoGlobal.h"

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The one panel of the status bar.
class TStatusBarPanel : public TMdoStatusPanel {
public:
    explicit TStatusBarPanel(QStatusBar& bar) : FLabel(new QLabel(&bar)) { bar.addWidget(FLabel, 1); }
    // The cast matters where char is signed: without it the first byte of a non-ASCII UTF-8
    // character would be negative, count as below 32 and be cut off. "\x01Ready" shows as "Ready";
    // a later control character stays.
    void SetText(const std::string& text) override {
        // A leading code below 32 is not shown.
        std::string shown = !text.empty() && static_cast<unsigned char>(text[0]) < 32 ? text.substr(1) : text;
        FLabel->setText(QString::fromStdString(shown));
    }

private:
    QLabel* FLabel;
};

int ExecDialog(TMdoFormMessage& form) { return form.exec(); }

}  // namespace

int (*ExecuteMessageDialog)(TMdoFormMessage& form) = ExecDialog;

TMdoFormMessage::TMdoFormMessage(QWidget* parent) : QDialog(parent) {
    setObjectName("MdoFormMessage");
    setWindowTitle(QString::fromStdString(MdoViewsResourceString::SAttachedMessage));
    resize(783, 542);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Panel = new QFrame(this);
    Panel->setObjectName("Panel");
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A child widget does not paint its Window colour unless it fills its background, so the
    // palette change below depends on this.
    Panel->setAutoFillBackground(true);
    QPalette palette = Panel->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    Panel->setPalette(palette);
    column->addWidget(Panel, 1);
    ButtonAttach = new QToolButton(Panel);
    ButtonAttach->setObjectName("ButtonAttach");
    ButtonAttach->setAutoRaise(true);
    ButtonAttach->setFixedSize(31, 31);
    ButtonAttach->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    column->addWidget(StatusBar);
    FStatusPanel = std::make_unique<TStatusBarPanel>(*StatusBar);
    // Comes last because the controller is given the panel, the button and the status panel, which
    // must exist by then.
    FormCreate();
}

// The controller goes while the widgets and the status panel it was given still exist. After
// FormClose it is null already and this does nothing.
TMdoFormMessage::~TMdoFormMessage() { FController.reset(); }

void TMdoFormMessage::FormCreate() {
    TJubPlacedForm placed(*this);
    Configuration->RestoreFormPlacement(placed, {ppPosition, ppSize});
    FController = std::make_unique<TMdoMessageView>(this, 1, FStatusPanel.get(), ButtonAttach, Panel);
}

void TMdoFormMessage::FormShow() {
    if (Message) setWindowTitle(QString::fromStdString(Message->Subject));
    if (FController) FController->ShowMessage(Driver, Message, Context);
}

void TMdoFormMessage::FormClose() {
    TJubPlacedForm placed(*this);
    Configuration->SaveFormPlacement(placed);
    FController.reset();
}

void TMdoFormMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TMdoFormMessage::done(int result) {
    // Accepting, rejecting and closing the window all arrive here, so the placement is saved while
    // the form still has it.
    FormClose();
    QDialog::done(result);
}

void InstallMdoMessageDialog() {
    SetMdoShowMessageProc([](TMdoDriver& driver, TMdoMessage& message, uint8_t) {
        // The form keeps only pointers to the context, driver and message. They stay valid because
        // the call below returns after the dialog has closed, and they are set before it because
        // the show event reads them.
        TMdoMessageViewContext context;
        TMdoFormMessage form;
        form.Context = &context;
        form.Driver = &driver;
        form.Message = &message;
        ExecuteMessageDialog(form);
    });
}
