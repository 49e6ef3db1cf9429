/*
 * Asks what to do with an attachment and carries out the answer. Showing the form runs
 * FormActivate, which restricts files on the alert list to saving, and OK leads to OpenAttachment
 * or SaveAttachment. Saving loops between the save dialog and the overwrite check until a name is
 * accepted or the user cancels. Opening writes a temporary file, tries the shell and falls back to
 * a program. The dialogs are called through replaceable function pointers, and the remembered
 * answers and last save folder live in Configuration.
 */
#include "MdoFormAttach.h"

#include "MdoAttachFile.h"
#include "MdoAttachRules.h"
#include "MdoShell.h"
#include "MdoViewsResourceString.h"

#include "JubMessageDialog.h"
#include "JubRegAssoc.h"
#include "MdoDriver.h"
#include "QoGlobal.h"
#include "QoTempFiles.h"
#include "RtlFiles.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace R = MdoViewsResourceString;

namespace {

int ExecForm(TFormMdoAttach& form) { return form.exec(); }

// "a|b|c|d" filter pairs as the file dialog's name filters: "a (b)".
QStringList NameFilters(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Takes the parts two at a time; a last part without a partner is dropped. "Programs
    // (*.exe;*.com)|*.exe;*.com" becomes "Programs (*.exe *.com)": the caption is cut at its first
    // bracket, and the semicolons become spaces because Qt separates patterns that way.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i].section('(', 0, 0).trimmed() + " (" + patterns + ")";
    }
    return filters;
}

std::string SaveDialog(QWidget* parent, const std::string& folder, const std::string& fileName) {
    QFileDialog dialog(parent, QString::fromStdString(R::SSaveAs), QString::fromStdString(folder), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's own question is turned off because AcceptSaveName asks afterwards; otherwise the user
    // would be asked twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(QString::fromStdString(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

std::string OpenDialog(QWidget* parent, const std::string& title, const std::string& folder,
                       const std::string& filter) {
    QFileDialog dialog(parent, QString::fromStdString(title), QString::fromStdString(folder));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

int AskSaveAs(const std::string& text, TMsgDlgButtons buttons) {
    std::unique_ptr<TMessageForm> form = CreateJubMessageDialog(text, mtWarning, buttons);
    form->setWindowTitle(QString::fromStdString(R::SSaveAs));
    // Replacing a file is not what Enter does.
    if (auto* no = form->findChild<QPushButton*>("No")) no->setDefault(true);
    return ExecuteMessageForm(*form);
}

// The save dialog's check before it takes a name.
bool AcceptSaveName(const std::string& name) {
    // A new name needs no question.
    if (!Rtl::FileExists(name)) return true;
    // Marked read-only (no write bits), or not writable for us.
    struct stat st;
    // The two tests catch different cases. Mode 0444 & 0222 is 0, so a file marked read-only is
    // refused even for a superuser, for whom access would succeed; mode 0644 leaves 0200 and goes
    // on to access, which refuses a file that belongs to someone else. When stat fails, access
    // alone decides.
    if ((::stat(name.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) || ::access(name.c_str(), W_OK) != 0) {
        AskSaveAs(std::string(R::SCannotSave) + name + "'. " + R::SReadOnly, MsgDlgButton(mbOK));
        return false;
    }
    // Any answer but Yes counts as a refusal and brings SaveAttachment back to the save dialog.
    return AskSaveAs(name + R::SReplace, mbYesNo) == mrYes;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the save dialog starts: the folder last saved to, else the user's download or documents
// folder, else home. Never a folder that the attachment's own name points to.
std::string SaveStartFolder() {
    // The remembered folder may have been removed or never set, so it is used only if it is a
    // folder now. The standard locations go through the same test.
    std::string last = Configuration->UIStateAttachSaveFolder->GetAsString();
    if (IsFolder(last)) return last;
    for (QStandardPaths::StandardLocation location :
         {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
        std::string folder = QStandardPaths::writableLocation(location).toStdString();
        if (IsFolder(folder)) return Rtl::IncludeTrailingPathDelimiter(folder);
    }
    return {};
}

}  // namespace

int (*ExecuteAttachForm)(TFormMdoAttach& form) = ExecForm;
std::string (*ExecuteSaveDialog)(QWidget*, const std::string&, const std::string&) = SaveDialog;
std::string (*ExecuteOpenDialog)(QWidget*, const std::string&, const std::string&, const std::string&) = OpenDialog;

// Builds the controls only. The file name and icon stay blank until ShowFor is called, and the
// alert check waits for the show event. A null attachment is accepted; the actions then do
// nothing.
TFormMdoAttach::TFormMdoAttach(TMdoAttach* attach, QWidget* parent) : QDialog(parent), Attach(attach) {
    setObjectName("FormMdoAttach");
    setWindowTitle(QString::fromStdString(R::SAttachCaption));
    setFixedSize(408, 309);
    auto text = [this](const char* name, const char* caption) {
        auto* label = new QLabel(QString::fromStdString(caption), this);
        label->setObjectName(name);
        label->setWordWrap(true);
        return label;
    };
    Label1 = text("Label1", R::SAboutToOpen);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    LabelFilename = text("LabelFilename", "");
    LabelFilename->setFixedSize(331, 40);
    LabelFilename->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2 = text("Label2", R::SVirusWarning);
    IconImage = new QLabel(this);
    IconImage->setObjectName("IconImage");
    IconImage->setFixedSize(32, 32);
    Label4 = text("Label4", R::SUncertain);
    RzBorder1 = new QFrame(this);
    RzBorder1->setObjectName("RzBorder1");
    RzBorder1->setFrameShape(QFrame::HLine);
    RzBorder1->setFrameShadow(QFrame::Sunken);
    Label3 = text("Label3", R::SWhatToDo);
    RadioOpen = new QRadioButton(QString::fromStdString(R::SOpenIt), this);
    RadioOpen->setObjectName("RadioOpen");
    RadioSave = new QRadioButton(QString::fromStdString(R::SSaveIt), this);
    RadioSave->setObjectName("RadioSave");
    // Saving is preselected and asking again is ticked below, so pressing Enter straight away
    // opens nothing and remembers nothing.
    RadioSave->setChecked(true);
    CheckAlwaysAsk = new QCheckBox(QString::fromStdString(R::SAlwaysAsk), this);
    CheckAlwaysAsk->setObjectName("CheckAlwaysAsk");
    CheckAlwaysAsk->setChecked(true);
    ButtonOk = new QPushButton(QString::fromStdString(R::SOk), this);
    ButtonOk->setObjectName("ButtonOk");
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QString::fromStdString(R::SCancel), this);
    ButtonCancel->setObjectName("ButtonCancel");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(LabelFilename, 1, 0, 1, 2);
    grid->addWidget(IconImage, 2, 0, Qt::AlignTop);
    auto* warnings = new QVBoxLayout;
    warnings->addWidget(Label2);
    warnings->addWidget(Label4);
    grid->addLayout(warnings, 2, 1);
    grid->addWidget(RzBorder1, 3, 0, 1, 2);
    grid->addWidget(Label3, 4, 0, 1, 2);
    grid->addWidget(RadioOpen, 5, 0, 1, 2);
    grid->addWidget(RadioSave, 6, 0, 1, 2);
    grid->addWidget(CheckAlwaysAsk, 7, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    grid->addLayout(buttons, 8, 0, 1, 2);
    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
}

void TFormMdoAttach::ShowFor(const TMdoAttach& attach) {
    LabelFilename->setText(QString::fromStdString(attach.Name));
    QPixmap icon;
    GetLargeFileIcon(attach.Filename, icon, palette().color(QPalette::Button));
    IconImage->setPixmap(icon);
}

void TFormMdoAttach::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TFormMdoAttach::FormActivate() {
    // Runs at every showing, but only ever narrows the choice: nothing here enables the open
    // button again.
    if (!Attach || !IsAlertAttachment(*Configuration, *Attach)) return;
    // Such files can only be saved.
    CheckAlwaysAsk->setEnabled(false);
    RadioOpen->setEnabled(false);
    RadioOpen->setChecked(false);
    // This is what moves the choice: Qt does not let the checked button of an exclusive group be
    // unchecked on its own, so another one has to be checked.
    RadioSave->setChecked(true);
}

void TFormMdoAttach::ButtonOkClick() {
    // Remembered answers are stored under this extension, so they hold for later attachments of
    // the same type and not just for this file.
    std::string extension = Attach ? AttachmentExtension(Attach->Filename) : std::string();
    // Being checked is not enough: the button must also be enabled, so a choice that FormActivate
    // has disabled cannot lead to opening.
    if (RadioOpen->isChecked() && RadioOpen->isEnabled()) {
        OpenAttachment(this);
        if (!CheckAlwaysAsk->isChecked()) Configuration->SetOpenAttachProgram(extension, "open");
    } else if (RadioSave->isChecked()) {
        SaveAttachment();
        if (!CheckAlwaysAsk->isChecked()) Configuration->SetOpenAttachProgram(extension, "save");
    }
    accept();
}

void TFormMdoAttach::ButtonCancelClick() { reject(); }

void TFormMdoAttach::SaveAttachment() {
    if (!Attach) return;
    // The name only: a path in it never chooses the folder.
    std::string fileName = SafeFilePart(Attach->Filename);
    std::string target;
    // Repeats until AcceptSaveName agrees. Cancelling the dialog is the other way out, and it
    // leaves both the disk and the remembered folder unchanged.
    do {
        target = ExecuteSaveDialog(this, SaveStartFolder(), fileName);
        if (target.empty()) return;
    } while (!AcceptSaveName(target));
    SaveAttachmentFile(*Attach, target);
    // Reached only when the file has been written without an exception, so a failed save does not
    // change where the next dialog starts.
    Configuration->UIStateAttachSaveFolder->SetAsString(Rtl::ExtractFilePath(target));
    Configuration->UIStateAttachSaveFolder->Save();
}

void TFormMdoAttach::OpenAttachment(QWidget* window) {
    // A name of exactly 260 characters still passes; a longer one ends the call without a message.
    if (!Attach || Rtl::Utf8Length(Attach->Filename) > 260) return;
    // The alert list holds whichever way the opening was asked for.
    if (IsAlertAttachment(*Configuration, *Attach)) return;
    // Used only if the shell fails to open the file. When an associated program is known, it is
    // run without asking the user to choose one.
    std::string program = GetAssociatedProgram(Attach->Filename);
    std::string file = MakeAttachmentTempFile(*Attach);
    // Registered before the first attempt to open it, so the file is on record whichever of the
    // returns below is taken.
    Configuration->RegisterTempFile(file);
    if (MdoShellOpen(file, window)) return;
    std::string folder = Rtl::ExtractFilePath(file);
    if (program.empty()) {
        std::string chosen = ExecuteOpenDialog(window, R::SChooseProgram + Rtl::ExtractFileName(file), SystemRootFolder,
                                               R::SProgramFilter);
        // Cancelling the choice gives up on opening; the temporary file stays registered.
        if (chosen.empty()) return;
        if (Rtl::FileExists(chosen)) program = chosen;
    }
    MdoShellRun(program, file, folder);
}
