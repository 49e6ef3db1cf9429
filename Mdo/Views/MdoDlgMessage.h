#pragma once
// The attached-message dialog "Attached Message": one message in a message view controller of its
// own, with an attachment button and a status bar.

#include "MdoMessageView.h"

#include <QDialog>

#include <memory>

class QFrame;
class QStatusBar;
class QToolButton;

class TMdoFormMessage : public QDialog {
    Q_OBJECT
public:
    explicit TMdoFormMessage(QWidget* parent = nullptr);
    ~TMdoFormMessage() override;

    QFrame* Panel;
    QToolButton* ButtonAttach;
    QStatusBar* StatusBar;

    // Set by the caller before the form is shown; not owned.
    TMdoMessageViewContext* Context = nullptr;
    TMdoDriver* Driver = nullptr;
    TMdoMessage* Message = nullptr;
    TMdoMessageView* Controller() const { return FController.get(); }

    void FormCreate();
    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::unique_ptr<TMdoStatusPanel> FStatusPanel;
    std::unique_ptr<TMdoMessageView> FController;
};

// Shows a form modally (tests replace it to look at the form in the user's place).
extern int (*ExecuteMessageDialog)(TMdoFormMessage& form);

// Makes the driver model's default message opening show messages in this dialog.
void InstallMdoMessageDialog();
