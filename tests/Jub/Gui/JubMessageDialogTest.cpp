/*
 * Runs message dialogs without a person at the screen. The fixture replaces the global
 * ExecuteMessageForm with AnswerForm, which shows the form, lets the test's Answer callback press
 * keys or buttons, and returns the form's result. A test therefore sets Answer before it runs a
 * dialog, and TearDown puts the former function back. Layout is checked on forms that are built
 * but not run. The last test covers questions from worker threads, which a notifier brings to the
 * GUI thread.
 */
#include "GuiTestSupport.h"
#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "JubQtNotifier.h"
#include "QoConfiguration.h"
#include "WinRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace GuiTestSupport;

namespace {

// Runs the dialog the way a user would answer it.
std::function<void(TMessageForm&)> Answer;
// Stands in for the modal run. The result starts at -1, so a form that nothing has closed reports
// -1, as the Abort, Retry, Ignore case expects after Escape. Events are processed before Answer so
// that the form is up, and again after it so that whatever the answer queued is done before the
// result is read.
int AnswerForm(TMessageForm& form) {
    form.setResult(-1);
    form.show();
    ProcessEvents();
    Answer(form);
    ProcessEvents();
    return form.result();
}

class MessageDialogTest : public testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("Test Organizer");
        // The hook is global, so the old value is kept for TearDown; otherwise later tests would
        // run their dialogs through AnswerForm.
        Previous = ExecuteMessageForm;
        ExecuteMessageForm = AnswerForm;
    }
    void TearDown() override { ExecuteMessageForm = Previous; }
    // Gives the captions from left to right. The pairs sort by x first, so the order in which
    // findChildren returns the buttons does not matter.
    static std::vector<std::string> Captions(TMessageForm& form) {
        std::vector<std::pair<int, std::string>> buttons;
        for (QPushButton* b : form.findChildren<QPushButton*>()) buttons.push_back({b->x(), b->text().toStdString()});
        std::sort(buttons.begin(), buttons.end());
        std::vector<std::string> result;
        for (auto& [x, text] : buttons) result.push_back(text);
        return result;
    }
    int (*Previous)(TMessageForm&) = nullptr;
};

}  // namespace

TEST_F(MessageDialogTest, ButtonsDefaultsAndEscape) {
    struct Case {
        TMsgDlgButtons Buttons;
        std::vector<std::string> Captions;
        int Enter;   // result of Enter
        int Escape;  // result of Escape (-1: nothing happens)
    };
    // Escape gives Cancel where there is one, No for a plain Yes and No, and OK in the last case,
    // which has neither. The button order does not follow the order in which the flags are
    // combined: the last case names mbYesToAll first but shows it last.
    const Case cases[] = {
        {mbYesNo, {"&Yes", "&No"}, mrYes, mrNo},
        {mbOKCancel, {"&OK", "Cancel"}, mrOk, mrCancel},
        {mbYesNoCancel | MsgDlgButton(mbHelp), {"&Yes", "&No", "Cancel", "&Help"}, mrYes, mrCancel},
        {mbAbortRetryIgnore, {"&Abort", "&Retry", "&Ignore"}, mrRetry, -1},
        {MsgDlgButton(mbYesToAll) | MsgDlgButton(mbAll) | MsgDlgButton(mbNoToAll) | MsgDlgButton(mbOK),
         {"&OK", "&All", "N&o to All", "Y&es to All"},
         mrOk,
         mrOk},
    };
    for (const Case& c : cases) {
        auto form = CreateJubMessageDialog("Delete the messages?", mtConfirmation, c.Buttons);
        EXPECT_EQ(Captions(*form), c.Captions);
        Answer = [](TMessageForm& f) { KeyPress(f, Qt::Key_Return); };
        EXPECT_EQ(JubMessageDlg("Delete the messages?", mtConfirmation, c.Buttons, 0), c.Enter);
        Answer = [](TMessageForm& f) { KeyPress(f, Qt::Key_Escape); };
        EXPECT_EQ(JubMessageDlg("Delete the messages?", mtConfirmation, c.Buttons, 0), c.Escape);
    }
}

TEST_F(MessageDialogTest, MouseClicksAnswerTheirResult) {
    const std::pair<const char*, int> clicks[] = {{"Yes", mrYes}, {"No", mrNo}, {"Cancel", mrCancel}};
    for (auto [name, result] : clicks) {
        // The init capture copies the pointer, because a structured binding cannot be captured
        // directly before C++20. A failed ASSERT_NE leaves only this lambda; the form then stays
        // unanswered and the result check below fails as well.
        Answer = [name = name](TMessageForm& form) {
            QPushButton* button = form.findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            MouseClick(*button, button->rect().center());
        };
        EXPECT_EQ(JubMessageDlg("Rebuild the catalog?", mtWarning, mbYesNoCancel, 0), result) << name;
    }
    // Help shows the help topic and keeps the dialog open.
    static int shownContext = 0;
    // The handler captures nothing, but it can write shownContext because that variable is static.
    // ShowHelp is shared by the whole class, so it is reset after the run. The 42 given to
    // JubMessageDlg is the context that must arrive here.
    TMessageForm::ShowHelp = [](const std::string&, int context) { shownContext = context; };
    Answer = [&](TMessageForm& form) {
        form.findChild<QPushButton*>("Help")->click();
        EXPECT_TRUE(form.isVisible());
        form.findChild<QPushButton*>("OK")->click();
    };
    EXPECT_EQ(JubMessageDlg("Text", mtInformation, MsgDlgButton(mbOK) | MsgDlgButton(mbHelp), 42), mrOk);
    TMessageForm::ShowHelp = nullptr;
    EXPECT_EQ(shownContext, 42);
}

TEST_F(MessageDialogTest, CaptionIconAndWrapping) {
    for (TMsgDlgType type : {mtWarning, mtError, mtInformation, mtConfirmation, mtCustom}) {
        auto form = CreateJubMessageDialog("Short", type, MsgDlgButton(mbOK));
        EXPECT_EQ(form->windowTitle().toStdString(), "Test Organizer");
        EXPECT_EQ(form->findChild<QLabel*>("Image") != nullptr, type != mtCustom);
    }
    std::string longText;
    // Makes 1000 characters, too many for one line in half the screen, so the label has to wrap:
    // its width stays within that half, give or take a pixel, and its height grows past three
    // lines.
    for (int i = 0; i < 200; ++i) longText += "word ";
    auto form = CreateJubMessageDialog(longText, mtInformation, MsgDlgButton(mbOK));
    QLabel* message = form->findChild<QLabel*>("Message");
    int half = QApplication::primaryScreen()->availableGeometry().width() / 2;
    EXPECT_LE(message->width(), half + 1);
    EXPECT_GT(message->height(), 3 * form->fontMetrics().height());
    Screenshot(*form, "MessageDialogLong");
}

TEST_F(MessageDialogTest, AShortMessageLeavesRoomForTheWholeCaption) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The window system draws the title bar, so the width of its text is estimated with the bold
    // application font.
    int caption = QFontMetrics(bold).horizontalAdvance("Test Organizer");
    for (TMsgDlgType type : {mtInformation, mtCustom}) {
        auto form = CreateJubMessageDialog("Done.", type, MsgDlgButton(mbOK));
        // Beside the caption the frame shows its icon and three buttons.
        EXPECT_GE(form->width(), caption + 3 * QFontMetrics(bold).height()) << "the caption is cut";
        // The message and its button stay centred in it.
        QPushButton* ok = form->findChild<QPushButton*>("OK");
        // One pixel of tolerance covers the integer halving of an odd width.
        EXPECT_NEAR(ok->geometry().center().x(), form->width() / 2, 1);
    }
}

TEST_F(MessageDialogTest, DontShowAgainBoxIsReported) {
    auto form = CreateJubMessageDialog("Note: all shortcuts go too.", mtInformation, mbOKCancel);
    // The form is already laid out at this point, so adding the box must leave the buttons below
    // it.
    QCheckBox* box = form->AddDontShowAgain();
    EXPECT_EQ(box->text().toStdString(), "Do not show this message again");
    EXPECT_FALSE(form->DontShowAgainChecked());
    // The box sits between the message and the buttons.
    EXPECT_LT(box->geometry().bottom(), form->findChild<QPushButton*>("OK")->y());
    Answer = [box](TMessageForm& f) {
        MouseClick(*box, box->rect().center());
        f.findChild<QPushButton*>("OK")->click();
    };
    // Calls the hook directly instead of JubMessageDlg, so the form is still there afterwards to
    // be asked about its tick.
    EXPECT_EQ(ExecuteMessageForm(*form), mrOk);
    EXPECT_TRUE(form->DontShowAgainChecked());
}

TEST_F(MessageDialogTest, DontShowAgainSwitchesItsSettingOff) {
    JubGlobalInitialize();
    Win::TWinRegistry machine, user;
    TQoConfiguration config(machine, user);
    ASSERT_TRUE(config.ConfirmShortcutsAlso->GetAsBoolean());
    // The round without a tick must come first: the ticked round switches the setting off in the
    // same registry. The read below defaults to true, so a value that was not written counts as
    // still on.
    for (bool tick : {false, true}) {
        auto form = CreateJubMessageDialog("Note: all shortcuts go too.", mtInformation, mbOKCancel);
        form->SetDontShowAgainSetting(config.ConfirmShortcutsAlso, &config);
        Answer = [tick](TMessageForm& f) {
            if (tick) f.findChild<QCheckBox*>("DontShowAgain")->setChecked(true);
            // Leaves through Cancel on purpose: the tick counts even when the dialog is not
            // accepted.
            KeyPress(f, Qt::Key_Escape);
        };
        EXPECT_EQ(ExecuteMessageForm(*form), mrCancel);
        // Written at once: a fresh look at the registry sees it.
        EXPECT_EQ(user.ReadBoolean(std::string(TQoConfiguration::BasePath) + "\\Confirm", "ShortcutsAlso", true),
                  !tick);
    }
}

TEST_F(MessageDialogTest, WorkerThreadQuestionsAreShownOnTheGuiThread) {
    TJubQtNotifier notifier;
    std::thread::id shownOn;
    Answer = [&](TMessageForm& form) {
        shownOn = std::this_thread::get_id();
        EXPECT_EQ(form.windowTitle().toStdString(), "Worker");
        form.findChild<QPushButton*>("No")->click();
    };
    // Written by the worker and polled by this thread, hence atomic. 0 marks a question still
    // open, and the expected answer differs from it.
    std::atomic<int> answer{0};
    // The worker stays inside MessageBox until the GUI thread has shown the form and answered it.
    // Events must therefore be processed until an answer is there, and only then may the worker be
    // joined; joining first would leave no thread to show the form.
    std::thread worker([&] { answer = Win::MessageBox("Go on?", "Worker", Win::MB_YESNO | Win::MB_ICONQUESTION); });
    while (answer == 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, Win::IDNO);
    EXPECT_EQ(shownOn, std::this_thread::get_id());

    // While the GUI thread waits for a worker, the worker's question gets its default answer.
    Answer = [](TMessageForm&) { ADD_FAILURE() << "no box while the GUI waits"; };
    answer = 0;
    // MB_DEFBUTTON2 makes the second button, Cancel, the default, so IDCANCEL is the answer
    // expected without a box.
    std::thread asker([&] { answer = Win::MessageBox("Retry?", "", Win::MB_RETRYCANCEL | Win::MB_DEFBUTTON2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // usually asking by now; either way no box
    {
        // Marks the GUI thread as waiting for the length of this block, so the join must stay
        // inside it. Without the mark the worker would wait for a box that this blocked thread
        // cannot show.
        TJubGuiWait wait(notifier);
        asker.join();
    }
    EXPECT_EQ(answer, Win::IDCANCEL);
    // A box left in the event queue would appear now and reach the failing Answer.
    ProcessEvents();
}
