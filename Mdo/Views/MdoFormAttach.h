#pragma once
// The attachment form "Open Attachment Warning": asks whether to open an attachment or save it to
// disk, remembers the answer per extension when asked to, offers only saving for extensions on the
// alert list, and carries out both: saving through a save dialog, opening through a temporary
// file and the shell, with the choice of a program when the shell cannot open it.

#include <QDialog>
#include <QFrame>

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TMdoAttach;

class TFormMdoAttach : public QDialog {
    Q_OBJECT
public:
    // The attachment is not owned.
    explicit TFormMdoAttach(TMdoAttach* attach, QWidget* parent = nullptr);

    TMdoAttach* Attach;

    QLabel* Label1;
    QLabel* LabelFilename;
    QLabel* Label2;
    QLabel* IconImage;
    QLabel* Label4;
    QFrame* RzBorder1;
    QLabel* Label3;
    QRadioButton* RadioOpen;
    QRadioButton* RadioSave;
    QCheckBox* CheckAlwaysAsk;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

    // The file-name label gets the attachment's name, the icon image its file type's large icon.
    void ShowFor(const TMdoAttach& attach);
    void FormActivate();
    void ButtonOkClick();
    void ButtonCancelClick();
    // Also run straight from the header panel when an action is remembered.
    void SaveAttachment();
    void OpenAttachment(QWidget* window);

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the form modally and answers its result (tests replace these to answer in the user's place).
extern int (*ExecuteAttachForm)(TFormMdoAttach& form);
// The save dialog: the chosen file, "" when cancelled.
extern std::string (*ExecuteSaveDialog)(QWidget* parent, const std::string& folder, const std::string& fileName);
// The program choice: the chosen file, "" when cancelled.
extern std::string (*ExecuteOpenDialog)(QWidget* parent, const std::string& title, const std::string& folder,
                                        const std::string& filter);
