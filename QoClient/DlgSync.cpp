/*
 * Lets the user start a synchronization of the Outlook folders and frames the run so that the rest
 * of the program stays quiet meanwhile. Execute creates the dialog and calls Setup, which loads
 * the folder tree into a sync context; a button, or Execute itself, then leads to RunSync. That
 * fills the context, switches events off, lends the context a session of its own and shows the
 * progress dialog. Its finish step restores everything on success and on failure alike.
 */
#include "DlgSync.h"

#include "CltHourglass.h"
#include "CltImportContacts.h"
#include "CltMapiEvents.h"
#include "CltMyAddresses.h"
#include "CltSources.h"
#include "CltSyncThread.h"
#include "CltViewFolder.h"
#include "DlgMain.h"
#include "DlgSyncStatus.h"
#include "DlgWrapper.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "JubImageList.h"
#include "JubTreeView.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// Called with the progress dialog just before it is executed; left empty, it is skipped.
std::function<void(TFormSyncStatus&)> TFormSync::OnProgressDialog;

namespace {

QPushButton* AddButton(QBoxLayout* row, const char* caption) {
    auto* button = new QPushButton(caption);
    // Keeps Return in the dialog from pressing a button that merely has the focus and so starting
    // a run.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

void SetEventsAccepted(TQoSession* session, bool accepted) {
    if (session && session->EventQueue) session->EventQueue->Enabled = accepted;
}

// A session of the run's own on the catalog, for the worker thread: the main session stays the
// GUI thread's. It delivers no events.
class TRunSession {
public:
    explicit TRunSession(const Rtl::TGUID& catalog)
        : FSession(TQoRouter::Global()->Connect(catalog, "ClientSync", 0, /*eventsEnabled=*/false, 0)) {}
    ~TRunSession() {
        // An exception leaving a destructor would end the program, so a failed disconnect is
        // logged instead. The session object itself is freed afterwards, with the member.
        try {
            TQoRouter::Global()->Disconnect(FSession);
        } catch (const std::exception& e) {
            ExceptionHandler->LogException(e, true);
        }
    }
    TRunSession(const TRunSession&) = delete;
    TRunSession& operator=(const TRunSession&) = delete;
    TQoSession* Get() const { return FSession.get(); }

private:
    std::unique_ptr<TQoSession> FSession;
};

}  // namespace

TFormSync::TFormSync(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Synchronize");
    setObjectName("FormSync");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select the Outlook folders to synchronize:"));

    Tree = new TJubArchiveTreeView(this);
    Tree->setFrameShape(QFrame::NoFrame);
    Tree->SetImages(CreateCheckBoxImages(Tree));
    Tree->SetStateImages(CreateCheckStateImages(Tree));
    Tree->SetPathDelimiter('\0');
    Tree->ReadOnly = true;
    Tree->SetShowCheckBoxes(true);
    Tree->SetShowCheckedState(true);
    Tree->setRootIsDecorated(true);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Tree, 1);

    PopupTree = new QMenu(this);
    const struct {
        const char* Caption;
        bool Checked, WithSubfolders;
    } commands[] = {{"&Select Folder", true, false},
                    {"&Unselect Folder", false, false},
                    {"S&elect Folder && Subfolders", true, true},
                    {"U&nselect Folder && Subfolders", false, true}};
    // Each action copies its table row, because the table is local to the constructor and gone
    // when the menu is used.
    for (const auto& command : commands)
        PopupTree->addAction(command.Caption, this,
                             [this, command] { CheckSelected(command.Checked, command.WithSubfolders); });
    connect(Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // A right click selects the node under it.
        if (TJubTreeViewNode* node = Tree->NodeAt(point)) Tree->SetSelected(node);
        PopupTree->popup(Tree->viewport()->mapToGlobal(point));
    });

    // Two button rows share one place; Setup shows the one that fits the driver, with or without
    // the quick pass.
    Pages = new QStackedWidget(this);
    PageSyncBoth = new QWidget;
    auto* both = new QHBoxLayout(PageSyncBoth);
    both->addStretch();
    connect(AddButton(both, "&Full Synchronize"), &QPushButton::clicked, this,
            [this] { SyncButtonClick(TSyncPassMode::Full); });
    connect(AddButton(both, "&Quick Synchronize"), &QPushButton::clicked, this,
            [this] { SyncButtonClick(TSyncPassMode::Quick); });
    connect(AddButton(both, "&Cancel"), &QPushButton::clicked, this, &QDialog::reject);
    PageSyncFull = new QWidget;
    auto* full = new QHBoxLayout(PageSyncFull);
    full->addStretch();
    connect(AddButton(full, "&Synchronize"), &QPushButton::clicked, this,
            [this] { SyncButtonClick(TSyncPassMode::Full); });
    connect(AddButton(full, "Cancel"), &QPushButton::clicked, this, &QDialog::reject);
    Pages->addWidget(PageSyncBoth);
    Pages->addWidget(PageSyncFull);
    layout->addWidget(Pages);

    auto* options = new QHBoxLayout;
    connect(AddButton(options, "&Options..."), &QPushButton::clicked, this,
            [this] { TDlgWrapper::ShowOptions(this, FSession, 1); });
    options->addStretch();
    layout->addLayout(options);
}

TFormSync::~TFormSync() {
    // The context outlives this body as a member, so it lets go of the tree before the node data
    // is freed. The tree itself is a child widget and still exists here.
    if (FContext) FContext->Tree = nullptr;
    Tree->FreeNodeData();
}

// With runAtOnce the dialog is shown and the run made before returning, and the result is true
// unless an exception leaves. Otherwise the result is true only if a run reached its finish step,
// which accepts the dialog; Cancel gives false.
bool TFormSync::Execute(QWidget* parent, TQoSession* session, std::optional<TSyncPassMode> runAtOnce, bool closeAtEnd) {
    std::unique_ptr<TFormSync> dialog;
    {
        // The inner block ends the hourglass before the dialog waits for the user.
        TCltHourglass hourglass;
        dialog = std::make_unique<TFormSync>(parent);
        dialog->Setup(session);
    }
    dialog->CloseAtEnd = closeAtEnd;
    if (runAtOnce) {
        dialog->show();
        dialog->SyncButtonClick(*runAtOnce);
        return true;
    }
    return dialog->exec() == QDialog::Accepted;
}

// Must precede any button, since RunSync works on the context made here. The driver is consulted
// only after LoadStoreTree, as nothing in this method sets it earlier.
void TFormSync::Setup(TQoSession* session) {
    FSession = session;
    FContext = std::make_unique<TCltSyncContext>();
    FContext->Tree = Tree;
    FContext->Session = session;
    TPelmaraOL* main = TPelmaraOL::Global();
    FContext->Sources = main ? main->Sources() : nullptr;
    FContext->LogDetails = Configuration->SyncLogDetails->GetAsBoolean();
    FContext->LoadStoreTree();
    // Every folder shows checked, as the synchronize buttons take them.
    Tree->SetAllChecked(true);
    Tree->ExpandTopLevel();
    Pages->setCurrentWidget(FContext->Driver->SupportsQuickSync ? PageSyncBoth : PageSyncFull);
}

void TFormSync::SyncButtonClick(TSyncPassMode mode) {
    // Checks everything again, so folders unticked through the menu are taken too.
    Tree->SetAllChecked(true);
    RunSync(mode);
}

void TFormSync::CheckSelected(bool checked, bool withSubfolders) {
    TJubTreeViewNode* node = Tree->Selected();
    if (!node) return;
    // The tree's method takes the subfolders along; the node's own changes just that node.
    if (withSubfolders) {
        Tree->SetNodeChecked(node, checked);
    } else {
        node->SetChecked(checked);
    }
}

void TFormSync::RunSync(TSyncPassMode mode) {
    TCltSyncContext& context = *FContext;
    // The dialog steps aside for the progress dialog.
    hide();
    TTxnDataSource* source = context.Sources ? context.Sources->FindSourceByName(context.Driver->SourceName) : nullptr;
    // Thrown while events are still on, so there is nothing for the finish step to restore.
    if (!source) throw EQoError("No message source is defined");
    context.SourceEid = source->SourceEid;
    context.Mode = mode;
    // Reads the ticks from the tree, so it has to follow SetAllChecked in SyncButtonClick.
    context.TakeCheckedFolders();
    context.CatalogGuid = FSession->EventQueue ? FSession->EventQueue->CatalogGuid : Rtl::TGUID{};
    context.CatalogDirectory = Configuration->GetCatalogPath(context.CatalogGuid);
    // Who the user is before the pass files the mail, who the correspondents are after it; each once
    // per catalog.
    context.ScanAddresses = TCltMyAddresses::RunStep;
    context.ImportContacts = TCltImportContacts::RunStep;

    // From here until finish, the main session's queue takes no events and the store's
    // notifications are held back. Anything added between this point and the try must not throw,
    // or both would stay off.
    SetEventsAccepted(FSession, false);
    SuspendMapiEvents();
    if (TPelmaraOL* main = TPelmaraOL::Global()) {
        // The views reload after the run and find their expanded and selected folders again.
        TCltHourglass hourglass;
        main->SaveExpandStates();
    }
    // Runs when the progress dialog and the run's session are already gone, so the context gets
    // the main session back first. The queue is enabled before the bulk pair is posted, and
    // dispatching follows before the sources and the active view are refreshed.
    auto finish = [this, &context] {
        context.Session = FSession;
        if (TPelmaraOL* main = TPelmaraOL::Global()) main->repaint();
        SetEventsAccepted(FSession, true);
        if (FSession->EventQueue) {
            FSession->EventQueue->PostEvent(QoEventBulkBegin);
            FSession->EventQueue->PostEvent(QoEventBulkEnd);
        }
        TQoRouter::Global()->DispatchEvents(FSession);
        if (context.Sources) context.Sources->Refresh(FSession);
        if (TPelmaraOL* main = TPelmaraOL::Global())
            if (TCltViewFolder* view = main->ActiveView()) view->Activate();
        // What the store reported during the run is processed now.
        ResumeMapiEvents();
        accept();
    };
    try {
        TRunSession runSession(context.CatalogGuid);
        // Valid only inside this block; finish replaces the pointer after the run's session has
        // been freed.
        context.Session = runSession.Get();
        // Freed before the run's session: it waits for the worker.
        TFormSyncStatus progress(parentWidget());
        progress.SetContext(&context);
        progress.CloseAtEnd = CloseAtEnd;
        if (OnProgressDialog) OnProgressDialog(progress);
        // Returns when the progress dialog closes, so this method covers the whole run.
        progress.exec();
    } catch (...) {
        // The failed run is tidied up like a finished one, including accept, and then the same
        // exception goes on to the caller.
        finish();
        throw;
    }
    finish();
}
