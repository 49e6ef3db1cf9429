/*
 * Sets up, runs and stores message searches whose hits are filed in a result folder. Selecting a
 * folder reads its Text3, and LoadSearchSpec turns that text into check boxes, restriction and
 * phrase. RunSearch copies these into the search context, searches on a second session behind a
 * modal status dialog, and writes the settings back to Text3. The new-search view edits the
 * settings, keeps a phrase history and copies a result into a saved search; the saved-search view
 * shows them read-only and reruns them. RestrictList and ExcludeRestriction belong together: the
 * same list means "only these" or "all but these".
 */
#include "CltViewSearch.h"

#include "AppFolderTypes.h"
#include "CltHourglass.h"
#include "CltSearchThread.h"
#include "CltTreeUtils.h"
#include "DlgSearchStatus.h"
#include "JubGlobal.h"
#include "JubImageList.h"
#include "JubMessageDialog.h"
#include "JubTreeView.h"
#include "QoEventQueue.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "MdoRichEditView.h"
#include "RtlFiles.h"
#include "RtlText.h"
#include "TxnFolderBatch.h"
#include "TxnFolderRead.h"
#include "TxnFolderUpdate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Reading and writing the remembered restriction must use the same form, control and kind, or the
// stored choice is not found again.
constexpr const char* kFormName = "PelmaraOL";
constexpr const char* kRestrictControl = "EditRestrict";
constexpr int32_t kStringControl = 256;
// Counted in UTF-16 units, as Cut measures.
constexpr size_t kLabelLength = 38;

// Turns events of the session off for a scope, and on again on every path.
class TEventsClosed {
public:
    explicit TEventsClosed(TQoSession* session) : FQueue(session ? session->EventQueue : nullptr) {
        if (FQueue) FQueue->Enabled = false;
    }
    ~TEventsClosed() {
        // This sets the queue to enabled and does not restore an earlier state, so two of these
        // scopes on one session must follow each other and not nest. RunSearch ends its scope
        // before SaveCancelledSearch opens another.
        if (FQueue) FQueue->Enabled = true;
    }
    TEventsClosed(const TEventsClosed&) = delete;
    TEventsClosed& operator=(const TEventsClosed&) = delete;

private:
    TQoEventQueue* FQueue;
};

std::string Cut(const std::string& text, size_t length) {
    // Measuring and cutting in UTF-16 keeps a multi-byte UTF-8 sequence from being split. Forty
    // "é" are 80 bytes but 40 units, so a length of 38 keeps 38 letters.
    std::u16string wide = Rtl::Utf8ToUtf16(text);
    if (wide.size() <= length) return text;
    return Rtl::Utf16ToUtf8(wide.substr(0, length));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCltViewSearch

TCltViewSearch::TCltViewSearch() = default;

TCltViewSearch::~TCltViewSearch() {
    if (FRestrictEdit) {
        try {
            // Whatever the field shows is stored, a folder path included. On reading, any text
            // other than AllButDeleted counts as all folders. An exception must not leave the
            // destructor, hence the catch.
            RememberRestriction(FRestrictEdit->text().toStdString());
            if (Configuration) Configuration->SaveModified();
        } catch (...) {
            // A configuration that cannot be written loses only the remembered choice.
        }
    }
    // The host's label outlives the view.
    if (SearchLabel && FOwnPanel && FOwnPanel->isAncestorOf(SearchLabel)) {
        SearchLabel->hide();
        // Deleting a widget deletes its children, so a label placed inside the panel goes back to
        // its first parent before the panel goes.
        SearchLabel->setParent(FSearchLabelHome);
    }
    delete FOwnPanel;
}

std::string TCltViewSearch::RememberedRestriction() {
    if (!Configuration) return {};
    TJubRegIniValue value;
    Configuration->ReadControlValue(kFormName, kRestrictControl, value, std::string(), kStringControl);
    // A value of another type, like a missing configuration, reads as empty text, which callers
    // treat as no special choice.
    const std::string* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

void TCltViewSearch::RememberRestriction(const std::string& text) {
    if (Configuration) Configuration->WriteControlValue(kFormName, kRestrictControl, kStringControl, text);
}

// Builds the controls that both search views have. Each call makes a new panel, so it runs once
// per view, before the base binding, whose selection already fills these controls. The derived
// views then insert their own widgets at index 0 to place them above.
void TCltViewSearch::CreateSharedControls(const QString& primaryText) {
    QWidget* parent = SearchPanel ? SearchPanel : ParentControl;
    FOwnPanel = new QWidget(parent);
    auto* layout = new QVBoxLayout(FOwnPanel);
    layout->setContentsMargins(2, 2, 2, 2);
    // A parent without a layout gets one, because the panel would otherwise not be sized with it.
    // A layout that is already there is used as it is.
    if (parent && !parent->layout()) {
        auto* outer = new QVBoxLayout(parent);
        outer->setContentsMargins(0, 0, 0, 0);
    }
    if (parent && parent->layout()) parent->layout()->addWidget(FOwnPanel);
    // The restriction's label on a line of its own, so that the folder text gets the pane's width.
    layout->addWidget(new QLabel("Within this folder:", FOwnPanel));
    FRestrictRow = new QHBoxLayout;
    FRestrictImage = new QLabel(FOwnPanel);
    FRestrictImage->setFixedSize(16, 16);
    FRestrictEdit = new QLineEdit(FOwnPanel);
    FRestrictEdit->setReadOnly(true);
    FRestrictEdit->setMinimumWidth(0);
    FRestrictRow->addWidget(FRestrictImage);
    FRestrictRow->addWidget(FRestrictEdit, 1);
    layout->addLayout(FRestrictRow);
    FSubjectOnlyCheck = new QCheckBox("Search subject only", FOwnPanel);
    FFuzzyCheck = new QCheckBox("Match similar words", FOwnPanel);
    layout->addWidget(FSubjectOnlyCheck);
    layout->addWidget(FFuzzyCheck);
    FPrimaryButton = new QPushButton(primaryText, FOwnPanel);
    layout->addWidget(FPrimaryButton);
    // The clicked signal comes from the user's clicks and not from setChecked, so loading a stored
    // search into the boxes does not run these handlers.
    QObject::connect(FSubjectOnlyCheck, &QCheckBox::clicked, this, [this] { SubjectOnlyClick(); });
    QObject::connect(FFuzzyCheck, &QCheckBox::clicked, this, [this] { FuzzySearchClick(); });
    // The edit is its own context object, so the connection ends with it and the captured pointer
    // cannot outlive it.
    QObject::connect(FRestrictEdit, &QLineEdit::textChanged, FRestrictEdit,
                     [edit = FRestrictEdit](const QString& text) { edit->setToolTip(text); });
    AddOwnControl(FOwnPanel);
}

void TCltViewSearch::BindControls() {
    // Acquired before the base binds, so the context exists for whatever the binding sets off.
    // BuildSearchSpec reads the phrase from it.
    FContext = AcquireSearchContext();
    TCltViewFolder::BindControls();
}

void TCltViewSearch::Show() {
    TCltViewFolder::Show();
    PlaceSearchLabel();
}

void TCltViewSearch::PlaceSearchLabel() {
    QWidget* home = FBox ? FBox->parentWidget() : nullptr;
    auto* layout = home ? qobject_cast<QBoxLayout*>(home->layout()) : nullptr;
    if (!SearchLabel || !layout) return;
    // Remembered on the first call only. After that the label's parent is the box's parent, which
    // is not where the destructor must return it.
    if (!FSearchLabelHome) FSearchLabelHome = SearchLabel->parentWidget();
    // Taking the label out first keeps the index below right when the view shows again. With the
    // label at 3 and the box at 4, the box moves to 3 and the label goes back in at 3, directly
    // before it.
    if (QWidget* at = SearchLabel->parentWidget(); at && at->layout()) at->layout()->removeWidget(SearchLabel);
    layout->insertWidget(layout->indexOf(FBox), SearchLabel);
    SearchLabel->show();
}

void TCltViewSearch::SelectionChanged() {
    // The stored settings are loaded before the base handles the selection, so the controls
    // already match the folder by then.
    if (TTxnDataFolder* folder = SelectedFolder()) {
        TTxnFolderRead read;
        read.FolderEid = folder->FolderEid;
        read.Detail = true;
        RunTxn(read);
        auto* detail = dynamic_cast<TTxnDataFolderDetail*>(read.Folder.get());
        // A folder without detail data gives an empty text, on which LoadSearchSpec returns at
        // once and leaves the controls as they were.
        LoadSearchSpec(detail ? detail->Text3 : std::string());
    }
    TCltViewFolder::SelectionChanged();
}

void TCltViewSearch::RunTxn(TTxn& txn) {
    if (!Session) throw EQoError("No catalog session.");
    txn.Run(Session);
}

void TCltViewSearch::Message(const std::string& text) {
    if (ShowMessage) ShowMessage(text);
    else JubShowMessage(text);
}

void TCltViewSearch::SetRestriction(const std::string& text) {
    if (!FRestrictEdit) return;
    // setText leaves the cursor at the end, which would scroll a long text to its tail.
    FRestrictEdit->setText(QString::fromStdString(text));
    // A long folder path shows from its top folder on.
    FRestrictEdit->setCursorPosition(0);
}

// Lists the ids of a node and everything below it, parents before children. With A holding B and
// C, and B holding D, the result is A, B, D, C. The root comes first, and LoadSearchSpec relies on
// that to find the chosen folder again. A null node gives an empty list.
std::vector<TrQoEid> TCltViewSearch::Subtree(TJubTreeViewNode* node) {
    std::vector<TrQoEid> eids;
    if (!node) return eids;
    std::vector<TJubTreeViewNode*> stack{node};
    while (!stack.empty()) {
        TJubTreeViewNode* at = stack.back();
        stack.pop_back();
        if (TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(at)) eids.push_back(folder->FolderEid);
        // Children are pushed last to first, so that the first one is popped next and the tree's
        // order is kept.
        for (int i = at->Count() - 1; i >= 0; --i) stack.push_back(at->Item(i));
    }
    return eids;
}

void TCltViewSearch::ShowNodeImage(TCltViewFolder* view, TJubTreeViewNode* node) {
    if (!FRestrictImage) return;
    // The old image goes first, so a call with null view and node is the way to blank it.
    FRestrictImage->clear();
    if (view && node && view->Images && view->Images->Valid(node->ImageIndex()))
        FRestrictImage->setPixmap(view->Images->Pixmap(node->ImageIndex()));
}

void TCltViewSearch::RestrictToAllButDeleted() {
    // If the folder view or its recycle root is not found, the list stays empty with
    // ExcludeRestriction set, so no folder is left out.
    RestrictList.clear();
    ExcludeRestriction = true;
    TCltViewFolder* myFolders = ViewOfKind ? ViewOfKind(vkMyFolders) : nullptr;
    if (!myFolders || !myFolders->Tree()) return;
    for (TJubTreeViewNode* node : myFolders->Tree()->Items().AllNodes()) {
        TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
        if (folder && folder->FolderType == ftSyncRecycleRoot) {
            RestrictList = Subtree(node);
            return;
        }
    }
}

// Gathers the present settings into the text kept in Text3. ExcludeRestriction is not stored;
// loading derives it again from the restriction text.
std::string TCltViewSearch::BuildSearchSpec() const {
    TCltSearchSpec spec;
    if (FRestrictEdit) spec.Restriction = FRestrictEdit->text().toStdString();
    spec.SubjectOnly = FSubjectOnlyCheck && FSubjectOnlyCheck->isChecked() ? '1' : '0';
    spec.Fuzzy = FFuzzyCheck && FFuzzyCheck->isChecked() ? '1' : '0';
    spec.RestrictViewKind = RestrictViewKind;
    spec.Folders = RestrictList;
    // The phrase is that of the last search run and not what the box now holds, so typing after a
    // search does not alter what is saved with its result.
    if (FContext) spec.Phrase = FContext->Phrase;
    // The leading colons pick the free function; the member of the same name would hide it.
    return ::BuildSearchSpec(spec);
}

void TCltViewSearch::LoadSearchSpec(const std::string& text) {
    if (text.empty()) return;
    TCltSearchSpec spec;
    // A saved-search text that does not parse is no saved search: the fields show their defaults.
    if (!ParseSearchSpec(text, spec)) spec = TCltSearchSpec();
    // A flag other than '0' or '1' leaves its box as it is.
    auto setCheck = [](QCheckBox* box, char flag) {
        if (box && flag == '1') box->setChecked(true);
        else if (box && flag == '0') box->setChecked(false);
    };
    setCheck(FSubjectOnlyCheck, spec.SubjectOnly);
    setCheck(FFuzzyCheck, spec.Fuzzy);
    // The kind comes from stored text, so it is forced into 0 to 255 before the cast: 300 becomes
    // 255 and -5 becomes 0.
    RestrictViewKind = static_cast<TCltViewKind>(std::clamp<int32_t>(spec.RestrictViewKind, 0, 255));
    TCltViewFolder* view = RestrictViewKind != vkNone && ViewOfKind ? ViewOfKind(RestrictViewKind) : nullptr;
    // The first id is the folder that was chosen, as Subtree lists the root first. It is needed
    // only for the image; the whole stored list still restricts the search.
    TJubTreeViewNode* node = view && !spec.Folders.empty() ? view->FindNode(spec.Folders.front()) : nullptr;
    RestrictList = spec.Folders;
    std::string restriction = spec.Restriction;
    // A stored search without a restriction text takes the remembered choice, and all folders
    // unless that choice was AllButDeleted.
    if (restriction.empty()) restriction = RememberedRestriction() == AllButDeleted ? AllButDeleted : AllFolders;
    SetRestriction(restriction);
    // Here the stored ids give way to a list rebuilt from the present recycle folder, so folders
    // deleted since the search was saved are left out too.
    if (restriction == AllButDeleted) {
        RestrictToAllButDeleted();
    } else {
        ExcludeRestriction = false;
    }
    Phrase = spec.Phrase;
    ShowPhrase(Phrase);
    ShowNodeImage(nullptr, nullptr);
    if (view && node && restriction != AllFolders && restriction != AllButDeleted) ShowNodeImage(view, node);
}

// Runs the search with the current Phrase, check boxes and restriction, and files its hits in the
// given folder. Callers pass a copy or a freshly read folder, not a tree node's own data, because
// the tree can change while the dialog runs.
void TCltViewSearch::RunSearch(const TTxnDataFolder& folder) {
    if (!Session) throw EQoError("No catalog session.");
    {
        TCltHourglass hourglass;
        // The hits of an earlier search leave first, so that old and new results do not mix.
        TTxnFolderDeleteShortcuts earlier;
        earlier.FolderEid = folder.FolderEid;
        RunTxn(earlier);
    }
    if (!FContext) FContext = AcquireSearchContext();
    TCltSearchContext& context = *FContext;
    // The context is kept between searches, so it is reset before the new settings go in.
    context.Reset();
    context.Phrase = Phrase;
    context.Fuzzy = FFuzzyCheck && FFuzzyCheck->isChecked();
    context.SubjectOnly = FSubjectOnlyCheck && FSubjectOnlyCheck->isChecked();
    context.RestrictList = RestrictList;
    context.ExcludeRestriction = ExcludeRestriction;
    context.TargetFolder = folder.FolderEid;
    // The dialog runs an event loop in which the box could be destroyed; the QPointer then turns
    // null and the text is not read.
    QPointer<QLineEdit> typingBox = qobject_cast<QLineEdit*>(TypingTarget());
    {
        // Events stay off from connecting to disconnecting. The scope ends before the refresh
        // transaction below, which needs them on to reach the views.
        TEventsClosed closed(Session);
        // The search thread works on a session of its own, so the GUI thread's session is never
        // used by two threads at once.
        TQoRouter* router = TQoRouter::Global();
        if (!router) throw EQoError("No catalog session.");
        std::unique_ptr<TQoSession> searchSession = router->Connect(Catalog, "ClientSearch", 0, false, 0);
        try {
            // The references captured here stay valid: the dialog is destroyed at the end of the
            // try block, before either Disconnect gives up the session.
            TDlgSearchStatus dialog(MainWindow, context, [&] { SearchThreadExecute(searchSession.get(), context); });
            dialog.KeyTarget = TypingTarget();
            dialog.Setup();
            // The folder is empty until the hits are filed: the count would read as none found.
            if (Active && StatusPanel) StatusPanel->SetText(SearchStatusText(sstSearching));
            dialog.exec();
            if (typingBox) TypedDuringSearch = typingBox->text().toStdString();
        } catch (...) {
            // The search session is given back on the error path as well, and the error goes on to
            // the caller.
            router->Disconnect(searchSession);
            throw;
        }
        router->Disconnect(searchSession);
    }
    // One refresh takes the place of the events that were held back while the hits were filed.
    TTxnFolderRefreshEvent refresh;
    refresh.FolderId = folder.FolderEid;
    RunTxn(refresh);
    const std::string error = context.TakeErrorText();
    if (!error.empty()) Message("Search : " + error);
    // An exception of the search is carried over as a pointer; rethrowing it here is the way to
    // reach its std::exception and report it on this thread.
    if (std::exception_ptr failure = context.TakeFailure()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            ExceptionHandler->HandleException(this, e);
        }
    }
    // A cancelled search keeps its settings but loses its partial hits; otherwise hits and
    // settings both stay.
    if (context.Status == sstCancelled) {
        SaveCancelledSearch(folder);
    } else {
        WriteSearchSpec(folder.FolderEid, false);
    }
}

void TCltViewSearch::WriteSearchSpec(const TrQoEid& folderEid, bool clearText1) {
    // The folder changed while the search filled it: the update goes by its version as it is now.
    TTxnFolderRead read;
    read.FolderEid = folderEid;
    RunTxn(read);
    TTxnFolderUpdate update;
    // If the folder cannot be read, the update goes by the id that was passed in.
    update.FolderEid = read.Folder ? read.Folder->FolderEid : folderEid;
    // Text1 is given no value here, so the flag alone decides whether it is cleared. SaveSearch is
    // the one caller that asks for it.
    update.SetText1 = clearText1;
    update.SetText3 = true;
    update.Text3 = BuildSearchSpec();
    RunTxn(update);
}

// Stores the settings and empties the folder while events are off, then sends a single refresh, so
// the views do not follow the steps in between. ClearClick uses it as well, to empty the result
// folder.
void TCltViewSearch::SaveCancelledSearch(const TTxnDataFolder& folder) {
    {
        TEventsClosed closed(Session);
        WriteSearchSpec(folder.FolderEid, false);
        TTxnFolderDeleteShortcuts remove;
        remove.FolderEid = folder.FolderEid;
        RunTxn(remove);
    }
    TTxnFolderRefreshEvent refresh;
    refresh.FolderId = folder.FolderEid;
    RunTxn(refresh);
}

// ---------------------------------------------------------------------------------------------
// TCltViewSearchNew

TCltViewSearchNew::~TCltViewSearchNew() {
    try {
        // The base destructor, which deletes the panel and a phrase box made in it, runs after
        // this one, so the box can still be read.
        SaveHistory();
    } catch (...) {
        // The history is a convenience; a failed write loses only it.
    }
}

void TCltViewSearchNew::BindControls() {
    // The controls come first: the folder view's binding selects the result folder, whose
    // search is then shown in them.
    CreateSharedControls("Search Now");
    auto* layout = static_cast<QVBoxLayout*>(FOwnPanel->layout());
    // A host may supply its own phrase box; only one made here goes into the panel's layout.
    if (!PhraseBox) {
        PhraseBox = new QComboBox(FOwnPanel);
        layout->insertWidget(0, PhraseBox);
    }
    PhraseBox->setEditable(true);
    // Enter must not add items by itself. AddToHistory does that, with its checks for duplicates
    // and length.
    PhraseBox->setInsertPolicy(QComboBox::NoInsert);
    // A long phrase in the history does not widen the pane.
    PhraseBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    PhraseBox->setMinimumContentsLength(8);
    FBrowseButton = new QPushButton(">", FOwnPanel);
    FBrowseButton->setFixedWidth(FBrowseButton->fontMetrics().horizontalAdvance(">") + 20);
    FRestrictRow->addWidget(FBrowseButton);
    auto* buttons = new QHBoxLayout;
    FSaveButton = new QPushButton("Save", FOwnPanel);
    FClearButton = new QPushButton("Clear", FOwnPanel);
    buttons->addWidget(FSaveButton);
    buttons->addWidget(FClearButton);
    layout->addLayout(buttons);
    FSearchTips = new TMdoRichEdit(nullptr, FOwnPanel);
    FSearchTips->setMinimumWidth(0);
    layout->addWidget(FSearchTips, 1);
    FBox = FSearchTips;
    // Inserted at index 0 after the phrase box was, so the page tabs end up above it.
    if (!SearchPages) {
        SearchPages = new QTabBar(FOwnPanel);
        SearchPages->addTab("New");
        SearchPages->addTab("Saved");
        static_cast<QVBoxLayout*>(layout)->insertWidget(0, SearchPages);
    }
    FRestrictMenu = new QMenu(FOwnPanel);
    TCltViewSearch::BindControls();
    // The tree stays out of sight but keeps working: its selected folder is the result folder of
    // every search here.
    if (Tree()) Tree()->hide();

    Rtl::TStringList history;
    if (Configuration) Configuration->SearchPhrase->ReadStrings(history);
    PhraseBox->clear();
    for (const std::string& phrase : history) PhraseBox->addItem(QString::fromStdString(phrase));
    // Runs after the base binding because it needs the selected result folder. It empties that
    // folder of earlier hits and clears the phrase that filling the box may have put in the edit
    // field.
    ClearClick();
    if (!FTipsLoaded) LoadSearchTips();
    FSaveButton->setEnabled(false);
    PhraseBox->setFocus();
    PhraseBox->setToolTip(PhraseBox->currentText());
}

void TCltViewSearchNew::LoadSearchTips() {
    // Set before the file is opened, so a missing file is not tried again.
    FTipsLoaded = true;
    QFile file(QString::fromStdString(Rtl::ExtractFilePath(Rtl::ProgramFileName()) + "SearchTips.RTF"));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray rtf = file.readAll();
    std::string error;
    // Tips that do not read are left as far as they read.
    FSearchTips->LoadRichText(std::string_view(rtf.constData(), static_cast<size_t>(rtf.size())), error);
}

void TCltViewSearchNew::Activate() {
    TCltViewSearch::Activate();
    // Activate runs again after each search, and a second set of connections would start two
    // searches for one click.
    if (!FHooked && PhraseBox) {
        FHooked = true;
        QObject::connect(FPrimaryButton, &QPushButton::clicked, this, [this] { SearchNowClick(); });
        QObject::connect(FSaveButton, &QPushButton::clicked, this, [this] {
            if (TTxnDataFolder* folder = SelectedFolder()) SaveSearch(*folder);
        });
        QObject::connect(FClearButton, &QPushButton::clicked, this, [this] { ClearClick(); });
        QObject::connect(FBrowseButton, &QPushButton::clicked, this, [this] {
            BuildRestrictMenu();
            FRestrictMenu->popup(FBrowseButton->mapToGlobal(QPoint(FBrowseButton->width(), 0)));
        });
        // An edited phrase no longer belongs to the hits on show, so Save goes off. The signal
        // also comes when code changes the text.
        QObject::connect(PhraseBox, &QComboBox::editTextChanged, this, [this](const QString& text) {
            PhraseBox->setToolTip(text);
            FSaveButton->setEnabled(false);
        });
        if (QLineEdit* edit = PhraseBox->lineEdit())
            QObject::connect(edit, &QLineEdit::returnPressed, this, [this] { SearchNowClick(); });
    }
    if (FPrimaryButton) FPrimaryButton->setEnabled(true);
    // The phrase box takes the focus only while the first page, New, is in front.
    if (PhraseBox && (!SearchPages || SearchPages->currentIndex() == 0)) PhraseBox->setFocus();
}

void TCltViewSearchNew::ShowPhrase(const std::string& text) {
    if (!PhraseBox) return;
    PhraseBox->setEditText(QString::fromStdString(text));
    PhraseBox->setToolTip(PhraseBox->currentText());
}

void TCltViewSearchNew::SearchNowClick() {
    TTxnDataFolder* selected = SelectedFolder();
    if (!selected || !PhraseBox) return;
    // Copied because the tree's own folder data can be replaced while the search runs.
    const TTxnDataFolder folder = *selected;
    Phrase = PhraseBox->currentText().toStdString();
    // Set in advance, so that the box gets the searched phrase back if the search fails before the
    // dialog has read anything.
    TypedDuringSearch = Phrase;
    // The closing steps sit in a destructor so that they run when RunSearch throws as well, and
    // the view is usable again either way.
    struct TAfter {
        TCltViewSearchNew& View;
        std::string Phrase;
        ~TAfter() {
            // Save is offered only for a search that found something; SaveSearch makes the same
            // test.
            View.FSaveButton->setEnabled(View.FContext && View.FContext->HitCount > 0);
            View.AddToHistory(Phrase);
            View.Activate();
            // Showing the result folder again put the searched phrase back: what was typed while
            // the search ran stays instead.
            View.PhraseBox->setEditText(QString::fromStdString(View.TypedDuringSearch));
        }
    } after{*this, Phrase};
    RunSearch(folder);
}

QWidget* TCltViewSearchNew::TypingTarget() { return PhraseBox ? PhraseBox->lineEdit() : nullptr; }

void TCltViewSearchNew::AddToHistory(const std::string& phrase) {
    if (phrase.empty() || !PhraseBox) return;
    // A phrase already listed keeps its place and is not moved to the top. A new one enters at the
    // top, and the last ones drop out beyond MaxHistory.
    if (PhraseBox->findText(QString::fromStdString(phrase), Qt::MatchExactly) >= 0) return;
    PhraseBox->insertItem(0, QString::fromStdString(phrase));
    while (PhraseBox->count() > MaxHistory) PhraseBox->removeItem(PhraseBox->count() - 1);
    // Inserting and removing items can change the current item and its text, so the phrase is put
    // back.
    PhraseBox->setEditText(QString::fromStdString(phrase));
}

void TCltViewSearchNew::SaveHistory() {
    if (!PhraseBox || !Configuration) return;
    Rtl::TStringList history;
    for (int i = 0; i < PhraseBox->count() && i < MaxHistory; ++i)
        history.push_back(PhraseBox->itemText(i).toStdString());
    Configuration->SearchPhrase->WriteStrings(history);
}

void TCltViewSearchNew::ClearClick() {
    TCltHourglass hourglass;
    if (PhraseBox) PhraseBox->setEditText(QString());
    // The folder is emptied before the fields are reset, so the text written to it still holds the
    // boxes and restriction as they were. The copy protects the folder's data from tree changes on
    // the way.
    if (TTxnDataFolder* folder = SelectedFolder()) SaveCancelledSearch(TTxnDataFolder(*folder));
    if (FSubjectOnlyCheck) FSubjectOnlyCheck->setChecked(false);
    if (FFuzzyCheck) FFuzzyCheck->setChecked(false);
    RestrictViewKind = vkNone;
    // Clearing returns to the remembered choice and not simply to all folders.
    if (RememberedRestriction() == AllButDeleted) {
        SetRestriction(AllButDeleted);
        RestrictToAllButDeleted();
    } else {
        SetRestriction(AllFolders);
        RestrictList.clear();
        ExcludeRestriction = false;
    }
    ShowNodeImage(nullptr, nullptr);
    if (PhraseBox) PhraseBox->setFocus();
    if (FSaveButton) FSaveButton->setEnabled(false);
}

void TCltViewSearchNew::BuildRestrictMenu() {
    FRestrictMenu->clear();
    // The number passed on is 0 for all folders, -1 for all but deleted, and otherwise the kind of
    // the view to choose from.
    FRestrictMenu->addAction(AllFolders, this, [this] { ChooseRestriction(0); });
    FRestrictMenu->addAction(AllButDeleted, this, [this] { ChooseRestriction(-1); });
    FRestrictMenu->addSeparator();
    // Without the list of views or the chooser, the menu offers just the two fixed choices.
    if (!Views || !ChooseFolder) return;
    for (TCltViewFolder* view : Views()) {
        // This view's own folder receives the hits, so it is not offered as a place to search.
        if (view->ViewKind == vkNewSearch) continue;
        // The kind is captured and not the view, which is looked up again when the entry is
        // picked.
        const TCltViewKind kind = view->ViewKind;
        FRestrictMenu->addAction(QString::fromStdString(view->GetName() + "..."), this,
                                 [this, kind] { ChooseRestriction(kind); });
    }
}

void TCltViewSearchNew::ChooseRestriction(int tag) {
    if (tag == 0 || tag == -1) {
        const std::string text = tag == 0 ? AllFolders : AllButDeleted;
        SetRestriction(text);
        // Only the two fixed choices are remembered at this point; a chosen folder is not.
        RememberRestriction(text);
        RestrictViewKind = vkNone;
        ShowNodeImage(nullptr, nullptr);
        if (tag == 0) {
            RestrictList.clear();
            ExcludeRestriction = false;
        } else {
            RestrictToAllButDeleted();
        }
        return;
    }
    TCltViewFolder* view = ViewOfKind ? ViewOfKind(static_cast<TCltViewKind>(tag)) : nullptr;
    if (!view || !ChooseFolder) return;
    TJubTreeViewNode* node = nullptr;
    std::string folderText;
    // A cancelled choice returns before anything is changed, so the earlier restriction stands.
    if (!ChooseFolder(*view, node, folderText) || !node) return;
    FSaveButton->setEnabled(false);
    // The list is taken now: folders made below this one later are not part of the restriction.
    RestrictList = Subtree(node);
    ExcludeRestriction = false;
    RestrictViewKind = view->ViewKind;
    SetRestriction(folderText);
    ShowNodeImage(view, node);
}

void TCltViewSearchNew::SearchWithinFolder(TCltViewFolder& view, TJubTreeViewNode* node) {
    if (!node) return;
    if (SearchPages) SearchPages->setCurrentIndex(0);
    if (FSaveButton) FSaveButton->setEnabled(false);
    RestrictList = Subtree(node);
    ExcludeRestriction = false;
    RestrictViewKind = view.ViewKind;
    std::vector<std::string> names;
    // Names are gathered from the node up to its root and then joined in reverse. For Project
    // below Inbox the list is Project, Inbox and the path reads Inbox\Project. A node without
    // folder data gives its own text.
    for (TJubTreeViewNode* at = node; at; at = at->Parent()) {
        TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(at);
        names.push_back(folder ? Rtl::Utf16ToUtf8(folder->DisplayName) : at->Text());
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "\\") + *it;
    SetRestriction(path);
    ShowNodeImage(&view, node);
    if (PhraseBox) PhraseBox->setFocus();
}

void TCltViewSearchNew::SaveSearch(const TTxnDataFolder& resultFolder) {
    // Without hits there is nothing to save, and the context holds the phrase that names the new
    // folder.
    if (!FContext || FContext->HitCount <= 0) return;
    FSaveButton->setEnabled(false);
    TCltHourglass hourglass;
    // Written before the copy is made, so that the result folder holds the current settings when
    // it is copied.
    WriteSearchSpec(resultFolder.FolderEid, true);
    TTxnFolderCopyShortcuts copy;
    copy.SourceEid = resultFolder.FolderEid;
    MakeFolderEidByte(ftSearchRoot, Catalog, copy.TargetEid);
    copy.Name = Rtl::Utf8ToUtf16(FContext->Phrase);
    RunTxn(copy);
    if (!copy.Folder) return;
    TCltViewSearchSaved* saved = SavedView;
    // SavedView wins when it is set; otherwise the view is looked up by kind, and the cast gives
    // null if it is of another class.
    if (!saved && ViewOfKind) saved = dynamic_cast<TCltViewSearchSaved*>(ViewOfKind(vkSavedSearch));
    // False when the saved tree has no node for the new folder yet. The page is then shown without
    // starting a label edit.
    const bool selected = saved && saved->SelectFolder(copy.Folder->FolderEid);
    if (OnShowSavedPage) OnShowSavedPage();
    else if (SearchPages) SearchPages->setCurrentIndex(1);
    // The editing starts once the tree shows, so that the name typed goes to it.
    if (selected) saved->RenameSelected();
}

// ---------------------------------------------------------------------------------------------
// TCltViewSearchSaved

void TCltViewSearchSaved::BindControls() {
    CreateSharedControls("Rerun Search");
    auto* layout = static_cast<QVBoxLayout*>(FOwnPanel->layout());
    FFolderLabel = new QLabel(FOwnPanel);
    FPhraseEdit = new QLineEdit(FOwnPanel);
    FPhraseEdit->setReadOnly(true);
    // Both widgets go in at index 0, so the label inserted last stands above the phrase.
    layout->insertWidget(0, FPhraseEdit);
    layout->insertWidget(0, FFolderLabel);
    // The boxes only show how the saved search was made, so the user cannot change them here.
    FSubjectOnlyCheck->setEnabled(false);
    FFuzzyCheck->setEnabled(false);
    TCltViewSearch::BindControls();
    // The saved searches' tree above the selected one's details, laid out with them.
    QWidget* panel = FOwnPanel->parentWidget();
    if (Tree() && panel && panel->layout()) {
        // The cast requires the parent's layout to be vertical, as the one made by
        // CreateSharedControls is. The stretch of 1 gives the tree the spare height.
        static_cast<QVBoxLayout*>(panel->layout())->insertWidget(0, Tree(), 1);
        FBox = Tree();
    }
    ShowPhrase(Phrase);
}

void TCltViewSearchSaved::Activate() {
    TCltViewSearch::Activate();
    if (!FHooked && FPrimaryButton) {
        FHooked = true;
        QObject::connect(FPrimaryButton, &QPushButton::clicked, this, [this] {
            // The search works on a copy, as rerunning refreshes the folder and can replace the
            // node's data.
            if (TTxnDataFolder* folder = SelectedFolder()) RerunSearch(TTxnDataFolder(*folder));
        });
    }
    if (FPrimaryButton) FPrimaryButton->setEnabled(SelectedFolder() != nullptr);
    UpdateLabel();
    if (OnShowSavedPage) OnShowSavedPage();
}

// Besides answering the caption it writes it to the label, cut to 38 units; the returned text
// stays whole. UpdateLabel calls it for that side effect alone.
std::string TCltViewSearchSaved::GetCaption() {
    const std::string caption = TCltViewSearch::GetCaption();
    if (FFolderLabel) FFolderLabel->setText(QString::fromStdString(Cut(caption, kLabelLength)));
    return caption;
}

void TCltViewSearchSaved::UpdateLabel() { GetCaption(); }

void TCltViewSearchSaved::FolderRemoved(TJubTreeViewNode* node) {
    TCltViewSearch::FolderRemoved(node);
    // Counted after the base has handled the removal. With the last search gone there is nothing
    // to rerun, and its phrase must not stay on show.
    if (Tree() && Tree()->Items().Count() == 0) {
        if (FPrimaryButton) FPrimaryButton->setEnabled(false);
        if (FPhraseEdit) FPhraseEdit->clear();
    }
}

void TCltViewSearchSaved::CommitRename(TJubTreeViewNode* node, const std::string& text) {
    TCltViewSearch::CommitRename(node, text);
    // The label holds a copy of the caption, so a rename has to refresh it.
    UpdateLabel();
}

void TCltViewSearchSaved::ShowPhrase(const std::string& text) {
    if (!FPhraseEdit) return;
    FPhraseEdit->setText(QString::fromStdString(text));
    FPhraseEdit->setToolTip(FPhraseEdit->text());
}

void TCltViewSearchSaved::RerunSearch(const TTxnDataFolder& folder) {
    TTxnFolderRead read;
    read.FolderEid = folder.FolderEid;
    read.Detail = true;
    RunTxn(read);
    auto* detail = dynamic_cast<TTxnDataFolderDetail*>(read.Folder.get());
    // The settings come from the stored text and not from the controls, so the rerun uses what was
    // saved with this folder. An empty text leaves the current settings in force.
    LoadSearchSpec(detail ? detail->Text3 : std::string());
    RunSearch(read.Folder ? *read.Folder : folder);
    // Brings the button, the label and the page up to date after the run.
    Activate();
}

bool TCltViewSearchSaved::SelectFolder(const TrQoEid& folderEid) {
    TJubTreeViewNode* node = Tree() ? FindNode(folderEid) : nullptr;
    if (node) Tree()->SetSelected(node);
    // False tells SaveSearch that no node was found, so that it does not rename whatever else is
    // selected.
    return node != nullptr;
}
