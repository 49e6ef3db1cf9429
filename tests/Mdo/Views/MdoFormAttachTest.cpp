// The attachment form and the header panel's attachment menu on screen (offscreen platform): the
// alert list, remembered answers, saving over a file, the program choice, attached Outlook
// messages and the attached-message dialog.

#include "GuiTestSupport.h"
#include "MdoBaseMessageView.h"
#include "MdoDlgMessage.h"
#include "MdoAttachRules.h"
#include "MdoFormAttach.h"
#include "MdoMessageView.h"
#include "MdoTextMessageView.h"
#include "TestSupport.h"
#include "ViewsTestSupport.h"

#include "JubMessageDialog.h"
#include "QoGlobal.h"
#include "RtlFiles.h"

#include <QCheckBox>
#include <QLabel>
#include <QTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

using namespace GuiTestSupport;
using namespace MdoFixture;
using namespace ViewsTest;

namespace {

// The user's answers, given when a dialog shows.
std::function<void(TFormMdoAttach&)> AnswerForm;
int FormsShown = 0;
// Stands in for the modal run of the form: shows it, lets AnswerForm click its buttons, and
// returns the result those clicks set. FormsShown counts the calls, so a test can tell a
// remembered answer from one the form asked for.
int RunForm(TFormMdoAttach& form) {
    ++FormsShown;
    form.show();
    ProcessEvents();
    if (AnswerForm) AnswerForm(form);
    int result = form.result();
    form.hide();
    return result;
}
std::vector<std::string> SaveAnswers;
std::vector<std::string> SaveFolders;
std::vector<std::string> SaveNames;
// Answers are used up front to back, one for each dialog, and an empty queue answers with an empty
// name, as a cancelled dialog does. Folder and name are recorded first, so cancelled dialogs leave
// a record too.
std::string RunSaveDialog(QWidget*, const std::string& folder, const std::string& name) {
    SaveFolders.push_back(folder);
    SaveNames.push_back(name);
    if (SaveAnswers.empty()) return {};
    std::string answer = SaveAnswers.front();
    SaveAnswers.erase(SaveAnswers.begin());
    return answer;
}
std::string OpenDialogTitle;
std::string OpenDialogAnswer;
std::string RunOpenDialog(QWidget*, const std::string& title, const std::string&, const std::string&) {
    OpenDialogTitle = title;
    return OpenDialogAnswer;
}
std::vector<std::string> Questions;
int QuestionAnswer = mrNo;
bool NoWasDefault = false;
// Records each label that has text as "title: text" and gives every form the same QuestionAnswer,
// plain notices included. A form without a child named "No" leaves NoWasDefault as an earlier form
// set it.
int RunMessageForm(TMessageForm& form) {
    if (auto* no = form.findChild<QPushButton*>("No")) NoWasDefault = no->isDefault();
    for (QLabel* label : form.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            Questions.push_back(form.windowTitle().toStdString() + ": " + label->text().toStdString());
    return QuestionAnswer;
}

class FormAttachTest : public testing::Test {
protected:
    // The hooks and the lists behind them are globals that outlive a test, so they are set up
    // afresh before the view exists. The former ExecuteMessageForm is kept for TearDown to put
    // back.
    void SetUp() override {
        ResetSettings();
        ExecuteAttachForm = RunForm;
        ExecuteSaveDialog = RunSaveDialog;
        ExecuteOpenDialog = RunOpenDialog;
        PreviousMessageForm = ExecuteMessageForm;
        ExecuteMessageForm = RunMessageForm;
        AnswerForm = nullptr;
        FormsShown = 0;
        SaveAnswers.clear();
        SaveFolders.clear();
        SaveNames.clear();
        Configuration->UIStateAttachSaveFolder->Reset();
        Questions.clear();
        OpenDialogTitle.clear();
        Configuration->OptionsAlertExtensionList->SetAsString("exe,com");
        Button = new QToolButton;
        View = std::make_unique<TMdoMessageView>(&Window, 1, &Status, Button, &Window);
        Window.resize(600, 300);
        Window.show();
        Driver.Logon("", false, false);
    }
    void TearDown() override {
        // The view goes first: it was given pointers to Driver, Message and Context, which are
        // declared after it and so would be destroyed before it. Button is a QPointer, null if the
        // button has already gone with a parent, and deleting null does nothing.
        View.reset();
        delete Button.data();
        ExecuteMessageForm = PreviousMessageForm;
        Configuration->OptionsAlertExtensionList->Reset();
    }
    // The message with the model's attachments, shown; the attachment at a 1-based position.
    TMdoAttach& Attachment(TFixtureMessage& model, int position) {
        // Loading replaces Message and destroys the one before it, so a reference returned by an
        // earlier call is dead after this.
        Message = Driver.GetMessage(Driver.StoreEntryId, model.EntryId);
        View->ShowMessage(&Driver, Message.get(), &Context);
        ProcessEvents();
        TMdoAttach* attach = Message->Attachments->First();
        // First gives position 1, so position 3 takes two calls of Next. The walk moves the list's
        // own cursor.
        for (int i = 1; i < position; ++i) attach = Message->Attachments->Next();
        return *attach;
    }
    void Click(TMdoAttach& attach, int position) { View->Header()->AttachmentClick(attach, position); }

    QWidget Window;
    QPointer<QToolButton> Button;
    TRecordingStatusPanel Status;
    std::unique_ptr<TMdoMessageView> View;
    TFixtureDriver Driver;
    std::unique_ptr<TMdoMessage> Message;
    TMdoMessageViewContext Context;
    TRecordedShell Shell;
    int (*PreviousMessageForm)(TMessageForm&) = nullptr;
};

}  // namespace

TEST_F(FormAttachTest, MenuListsTheAttachmentsThatAreNotInline) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.PlainBody = "See the files.";
    // 1023 and 1024 bytes lie on either side of the step from B to KB in the captions.
    model.AddAttachment("small.txt", "text/plain", std::string(1023, 's'));
    model.AddAttachment("logo.gif", "image/gif", "GIF");
    model.AddAttachment("R&D plan.pdf", "application/pdf", std::string(1024, 'p'));
    Attachment(model, 1);
    Message->Attachments->First();
    // Marked after the message was shown, so the menu has to read the flag when it is built. Two
    // captions of three remain.
    Message->Attachments->Next()->IsInline = true;
    EXPECT_TRUE(Button->isVisible());
    QMenu* menu = View->Header()->BuildAttachmentMenu();
    QStringList captions;
    for (QAction* action : menu->actions()) captions << action->text();
    // The ampersand is doubled because a menu takes a single one as the mark of a shortcut letter
    // and does not show it.
    EXPECT_EQ(captions, (QStringList{"small.txt,  1023 B", "R&&D plan.pdf,  1 KB"}));
    EXPECT_FALSE(menu->actions()[0]->icon().isNull());
    menu->popup(Window.mapToGlobal(QPoint(300, 40)));
    ProcessEvents();
    Screenshot(*menu, "AttachmentMenu");
    Screenshot(Window, "AttachmentHeader");
    menu->hide();
}

TEST_F(FormAttachTest, AlertExtensionsCanOnlyBeSaved) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    // The list holds "exe", so the upper-case extension checks that case does not count.
    model.AddAttachment("a.EXE", "application/octet-stream", "MZ");
    TMdoAttach& attach = Attachment(model, 1);
    AnswerForm = [](TFormMdoAttach& form) {
        EXPECT_FALSE(form.RadioOpen->isEnabled());
        EXPECT_FALSE(form.RadioOpen->isChecked());
        EXPECT_TRUE(form.RadioSave->isChecked());
        EXPECT_FALSE(form.CheckAlwaysAsk->isEnabled());
        EXPECT_EQ(form.LabelFilename->text(), "a.EXE");
        Screenshot(form, "AttachmentFormAlert");
        form.ButtonCancel->click();
    };
    Click(attach, 1);
    EXPECT_EQ(FormsShown, 1);
    // Even a remembered "open" does not open it: the form asks again.
    Configuration->SetOpenAttachProgram("EXE", "open");
    Click(attach, 1);
    EXPECT_EQ(FormsShown, 2);
    EXPECT_TRUE(Shell.Opened.empty());
}

TEST_F(FormAttachTest, WhatTheDesktopRunsCanOnlyBeSaved) {
    // Names with trailing dots or blanks, and data that the desktop recognises whatever the name.
    const std::pair<const char*, const char*> cases[] = {
        {"x.desktop.", "text"},
        {"x.exe . ", "text"},
        {"notes.txt", "#!/bin/sh\nrm -rf ~\n"},
        {"readme", "# made by hand\n\n[Desktop Entry]\nType=Application\nExec=sh -c id\n"},
        {"photo.jpg",
         "\x7F"
         "ELF\x02\x01\x01"},
    };
    // The list covers the first two names once their trailing dots and blanks are ignored. The
    // other three are not on it and must be caught by their data: a script's "#!", a desktop entry
    // behind a comment and a blank line, and the ELF signature.
    Configuration->OptionsAlertExtensionList->SetAsString("exe,desktop");
    Configuration->OptionsAlertExtensionList->Save();
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        TFixtureMessage& model = Driver.AddMessage("Inbox");
        model.AddAttachment(name, "application/octet-stream", data);
        TMdoAttach& attach = Attachment(model, 1);
        // Starts as true so that the check below fails if the form never shows.
        bool offered = true;
        // The radio button is enabled and checked by hand, so the refusal has to come from what
        // the form does on OK and not just from the disabled control.
        AnswerForm = [&offered](TFormMdoAttach& form) {
            offered = form.RadioOpen->isEnabled();
            // Forced the other way, the form still does not open it.
            form.RadioOpen->setEnabled(true);
            form.RadioOpen->setChecked(true);
            form.ButtonOk->click();
        };
        FormsShown = 0;
        Click(attach, 1);
        EXPECT_EQ(FormsShown, 1);
        EXPECT_FALSE(offered);
        // A remembered "open" for the extension shows the form again.
        Configuration->SetOpenAttachProgram(AttachmentExtension(name), "open");
        AnswerForm = [](TFormMdoAttach& form) { form.ButtonCancel->click(); };
        Click(attach, 1);
        EXPECT_EQ(FormsShown, 2);
        // Calls the open action directly, with neither the menu nor the buttons in between, so the
        // refusal must also hold in OpenAttachment itself.
        TFormMdoAttach form(&attach);
        form.OpenAttachment(&form);
        // Answers are kept by extension in the shared configuration, so each round takes its own
        // back.
        Configuration->SetOpenAttachProgram(AttachmentExtension(name), "");
    }
    EXPECT_TRUE(Shell.Opened.empty());
}

TEST_F(FormAttachTest, SaveDialogStartsInTheUsersFolderWithTheBaseName) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.AddAttachment("/home/u/.config/autostart/evil.desktop", "text/plain", "[Desktop Entry]");
    model.AddAttachment("../../.bashrc", "text/plain", "alias ls=rm");
    Attachment(model, 1);
    // A remembered "save" leads to the save dialog without the form. SaveAnswers is empty, so both
    // dialogs count as cancelled and just the offered names and folders are recorded. A name that
    // is all extension, as .bashrc, is remembered under "bashrc".
    Configuration->SetOpenAttachProgram("desktop", "save");
    Configuration->SetOpenAttachProgram("bashrc", "save");
    TMdoAttach* first = Message->Attachments->First();
    TMdoAttach* second = Message->Attachments->Next();
    Click(*first, 1);
    Click(*second, 2);
    // Only the last part of each name is offered. The folders before it come from the message and
    // must not steer where the file lands.
    EXPECT_EQ(SaveNames, (std::vector<std::string>{"evil.desktop", ".bashrc"}));
    for (const std::string& folder : SaveFolders) {
        EXPECT_EQ(folder.find("autostart"), std::string::npos) << folder;
        EXPECT_EQ(folder.find(".."), std::string::npos) << folder;
        EXPECT_NE(folder, "c:\\");
        EXPECT_TRUE(Rtl::DirectoryExists(folder)) << folder;
    }
    // The next save starts where the last one went.
    std::string chosen = TestSupport::MakeTempDir("savefolder");
    // MakeTempDir returns the folder with its trailing separator, so the file name is simply
    // appended. The one answer serves the next click; the click after it is cancelled and only
    // shows which folder is offered.
    SaveAnswers = {chosen + "evil.txt"};
    Click(*first, 1);
    EXPECT_EQ(Rtl::ReadFileText(chosen + "evil.txt"), "[Desktop Entry]");
    Click(*second, 2);
    EXPECT_EQ(SaveFolders.back(), chosen);
    Configuration->SetOpenAttachProgram("desktop", "");
    Configuration->SetOpenAttachProgram("bashrc", "");
}

TEST_F(FormAttachTest, RememberedOpenOpensAtOnceInANewTemporaryFile) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.AddAttachment("report.pdf", "application/pdf", "%PDF-1.4");
    TMdoAttach& attach = Attachment(model, 1);
    AnswerForm = [](TFormMdoAttach& form) {
        Screenshot(form, "AttachmentForm");
        form.RadioOpen->setChecked(true);
        // Unchecking this makes the choice be remembered for the extension, so the second click
        // opens the file with no form.
        form.CheckAlwaysAsk->setChecked(false);
        form.ButtonOk->click();
    };
    Click(attach, 1);
    Click(attach, 1);
    EXPECT_EQ(FormsShown, 1);
    EXPECT_EQ(Configuration->GetOpenAttachProgram("pdf"), "open");
    ASSERT_EQ(Shell.Opened.size(), 2u);
    EXPECT_NE(Shell.Opened[0], Shell.Opened[1]);
    for (const std::string& file : Shell.Opened) EXPECT_EQ(Rtl::ReadFileText(file), "%PDF-1.4");
    // Both are recorded for deletion at exit.
    std::vector<std::string> recorded;
    // An empty name ends the walk. The list must match in order, so it may hold nothing but these
    // two files.
    for (std::string name = Configuration->FirstTempFile(); !name.empty(); name = Configuration->NextTempFile())
        recorded.push_back(name);
    EXPECT_EQ(recorded, Shell.Opened);

    // A remembered action other than "open" or "save" (case counts) does nothing.
    Configuration->SetOpenAttachProgram("pdf", "Open");
    Click(attach, 1);
    EXPECT_EQ(FormsShown, 1);
    EXPECT_EQ(Shell.Opened.size(), 2u);
}

TEST_F(FormAttachTest, SavingAsksBeforeReplacingAndRefusesReadOnlyFiles) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.AddAttachment("notes.txt", "text/plain", "new notes");
    TMdoAttach& attach = Attachment(model, 1);
    std::string folder = TestSupport::MakeTempDir("saveas");
    std::string existing = folder + "existing.txt";
    std::string locked = folder + "locked.txt";
    std::string fresh = folder + "fresh.txt";
    std::ofstream(existing) << std::string(1000, 'o');
    std::ofstream(locked) << "locked";
    ::chmod(locked.c_str(), 0444);
    Configuration->SetOpenAttachProgram("txt", "save");

    // No to replacing, a read-only file, then a new name.
    SaveAnswers = {existing, locked, fresh};
    QuestionAnswer = mrNo;
    // One click runs three save dialogs: No to replacing leads back to the dialog, the read-only
    // file does so after a notice, and the third name is written. That makes two message forms,
    // the question and the notice.
    Click(attach, 1);
    EXPECT_EQ(Rtl::ReadFileText(existing), std::string(1000, 'o'));
    EXPECT_EQ(Rtl::ReadFileText(fresh), "new notes");
    EXPECT_EQ(Rtl::ReadFileText(locked), "locked");
    ASSERT_EQ(Questions.size(), 2u);
    EXPECT_EQ(Questions[0], "Save As: " + existing + " already exists. Do you want to replace it?");
    EXPECT_TRUE(NoWasDefault);
    EXPECT_EQ(Questions[1], "Save As: Cannot save the file '" + locked +
                                "'. The file exists and is marked Read-Only. Save the file with another file name "
                                "or to another location.");
    // Yes replaces the larger file with exactly the attachment's bytes.
    SaveAnswers = {existing};
    QuestionAnswer = mrYes;
    Click(attach, 1);
    EXPECT_EQ(Rtl::ReadFileText(existing), "new notes");
    EXPECT_EQ(FormsShown, 0);
}

TEST_F(FormAttachTest, ProgramChoiceWhenTheShellCannotOpen) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.AddAttachment("data.zzqq", "application/x-unknown", "bytes");
    TMdoAttach& attach = Attachment(model, 1);
    Configuration->SetOpenAttachProgram("zzqq", "open");
    // The shell still records the attempt but reports failure, which is what brings up the choice
    // of a program.
    Shell.OpenSucceeds = false;
    OpenDialogAnswer = "/bin/cat";
    Click(attach, 1);
    ASSERT_EQ(Shell.Opened.size(), 1u);
    EXPECT_EQ(OpenDialogTitle, "Choose program to open " + Rtl::ExtractFileName(Shell.Opened[0]));
    ASSERT_EQ(Shell.Run.size(), 1u);
    EXPECT_EQ(Shell.Run[0], std::make_pair(std::string("/bin/cat"), Shell.Opened[0]));
    // Cancelling the choice runs nothing.
    OpenDialogAnswer.clear();
    Click(attach, 1);
    EXPECT_EQ(Shell.Run.size(), 1u);
}

TEST_F(FormAttachTest, AttachedOutlookMessagesGoToTheProgramsRoutine) {
    std::vector<std::tuple<TMdoEntryId, TMdoEntryId, int32_t>> opened;
    SetMdoOpenAttachedMessageProc([&](const TMdoEntryId& store, const TMdoEntryId& message, int32_t id) {
        opened.emplace_back(store, message, id);
    });
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.AddAttachment("first.txt", "text/plain", "1");
    // With ByValue false the click goes to the registered routine and not to the form, whatever
    // the name says.
    model.AddAttachment("Forwarded.msg", "", "").ByValue = false;
    TMdoAttach& attach = Attachment(model, 2);
    Click(attach, 2);
    // The routine captures the local list by reference, so it is unset before the test can end,
    // and before the ASSERT below, which returns on failure.
    SetMdoOpenAttachedMessageProc(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    // The routine gets the ids of the store and of the message that holds the attachment, with 2
    // for the second attachment.
    EXPECT_EQ(opened[0], std::make_tuple(Driver.StoreEntryId, model.EntryId, 2));
    EXPECT_EQ(FormsShown, 0);
}

TEST_F(FormAttachTest, AttachedMessageDialogShowsTheMessage) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.Subject = "Inner message";
    model.SetSender("Ann", "ann@example.com");
    model.PlainBody = "The inner text.";
    int shown = 0;
    // Runs in place of the modal dialog: the checks are made while the form is on screen, and
    // accept closes it, so nothing waits for a user.
    ExecuteMessageDialog = [](TMdoFormMessage& form) {
        form.show();
        ProcessEvents();
        EXPECT_EQ(form.windowTitle(), "Inner message");
        auto* text = static_cast<QTextEdit*>(form.Controller()->TextView()->Control());
        EXPECT_EQ(text->toPlainText(), "The inner text.");
        Screenshot(form, "AttachedMessageDialog");
        form.accept();
        return 1;
    };
    InstallMdoMessageDialog();
    Driver.OpenMessage(Driver.StoreEntryId, model.EntryId, 0);
    ++shown;
    SetMdoShowMessageProc(nullptr);
    EXPECT_EQ(shown, 1);
}
