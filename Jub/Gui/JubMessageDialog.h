#pragma once
// The library's modal message box: an icon, a word-wrapped message and a row of buttons with the
// library's own captions, captioned with the application title.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QPushButton;
class TJubRegIniEntry;
class TQoConfiguration;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, in the order in which they appear.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = uint32_t;
inline constexpr TMsgDlgButtons MsgDlgButton(TMsgDlgBtn button) { return 1u << button; }
inline constexpr TMsgDlgButtons mbYesNo = MsgDlgButton(mbYes) | MsgDlgButton(mbNo);
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | MsgDlgButton(mbCancel);
inline constexpr TMsgDlgButtons mbOKCancel = MsgDlgButton(mbOK) | MsgDlgButton(mbCancel);
inline constexpr TMsgDlgButtons mbAbortRetryIgnore =
    MsgDlgButton(mbAbort) | MsgDlgButton(mbRetry) | MsgDlgButton(mbIgnore);

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 8;
inline constexpr int mrNoToAll = 9;
inline constexpr int mrYesToAll = 10;

// Caption, object name and result of a button.
struct TJubDialogButton {
    const char* Caption;
    const char* Name;
    int Result;
};
const TJubDialogButton& DialogButtonOf(TMsgDlgBtn button);

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* parent = nullptr);

    int HelpContext = 0;
    std::string HelpFile;
    // Shows the help topic of a help context; the program sets it.
    static void (*ShowHelp)(const std::string& helpFile, int helpContext);
    // The help topic through ShowHelp; nothing while the program has set none.
    static void OpenHelp(const std::string& helpFile, int helpContext);

    // A "Do not show this message again" box below the message; Checked tells whether it was ticked.
    QCheckBox* AddDontShowAgain();
    bool DontShowAgainChecked() const;
    // With the box ticked, closing switches this Confirm setting off and saves the modified settings.
    void SetDontShowAgainSetting(TJubRegIniEntry* setting, TQoConfiguration* configuration);
    void done(int result) override;
    // Results of the buttons that Enter and Escape press; mrNone when there is none.
    int DefaultResult() const { return FDefaultResult; }
    int CancelResult() const { return FCancelResult; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend std::unique_ptr<TMessageForm> CreateJubMessageDialog(const std::string&, TMsgDlgType, TMsgDlgButtons);
    QCheckBox* FDontShowAgain = nullptr;
    TJubRegIniEntry* FSetting = nullptr;
    TQoConfiguration* FConfiguration = nullptr;
    int FDefaultResult = mrNone;
    int FCancelResult = mrNone;
};

std::unique_ptr<TMessageForm> CreateJubMessageDialog(const std::string& message, TMsgDlgType type,
                                                     TMsgDlgButtons buttons);
int JubMessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
// Moved to x and y when they are not negative.
int JubMessageDlgPos(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext, int x,
                     int y);
void JubShowMessage(const std::string& message);
void JubShowMessagePos(const std::string& message, int x, int y);
// A "&Help" button of a dialog that opens the help topic of the context.
QPushButton* JubNewHelpButton(QWidget* parent, int helpContext);

// Shows a dialog modally and answers its result (tests replace this to answer in their place).
extern int (*ExecuteMessageForm)(TMessageForm& form);
