/*
 * Builds message boxes by hand, without layouts, and runs them modally. CreateJubMessageDialog
 * measures the text in the form's font, derives margins and button sizes from that font, places
 * icon, label and buttons and notes which results Enter and Escape stand for. The JubMessageDlg
 * and JubShowMessage functions end in JubMessageDlgPos, which moves the form and passes it to
 * ExecuteMessageForm. Buttons with a result and Escape close through done, where a ticked check
 * box switches its setting off.
 */
#include "JubMessageDialog.h"

#include "JubGlobal.h"
#include "QoConfiguration.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cmath>
#include <vector>

namespace {

// Indexed by TMsgDlgBtn, so the rows have to keep the order of that enumeration. Help has mrNone
// because it does not close the box.
const TJubDialogButton Buttons[] = {
    {"&Yes", "Yes", mrYes},
    {"&No", "No", mrNo},
    {"&OK", "OK", mrOk},
    {"Cancel", "Cancel", mrCancel},
    {"&Abort", "Abort", mrAbort},
    {"&Retry", "Retry", mrRetry},
    {"&Ignore", "Ignore", mrIgnore},
    {"&All", "All", mrAll},
    {"N&o to All", "NoToAll", mrNoToAll},
    {"Y&es to All", "YesToAll", mrYesToAll},
    {"&Help", "Help", mrNone},
};

constexpr const char* SDontShowAgain = "Do not show this message again";

// Turns dialog units into pixels, rounding halves up: 50 units with a character width of 7 and a
// divisor of 4 give 87.5, so 88.
int Units(int count, int unit, int divisor) {
    return static_cast<int>(std::lround(static_cast<double>(count) * unit / divisor));
}

// The message font of this desktop.
QFont MessageFont() { return QApplication::font("QMessageBox"); }

QRect ScreenGeometry() {
    QScreen* screen = QApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The width a window frame needs to show the form's caption in full: the caption in the frame's
// bold font beside the window icon, the frame's three buttons and its margins (about five
// title-bar heights).
int CaptionWidth(const QWidget& form) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    QFontMetrics metrics(font);
    int bar = std::max(form.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &form), metrics.height());
    return metrics.horizontalAdvance(form.windowTitle()) + 5 * bar;
}

}  // namespace

const TJubDialogButton& DialogButtonOf(TMsgDlgBtn button) { return Buttons[button]; }

int (*ExecuteMessageForm)(TMessageForm& form) = [](TMessageForm& form) { return form.exec(); };
void (*TMessageForm::ShowHelp)(const std::string& helpFile, int helpContext) = nullptr;

void TMessageForm::OpenHelp(const std::string& helpFile, int helpContext) {
    if (ShowHelp) ShowHelp(helpFile, helpContext);
}

TMessageForm::TMessageForm(QWidget* parent) : QDialog(parent) {
    setFont(MessageFont());
    setWindowTitle(QString::fromStdString(ApplicationTitle()));
}

// A second call answers the existing box. The first one moves the buttons down by the box's height
// plus 4, puts the box where they were and makes the form taller by the same amount. It relies on
// the buttons standing in one row.
QCheckBox* TMessageForm::AddDontShowAgain() {
    if (FDontShowAgain) return FDontShowAgain;
    FDontShowAgain = new QCheckBox(SDontShowAgain, this);
    FDontShowAgain->setObjectName("DontShowAgain");
    // The box goes between the message and the buttons.
    int height = FDontShowAgain->sizeHint().height();
    int top = 0;
    for (QPushButton* button : findChildren<QPushButton*>()) {
        top = button->y();
        button->move(button->x(), button->y() + height + 4);
    }
    FDontShowAgain->setGeometry(Units(8, fontMetrics().averageCharWidth(), 4), top, FDontShowAgain->sizeHint().width(),
                                height);
    setFixedSize(std::max(width(), FDontShowAgain->geometry().right() + 8), this->height() + height + 4);
    FDontShowAgain->show();
    return FDontShowAgain;
}

bool TMessageForm::DontShowAgainChecked() const { return FDontShowAgain && FDontShowAgain->isChecked(); }

// The pointers are kept, not copies, so both objects have to live until the form is closed.
void TMessageForm::SetDontShowAgainSetting(TJubRegIniEntry* setting, TQoConfiguration* configuration) {
    AddDontShowAgain();
    FSetting = setting;
    FConfiguration = configuration;
}

// The setting goes off whatever the result, Cancel included, and with a configuration at hand it
// is saved before the dialog ends.
void TMessageForm::done(int result) {
    if (DontShowAgainChecked() && FSetting) {
        FSetting->SetAsBoolean(false);
        if (FConfiguration) FConfiguration->SaveModified();
    }
    QDialog::done(result);
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
    // Plain Escape is used up here even without a cancel result; passed on, QDialog would close
    // the box with a result that belongs to no answer button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (FCancelResult != mrNone) done(FCancelResult);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMessageForm::closeEvent(QCloseEvent* event) {
    setResult(mrCancel);
    QDialog::closeEvent(event);
}

std::unique_ptr<TMessageForm> CreateJubMessageDialog(const std::string& message, TMsgDlgType type,
                                                     TMsgDlgButtons buttons) {
    auto form = std::make_unique<TMessageForm>();
    QFontMetrics metrics(form->font());
    // The average width of 52 letters is the horizontal unit; the lower bound of 1 keeps the sizes
    // from falling to zero.
    int w = std::max(metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52, 1);
    int h = metrics.height();
    // With w = 7 and h = 16 the margins are 14 and 16, the spacings 18 and 20, and a button is 88
    // by 28 with 7 between neighbours.
    int horzMargin = Units(8, w, 4), vertMargin = Units(8, h, 8);
    int horzSpacing = Units(10, w, 4), vertSpacing = Units(10, h, 8);
    int buttonWidth = Units(50, w, 4), buttonHeight = Units(14, h, 8), buttonSpacing = Units(4, w, 4);

    QString text = QString::fromStdString(message);
    // Lines wrap at half the screen width; the height of 0 is no limit, as the result grows with
    // the text.
    QRect textRect =
        metrics.boundingRect(QRect(0, 0, ScreenGeometry().width() / 2, 0), Qt::TextWordWrap | Qt::TextExpandTabs, text);
    // In the order of TMsgDlgType. mtCustom has no entry, so the array is read only when hasIcon
    // holds.
    QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                      QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};
    bool hasIcon = type != mtCustom;
    int iconWidth = hasIcon ? 32 + horzSpacing : 0;
    int blockWidth = iconWidth + textRect.width();
    int blockHeight = hasIcon ? std::max(textRect.height(), 32) : textRect.height();

    std::vector<TMsgDlgBtn> shown;
    for (int b = mbYes; b <= mbHelp; ++b)
        if (buttons & MsgDlgButton(static_cast<TMsgDlgBtn>(b))) shown.push_back(static_cast<TMsgDlgBtn>(b));
    int count = static_cast<int>(shown.size());
    // Three buttons of 88 with gaps of 7 need 278 pixels; an empty set needs 0, not a negative
    // gap.
    int rowWidth = count * buttonWidth + std::max(count - 1, 0) * buttonSpacing;
    int clientWidth = std::max(2 * horzMargin + std::max(blockWidth, rowWidth), CaptionWidth(*form));
    int clientHeight = blockHeight + vertSpacing + buttonHeight + 2 * vertMargin;
    form->setFixedSize(clientWidth, clientHeight);

    if (hasIcon) {
        auto* image = new QLabel(form.get());
        image->setObjectName("Image");
        image->setPixmap(form->style()->standardIcon(icons[type]).pixmap(32, 32));
        image->setGeometry(horzMargin, vertMargin, 32, 32);
    }
    auto* label = new QLabel(text, form.get());
    label->setObjectName("Message");
    label->setWordWrap(true);
    // Message text that looks like HTML is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(horzMargin + iconWidth, vertMargin, textRect.width() + 1, textRect.height());

    auto has = [&](TMsgDlgBtn b) { return (buttons & MsgDlgButton(b)) != 0; };
    // Yes and No give Enter Yes and Escape No. Abort, Retry and Ignore give Enter Retry, while
    // Escape falls to the absent OK and so does nothing.
    TMsgDlgBtn defaultButton = has(mbOK) ? mbOK : has(mbYes) ? mbYes : mbRetry;
    TMsgDlgBtn cancelButton = has(mbCancel) ? mbCancel : has(mbNo) ? mbNo : mbOK;
    // A default or cancel button that is not shown gives Enter or Escape nothing to press.
    form->FDefaultResult = has(defaultButton) ? Buttons[defaultButton].Result : mrNone;
    form->FCancelResult = has(cancelButton) ? Buttons[cancelButton].Result : mrNone;
    int x = (clientWidth - rowWidth) / 2;
    int y = vertMargin + blockHeight + vertSpacing;
    TMessageForm* owner = form.get();
    for (TMsgDlgBtn b : shown) {
        auto* button = new QPushButton(Buttons[b].Caption, owner);
        button->setObjectName(Buttons[b].Name);
        button->setGeometry(x, y, buttonWidth, buttonHeight);
        // Otherwise a button that gets the focus would take over as the default one.
        button->setAutoDefault(false);
        if (b == defaultButton) button->setDefault(true);
        if (b == mbHelp)
            QObject::connect(button, &QPushButton::clicked, owner,
                             [owner] { TMessageForm::OpenHelp(owner->HelpFile, owner->HelpContext); });
        else QObject::connect(button, &QPushButton::clicked, owner, [owner, b] { owner->done(Buttons[b].Result); });
        x += buttonWidth + buttonSpacing;
    }
    QRect screen = ScreenGeometry();
    form->move(screen.left() + (screen.width() - clientWidth) / 2, screen.top() + (screen.height() - clientHeight) / 2);
    return form;
}

int JubMessageDlgPos(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext, int x,
                     int y) {
    std::unique_ptr<TMessageForm> form = CreateJubMessageDialog(message, type, buttons);
    form->HelpContext = helpContext;
    // A negative coordinate leaves that axis centred, so x and y can be set independently.
    if (x >= 0) form->move(x, form->y());
    if (y >= 0) form->move(form->x(), y);
    return ExecuteMessageForm(*form);
}

int JubMessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
    return JubMessageDlgPos(message, type, buttons, helpContext, -1, -1);
}

void JubShowMessagePos(const std::string& message, int x, int y) {
    JubMessageDlgPos(message, mtCustom, MsgDlgButton(mbOK), 0, x, y);
}

void JubShowMessage(const std::string& message) { JubShowMessagePos(message, -1, -1); }

// The parent owns the button; placing it is left to the caller.
QPushButton* JubNewHelpButton(QWidget* parent, int helpContext) {
    auto* help = new QPushButton(DialogButtonOf(mbHelp).Caption, parent);
    help->setObjectName("ButtonHelp");
    help->setAutoDefault(false);
    QObject::connect(help, &QPushButton::clicked, parent, [helpContext] { TMessageForm::OpenHelp("", helpContext); });
    return help;
}
