/*
 * Runs a dialog whose page sequencer calls back before a page is left; going forward from the
 * Intro page is what makes the catalog. CreateCatalog closes the views, has the old files renamed
 * away, registers the new catalog and adds its source through a router that lives for that step
 * alone. An exception up to there is undone and passed on to the caller. After that the old files
 * go to the trash, the views are made again and the first synchronisation follows. An unattended
 * start takes the same steps without the pages.
 */
#include "WizNewCatalog.h"

#include "CltHourglass.h"
#include "CltSources.h"

#include "DbStartup.h"
#include "DbTables.h"
#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "JubWizButton.h"
#include "JubWizard.h"
#include "MdoDriverFactory.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "TxnSystem.h"

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "WinNotifier.h"
#include "WinTrash.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int HelpContextCatalogSetup = 16;
// The leading dot hides the folder; mkdtemp replaces the six X characters put after the prefix,
// giving a name like .old-catalog-a1B2c3.
constexpr const char* AsidePrefix = ".old-catalog-";

// The driver as the catalog configuration sees it when it registers a catalog.
class TDriverCatalogInfo : public TSrvCatalogDriverInfo {
public:
    // Name and identity are read from the driver once, here; the overrides answer from these
    // copies.
    explicit TDriverCatalogInfo(TMdoDriver& driver) { GetDriverStoreIdentity(driver, FName, FIdentity); }
    std::string CatalogName() override { return FName; }
    std::string MessageStoreIdentity() override { return FIdentity; }

private:
    std::string FName;
    std::string FIdentity;
};

// The router of one step: the process's router while it lives, freed (closing the catalog) after.
class TStepRouter {
public:
    TStepRouter() : FRouter(*Configuration) { TQoRouter::SetGlobal(&FRouter); }
    // This body runs before FRouter is destroyed, so the global pointer is cleared while the
    // router is still whole.
    ~TStepRouter() { TQoRouter::SetGlobal(nullptr); }

private:
    TQoRouter FRouter;
};

// A folder counts as well as a file, because SetAside renames both in the same way.
bool Present(const std::string& path) { return Rtl::FileExists(path) || Rtl::DirectoryExists(path); }

}  // namespace

// ---- Old catalog files

Rtl::TStringList TCltOldCatalogFiles::CatalogFiles() {
    // Each listed name yields four entries: X gives X, X-wal, X-shm and X-journal. These are bare
    // names, and being listed does not mean that a file exists, so SetAside and PutBack test for
    // that themselves.
    Rtl::TStringList list;
    TDbTables::CatalogFileList(list);
    Rtl::TStringList files;
    for (const std::string& name : list) {
        files.push_back(name);
        for (const char* suffix : {"-wal", "-shm", "-journal"}) files.push_back(name + suffix);
    }
    files.emplace_back("RecMgr.jnl");
    // The markers of work done on the old catalog must not tell the new one it is done.
    files.emplace_back("SContact.dat");
    files.emplace_back("SBulk.dat");
    return files;
}

// The order matters: state, GUID and name of the old catalog are read while its files are still in
// place. FMoved takes up a name only after its rename has succeeded, so MoveBack handles exactly
// the files that were really moved.
void TCltOldCatalogFiles::SetAside(const std::string& directory) {
    FDirectory = Rtl::IncludeTrailingPathDelimiter(directory);
    FAside.clear();
    FKept.clear();
    FMoved.clear();
    FOldCatalog = Rtl::TGUID{};
    FOldName.clear();
    uint8_t state = DbCatalogNone;
    ReadCatalogState(FDirectory, state, FOldCatalog, nullptr);
    Rtl::TStringList present;
    for (const std::string& name : CatalogFiles())
        if (Present(FDirectory + name)) present.push_back(name);
    if (state == DbCatalogNone) {
        // Without a catalog the files found stay where they are. Listing them in FKept is what
        // keeps PutBack from deleting them together with the files of a failed creation.
        FKept = present;
        return;
    }
    if (state != DbCatalogNone && Rtl::FileExists(FDirectory + TSrvConfiguration::FileName)) {
        TSrvConfiguration old(FDirectory);
        FOldName = old.CatalogName->GetAsString();
    }
    std::string pattern = FDirectory + AsidePrefix + "XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with a
    // terminating zero. The folder lies inside the directory itself, so moving a file there is
    // normally a plain rename within one file system.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw EQoError(Rtl::Format("Cannot set the old catalog files of \"%0:s\" aside: %1:s.",
                                   {FDirectory, std::string(std::strerror(errno))}));
    FAside = Rtl::IncludeTrailingPathDelimiter(buffer.data());
    for (const std::string& name : present) {
        if (!Rtl::RenameFile(FDirectory + name, FAside + name)) {
            // Read before MoveBack, whose own system calls can overwrite errno. What MoveBack
            // reports is dropped, since the exception is to name the first failure.
            std::string reason = std::strerror(errno);
            std::string ignored;
            MoveBack(ignored);
            throw EQoError(
                Rtl::Format("Cannot set the old catalog file \"%0:s\" aside: %1:s.", {FDirectory + name, reason}));
        }
        FMoved.push_back(name);
    }
}

// Goes on after a failure, so one stubborn file does not hold up the rest. If the second of three
// files fails, FMoved ends as that one name, error describes it and the result is false; after
// several failures error keeps the last. An empty list succeeds.
bool TCltOldCatalogFiles::MoveEach(const TMover& move, std::string& error) {
    bool moved = true;
    Rtl::TStringList left;
    for (const std::string& name : FMoved) {
        std::string reason;
        if (move(name, reason)) continue;
        error = Rtl::Format("\"%0:s\": %1:s", {FDirectory + name, reason});
        left.push_back(name);
        moved = false;
    }
    FMoved = left;
    // rmdir removes only an empty folder. FAside is cleared only when that worked, so AsideFolder
    // still names a folder that was left behind.
    if (FMoved.empty() && !FAside.empty() && ::rmdir(FAside.c_str()) == 0) FAside.clear();
    return moved;
}

bool TCltOldCatalogFiles::MoveBack(std::string& error) {
    return MoveEach(
        [this](const std::string& name, std::string& reason) {
            if (Rtl::RenameFile(FAside + name, FDirectory + name)) return true;
            reason = std::strerror(errno);
            return false;
        },
        error);
}

bool TCltOldCatalogFiles::PutBack(std::string& error) {
    // FDirectory is empty until SetAside is called, so a creation that failed before that has
    // nothing to put back.
    if (FDirectory.empty()) return true;
    for (const std::string& name : CatalogFiles()) {
        // The deleting comes before MoveBack, because the old files return to these same names.
        bool kept = std::find(FKept.begin(), FKept.end(), name) != FKept.end();
        if (!kept && Rtl::FileExists(FDirectory + name)) Rtl::DeleteFile(FDirectory + name);
    }
    return MoveBack(error);
}

bool TCltOldCatalogFiles::MoveToTrash(std::string& error) {
    // The path the file had in the directory is passed along with its present path in the hidden
    // folder.
    return MoveEach([this](const std::string& name,
                           std::string& reason) { return Win::MoveToTrash(FAside + name, FDirectory + name, reason); },
                    error);
}

// ---- The wizard

TFormNewCatalog::TFormNewCatalog(QWidget* parent) : QDialog(parent) {
    setObjectName("FormNewCatalog");
    setWindowTitle("Catalog Setup");
    auto* layout = new QVBoxLayout(this);
    FPages = new QStackedWidget(this);
    FPages->setObjectName("Pages");
    FWelcome = MakePage("PageWelcome", "Welcome",
                        "Welcome to Tavrin Organizer.\n\nThis wizard sets up the catalog in which Tavrin Organizer "
                        "keeps its folders, correspondents and word index of your Outlook messages.");
    FIntro = MakePage("PageIntro", "Create the catalog",
                      "Tavrin Organizer now creates its catalog for your Outlook message store and then reads "
                      "your messages into it. This may take a while on a large mailbox.\n\nClick Next to create "
                      "the catalog.");
    FCatalog = MakePage("PageCatalog", "Catalog", "The message store and the folder of the catalog:");
    FStore = new QLabel(FCatalog);
    FStore->setObjectName("LabelStore");
    FCatalog->layout()->addWidget(FStore);
    auto* place = new QWidget(FCatalog);
    auto* placeRow = new QHBoxLayout(place);
    placeRow->setContentsMargins(0, 0, 0, 0);
    FLocation = new QLineEdit(place);
    FLocation->setObjectName("EditLocation");
    placeRow->addWidget(FLocation, 1);
    auto* browse = new QPushButton("&Browse...", place);
    browse->setObjectName("ButtonBrowse");
    connect(browse, &QPushButton::clicked, this, &TFormNewCatalog::BrowseClick);
    placeRow->addWidget(browse);
    FCatalog->layout()->addWidget(place);
    // The stretch must come below the widgets added here. MakePage therefore leaves it out for
    // this page; otherwise it would stand between the text and these widgets.
    static_cast<QVBoxLayout*>(FCatalog->layout())->addStretch(1);
    FLast = MakePage("PageLast", "Finished",
                     "Your catalog is ready.\n\nClick Finish to start working with Tavrin Organizer.");
    layout->addWidget(FPages, 1);

    auto* buttons = new QHBoxLayout;
    FHelp = JubNewHelpButton(this, HelpContextCatalogSetup);
    buttons->addWidget(FHelp);
    buttons->addStretch(1);
    FBack = new QPushButton(this);
    FBack->setObjectName("ButtonBack");
    // An auto-default button becomes the dialog's default while it has the focus and would take
    // the Enter key from Next. Cancel is set the same way.
    FBack->setAutoDefault(false);
    FNext = new QPushButton(this);
    FNext->setObjectName("ButtonNext");
    FNext->setDefault(true);
    FCancel = new QPushButton("Cancel", this);
    FCancel->setObjectName("ButtonCancel");
    FCancel->setAutoDefault(false);
    connect(FCancel, &QPushButton::clicked, this, &TFormNewCatalog::reject);
    for (QPushButton* button : {FBack, FNext, FCancel}) buttons->addWidget(button);
    layout->addLayout(buttons);
    resize(480, 320);

    // The sequencer is handed references to the two adapters, so they have to exist first.
    FBackButton = std::make_unique<TJubWizButton>(*FBack);
    FNextButton = std::make_unique<TJubWizButton>(*FNext);
    FWizard = std::make_unique<TWizControl>(*FBackButton, *FNextButton);
    // The states are chained by number: Welcome leads to Intro, Intro to Last, and Last to 0, for
    // which no state is added.
    FWizard->AddState(wsWelcome, wsIntro);
    FWizard->AddState(wsIntro, wsLast);
    FWizard->AddState(wsLast, 0);
    // BeforeLeave does the work of a page and can veto the move through cancel; EnterState only
    // brings the matching page to the front.
    FWizard->OnBeforeLeave = [this](TWizState& state, bool back, bool& cancel) { BeforeLeave(state, back, cancel); };
    FWizard->OnEnterState = [this](TWizState& state, bool back) { EnterState(state, back); };
}

TFormNewCatalog::~TFormNewCatalog() {
    // The sequencer lets go of the buttons before their adapters go.
    FWizard.reset();
}

QWidget* TFormNewCatalog::MakePage(const char* name, const QString& title, const QString& text) {
    auto* page = new QWidget(FPages);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(title, page);
    QFont bold = heading->font();
    bold.setBold(true);
    // Scaled from the font in use, so a 10 point label gets a 13 point heading.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* body = new QLabel(text, page);
    body->setWordWrap(true);
    layout->addWidget(body);
    if (std::strcmp(name, "PageCatalog") != 0) layout->addStretch(1);
    FPages->addWidget(page);
    return page;
}

bool TFormNewCatalog::Unattended() {
    // Only the exact text counts; an unset variable or another value gives false.
    const char* value = std::getenv("PEL_CATALOG_SETUP");
    return value && std::strcmp(value, "defaults") == 0;
}

// None of the wizard's states has the number 0, so it can stand for a sequencer without a current
// state.
int TFormNewCatalog::CurrentState() const { return FWizard->Current() ? FWizard->Current()->Id : 0; }

void TFormNewCatalog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again; without the flag that would restart
    // the sequence in the middle of the work.
    if (FStarted) return;
    FStarted = true;
    // CatalogDirectory and Driver are set after construction, so the page is filled here and not
    // in the constructor.
    FLocation->setText(QString::fromStdString(CatalogDirectory));
    if (Driver) {
        std::string name, identity;
        GetDriverStoreIdentity(*Driver, name, identity);
        FStore->setText(QString::fromStdString(name));
    }
    // Recreating skips the greeting and begins at the page whose Next makes the catalog.
    FWizard->StartAt(RecreateCatalog ? wsIntro : wsWelcome);
    FNext->setFocus();
}

void TFormNewCatalog::EnterState(TWizState& state, bool) {
    switch (state.Id) {
        case wsWelcome: FPages->setCurrentWidget(FWelcome); break;
        case wsIntro: FPages->setCurrentWidget(FIntro); break;
        case wsLast: FPages->setCurrentWidget(FLast); break;
        default: break;
    }
}

void TFormNewCatalog::BeforeLeave(TWizState& state, bool back, bool& cancel) {
    // Going back never does work or vetoes the move.
    if (back) return;
    if (state.Id == wsIntro) {
        try {
            CreateCatalog();
        } catch (const std::exception& e) {
            ExceptionHandler->HandleException(this, e);
            // After the error is shown the veto keeps the Intro page up, so Next can try the
            // creation again.
            cancel = true;
            return;
        }
        // Stands outside the try block: an exception from here is not reported as a failed
        // creation and does not veto the move.
        AfterCatalogMade();
        if (RecreateCatalog) done(mrOk);
    } else if (state.Id == wsLast) {
        done(mrOk);
    }
}

void TFormNewCatalog::AfterCatalogMade() {
    FirstSync();
    // Only the value -1 is replaced, by 1, and saved; another setting stays as it is.
    if (Configuration->OptionsOnOutlookStartup->GetAsInteger() == -1) {
        Configuration->OptionsOnOutlookStartup->SetAsInteger(1);
        Configuration->SaveModified();
    }
}

int TFormNewCatalog::RunUnattended() {
    // An exception goes straight to the caller here, whereas BeforeLeave hands it to the exception
    // handler.
    CreateCatalog();
    AfterCatalogMade();
    return mrOk;
}

void TFormNewCatalog::CreateCatalog() {
    TCltHourglass hourglass;
    if (!Driver) throw EQoError("No message store to create the catalog for.");
    // Read before anything can change the setting, so the catch block can restore it.
    const std::string remembered = Configuration->ActiveCatalog->GetAsString();
    TCltOldCatalogFiles old;
    // Stays zero until Register has returned; the catch block tells by it whether there is a new
    // registration to undo.
    Rtl::TGUID created{};
    std::string storeIdentity;
    try {
        if (OnDestroyViews) OnDestroyViews();
        std::string directory = Rtl::IncludeTrailingPathDelimiter(Rtl::Trim(CatalogDirectory));
        // The catalog holds the user's whole mail: a folder made for it is the user's alone.
        if (!Rtl::ForceDirectories(directory, 0700))
            throw EQoError(Rtl::Format("Cannot create folder: %s.", {directory}));
        // Must come before the configuration object below is made for the same directory, so that
        // the new catalog does not start from the old one's files.
        old.SetAside(directory);
        TDriverCatalogInfo info(*Driver);
        storeIdentity = info.MessageStoreIdentity();
        TSrvConfiguration catalogFile(directory);
        catalogFile.Register(&info, Configuration);
        created = catalogFile.CatalogGuid->GetAsGUID();
        {
            // The inner scope ends the router as soon as the source is added. When AddSource
            // throws, unwinding destroys it before the catch block runs, so PutBack does not work
            // on files of a catalog that is still open.
            TStepRouter router;
            TCltSources::AddSource(*Driver, created, 1, catalogFile.CatalogName->GetAsString());
        }
        FBack->setEnabled(false);
    } catch (...) {
        // The new registration goes before the files it refers to are removed.
        if (created != Rtl::TGUID{}) Configuration->UnregisterCatalog(created);
        std::string error;
        // The old catalog is registered again only if all its files came back and a new
        // registration had been made. If the creation failed before Register returned, created is
        // zero and this step is skipped.
        if (!old.PutBack(error))
            ExceptionHandler->LogText("The old catalog files could not all be put back (" + error +
                                      "); they are in \"" + old.AsideFolder() + "\".");
        else if (created != Rtl::TGUID{} && old.OldCatalog() != Rtl::TGUID{})
            Configuration->RegisterCatalog(old.OldCatalog(), 1, storeIdentity,
                                           Rtl::IncludeTrailingPathDelimiter(Rtl::Trim(CatalogDirectory)),
                                           old.OldCatalogName());
        // Comes after the registration calls, so whatever they did to the setting is overwritten.
        Configuration->ActiveCatalog->SetAsString(remembered);
        Configuration->ActiveCatalog->Save();
        throw;
    }
    std::string error;
    // Outside the try block, so trouble with the trash only brings up a message and does not undo
    // the finished catalog.
    if (!old.MoveToTrash(error))
        Win::MessageBox(Rtl::Format("The old catalog files could not be moved to the trash (%0:s). They are kept in "
                                    "\"%1:s\".",
                                    {error, old.AsideFolder()}),
                        ApplicationTitle(), Win::MB_OK | Win::MB_ICONWARNING);
    if (OnCreateViews) OnCreateViews();
}

void TFormNewCatalog::FirstSync() {
    // Hidden before the synchronisation starts, as the catalog already stands by then.
    FCancel->hide();
    if (OnFirstSync) OnFirstSync(this);
}

void TFormNewCatalog::reject() {
    // Escape and the window's close button also arrive here through QDialog. The question is put
    // only if CancelEndsProgram is set, and an answer other than Yes leaves the wizard open.
    if (!CancelEndsProgram ||
        Win::MessageBox("If you Cancel now, Tavrin Organizer will be closed. Continue with Cancel?", ApplicationTitle(),
                        Win::MB_YESNO | Win::MB_ICONQUESTION) == Win::IDYES)
        done(mrCancel);
}

void TFormNewCatalog::BrowseClick() {
    QString folder = QFileDialog::getExistingDirectory(this, "Catalog", FLocation->text());
    // The folder dialog returns an empty string when it is cancelled; the text then stays.
    if (!folder.isEmpty()) FLocation->setText(folder);
}
