/*
 * Settles where a catalog lies, from one folder path typed or browsed by the user. OK reads the
 * state of the catalog in that folder and then registers the path, reports a mismatch, or goes on
 * to the same checks that Create runs. Those checks make the folder when it is missing and test
 * that it can be written to. Results go back through the dialog's return code together with
 * Directory and CreateCatalog, while a check that fails leaves the dialog open for another try.
 */
#include "DlgCatalogs.h"

#include "DbStartup.h"
#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "TxnSystem.h"

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "WinNotifier.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <unistd.h>

namespace {

constexpr int HelpContextCatalogs = 16;

void Message(const std::string& text) { Win::MessageBox(text, ApplicationTitle(), Win::MB_OK | Win::MB_ICONWARNING); }

bool Ask(const std::string& text, uint32_t icon) {
    return Win::MessageBox(text, ApplicationTitle(), Win::MB_YESNO | icon) == Win::IDYES;
}

}  // namespace

// An empty path comes back empty, and a path that cannot be made absolute comes back as typed,
// less its trailing separators. A lone "/" survives the stripping: "/data/cat/" gives "/data/cat"
// and "/" stays "/". Parts such as ".." are kept, so that IsValidCatalogFolderPath can refuse
// them.
std::string AbsoluteFolderPath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    std::string text = error ? path : absolute.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Expects the form that AbsoluteFolderPath returns. "/a/../b" normalises to "/b" and is refused
// because the two differ; "/a/" is refused too, since the normal form has lost its trailing
// separator.
bool IsValidCatalogFolderPath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (normal != path) return false;
    std::string ancestor = path;
    // Climbs to the nearest folder that exists: for "/home/x/new/cat" with only "/home/x" present
    // it stops there after two steps. A plain file on the way ends the search, because no folder
    // can be made beneath it.
    while (!ancestor.empty() && !Rtl::DirectoryExists(ancestor)) {
        if (Rtl::FileExists(ancestor)) return false;
        ancestor = Rtl::ExcludeTrailingPathDelimiter(Rtl::ExtractFilePath(ancestor));
    }
    if (ancestor.empty()) ancestor = "/";
    // A path that exists already passes without the access test. For a missing one the ancestor
    // must allow both writing and entering, as making an entry in a folder needs both rights.
    return ancestor == path || ::access(ancestor.c_str(), W_OK | X_OK) == 0;
}

// The case shown for changes the title and the text only; the buttons and their checks are the
// same in both.
TFormCatalogs::TFormCatalogs(QWidget* parent, TCatalogsCase shownFor) : QDialog(parent) {
    setObjectName("FormCatalogs");
    const bool missing = shownFor == TCatalogsCase::Missing;
    setWindowTitle(missing ? "Locate Missing Catalog" : "Catalogs");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(missing ? "Tavrin Organizer cannot find the catalog of your Outlook message store. Enter "
                                      "the folder the catalog was moved to, or click Create to make a new catalog in "
                                      "a folder."
                                    : "The catalog of your Outlook message store is in the folder below. Enter the "
                                      "folder a copy of the catalog was moved to, or click Create to make a new "
                                      "catalog in a folder.",
                            this);
    text->setObjectName("LabelText");
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    FEdit = new QLineEdit(this);
    FEdit->setObjectName("EditDirectory");
    row->addWidget(FEdit, 1);
    auto* browse = new QPushButton("&Browse...", this);
    browse->setObjectName("ButtonBrowse");
    // Push buttons in a dialog are auto-default from the start, so a focused one would take the
    // Enter key from OK. Browse, Create and Cancel give that up.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &TFormCatalogs::BrowseClick);
    row->addWidget(browse);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(JubNewHelpButton(this, HelpContextCatalogs));
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ButtonOK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TFormCatalogs::OkClick);
    auto* create = new QPushButton("C&reate", this);
    create->setObjectName("ButtonCreate");
    create->setAutoDefault(false);
    connect(create, &QPushButton::clicked, this, &TFormCatalogs::CreateClick);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("ButtonCancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &TFormCatalogs::reject);
    for (QPushButton* button : {ok, create, cancel}) buttons->addWidget(button);
    layout->addLayout(buttons);
    resize(460, 150);
}

void TFormCatalogs::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events can come more than once for one dialog. Filling the box on the first alone keeps
    // what the user has typed since. An active catalog that does not parse as a GUID leaves the
    // box empty.
    if (FShown) return;
    FShown = true;
    std::string active = Configuration->ActiveCatalog->GetAsString();
    Rtl::TGUID catalog{};
    if (Rtl::TryStringToGuid(active, catalog))
        FEdit->setText(QString::fromStdString(Configuration->GetCatalogPath(catalog)));
}

void TFormCatalogs::OkClick() {
    try {
        // Registered by its absolute path: the program may start in another working folder.
        std::string typed = Rtl::Trim(FEdit->text().toStdString());
        // The trailing separator is needed below, where "Catalog.cfg" is appended directly to the
        // folder.
        std::string directory = Rtl::IncludeTrailingPathDelimiter(typed.empty() ? typed : AbsoluteFolderPath(typed));
        uint8_t state = DbCatalogNone;
        Rtl::TGUID found{};
        ReadCatalogState(directory, state, found, nullptr);
        switch (state) {
            case DbCatalogNone: Message("Catalog not found: " + directory + "Catalog.cfg"); break;
            case DbCatalogComplete:
                // The path is registered for the expected catalog and no other. On a mismatch the
                // dialog stays open and the configuration is untouched.
                if (found == ExpectedCatalog) {
                    Configuration->SetCatalogPath(found, directory);
                    Directory = directory;
                    done(mrOk);
                } else {
                    Message(
                        "The catalog that you have selected does not match your Outlook default message store. Either "
                        "locate the matching catalog using Browse, or click Create to add a new catalog.");
                }
                break;
            case DbCatalogConfigured:
            case DbCatalogIncomplete:
                if (!Ask("The catalog has missing or corrupted files. To recreate the database, click Yes, otherwise "
                         "click No to exit Tavrin Organizer.",
                         Win::MB_ICONERROR))
                    throw EQoError(
                        Rtl::Format("Required files are missing from the Catalog at \"%0:s\".", {directory}));
                Directory = directory;
                CreateChecked();
                break;
            default: break;
        }
    } catch (const std::exception& e) {
        // Handled here because an exception must not travel out of a slot into Qt's event loop.
        ExceptionHandler->HandleException(this, e);
    }
}

void TFormCatalogs::CreateClick() { CreateChecked(); }

void TFormCatalogs::CreateChecked() {
    // Stays set when a check below fails and the dialog remains open. That does no harm: reject
    // clears it, and the main window looks at it only when the result is not mrOk.
    CreateCatalog = 1;
    std::string directory = Rtl::Trim(FEdit->text().toStdString());
    if (directory.empty() || !Rtl::DirectoryExists(directory)) {
        if (!Ask(Rtl::Format("The folder %s does not exist. Create it?", {directory}), Win::MB_ICONQUESTION)) return;
        directory = AbsoluteFolderPath(directory);
        // The path was made absolute first, since the check refuses a relative one. Only a folder
        // still to be made is checked this way.
        if (!IsValidCatalogFolderPath(directory)) {
            Message(Rtl::Format("Cannot create folder: %s. Not a valid folder path.", {directory}));
            return;
        }
        // The catalog holds the user's whole mail: a folder made for it is the user's alone.
        Rtl::ForceDirectories(directory, 0700);
        // Success is judged by the folder being there, not by what the call before it reports.
        if (!Rtl::DirectoryExists(directory)) {
            Message(Rtl::Format("Cannot create folder: %s.", {directory}));
            return;
        }
    } else if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        Message("The folder cannot be Read-only. Check folder Properties.");
        return;
    }
    Directory = Rtl::IncludeTrailingPathDelimiter(AbsoluteFolderPath(directory));
    // Uses done and not reject, because reject would clear CreateCatalog and turn the choice into
    // giving up.
    done(mrCancel);
}

// Qt calls reject for the Escape key and the window's close button as well, so each way of giving
// up clears the request.
void TFormCatalogs::reject() {
    CreateCatalog = 0;
    done(mrCancel);
}

void TFormCatalogs::BrowseClick() {
    // A cancelled browse returns an empty string, and the typed path is then kept.
    QString folder = QFileDialog::getExistingDirectory(this, "Browse", FEdit->text());
    if (!folder.isEmpty()) FEdit->setText(folder);
}
