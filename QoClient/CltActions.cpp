/*
 * Holds the main window's commands as a table of named actions and keeps their menus, tool bar
 * buttons and keys in step with it. The constructor defines the actions first, then builds the
 * menus from them. A menu entry, a button or a routed key ends in Execute, which refreshes the
 * states through TCltActionRules and then runs the command if it is enabled. Commands reach the
 * window through the host and work on CurrentView, CurrentList and CurrentBody, looked up when
 * they run. Keys and the idle refresh start only with InstallKeyRouting.
 */
#include "CltActions.h"

#include "CltBaseClasses.h"
#include "CltBodyMessage.h"
#include "CltFolderKinds.h"
#include "CltHourglass.h"
#include "CltListSummary.h"
#include "CltOutlook.h"
#include "CltProgram.h"
#include "CltSupportLog.h"
#include "CltViewFolder.h"
#include "CltViewNameFolder.h"
#include "CltViewSearch.h"
#include "DlgFolderTarget.h"
#include "DlgMain.h"
#include "DlgMyAddresses.h"
#include "DlgWrapper.h"
#include "JubExceptionHandler.h"
#include "JubFormState.h"
#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "JubRegAssoc.h"
#include "JubRegIniEntry.h"
#include "JubHeader.h"
#include "JubVirtualListBox.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "TxnWordIndex.h"

#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "WinHelp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <tuple>

using namespace AppFolderTypes;

namespace {

// The most recently constructed TActions; its destructor clears this only if it still points to
// that object.
TActions* gActions = nullptr;

// The edit control inside a focused widget (an editable combo box's line edit).
QWidget* EditControl(QWidget* focus) {
    // A combo box that is not editable has no text to work on, so it counts as no edit control.
    if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->isEditable() ? combo->lineEdit() : nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// False for null or for a widget of another class, as each cast then gives null.
bool HasSelectedText(QWidget* edit) {
    if (auto* line = qobject_cast<QLineEdit*>(edit)) return line->hasSelectedText();
    if (auto* text = qobject_cast<QTextEdit*>(edit)) return text->textCursor().hasSelection();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) return plain->textCursor().hasSelection();
    return false;
}

// Runs cut, copy or paste on the focused edit control.
void EditCommand(const char* command) {
    // Called by slot name because the three edit classes share no base class that declares cut and
    // paste. The name must therefore be an existing slot of each of them.
    if (QWidget* edit = EditControl(QApplication::focusWidget())) QMetaObject::invokeMethod(edit, command);
}

// A widget counts as within itself. Needed because the focus may sit on a child of the tree or
// list, not on the control itself.
bool IsWithin(const QWidget* widget, const QWidget* ancestor) {
    for (; widget; widget = widget->parentWidget())
        if (widget == ancestor) return true;
    return false;
}

// Help contexts of the help file.
constexpr int hcNameProperties = 25;
constexpr int hcViews = 12;
constexpr int hcSearch = 58;
constexpr int hcGettingStarted = 18;

// Forwards the host interface to the real window, so that TActions depends on the interface alone.
// It keeps a reference, so the window must outlive it.
class TMainWindowHost : public TActionsHost {
public:
    explicit TMainWindowHost(TPelmaraOL& window) : FWindow(window) {}
    QWidget* Window() override { return &FWindow; }
    TQoSession* Session() override { return FWindow.SessionMain(); }
    TCltViewKind ActiveViewId() override { return FWindow.GetActiveViewId(); }
    uint8_t ActivePanelId() override { return FWindow.GetActivePanelId(); }
    TCltView* FindView(TCltViewKind kind) override { return FWindow.FindView(kind); }
    void SelectViewTab(int tabNumber) override { FWindow.SelectViewTab(tabNumber); }
    bool IsMyFoldersPaneShown() override { return FWindow.IsMyFoldersPaneShown(); }
    void ShowMyFoldersPane(bool flag) override { FWindow.ShowMyFoldersPane(flag); }
    bool IsPreviewPaneShown() override { return FWindow.IsPreviewPaneShown(); }
    void ShowPreviewPane(bool flag) override { FWindow.ShowPreviewPane(flag); }
    QAbstractButton* ButtonCorrespondentsOnly() override { return FWindow.ButtonCorrespondentsOnly; }
    QAbstractButton* ButtonFilterUnread() override { return FWindow.ButtonFilterUnread; }
    QAbstractButton* ButtonNameProperties() override { return FWindow.ButtonNameProperties; }
    void SetToolBarMode(bool showCaptions, bool showImages) override {
        if (!FWindow.ToolBarButton) return;
        TJubToolBar bar(*FWindow.ToolBarButton);
        TQoConfiguration::SetToolBarMode(bar, showCaptions, showImages);
    }
    bool ToolBarCaptions() override {
        // Any style but icon-only counts as having captions, and below any but text-only as having
        // images; text beside or under icons gives true for both. Without a tool bar both are
        // false and no mode is checked.
        return FWindow.ToolBarButton && FWindow.ToolBarButton->toolButtonStyle() != Qt::ToolButtonIconOnly;
    }
    bool ToolBarImages() override {
        return FWindow.ToolBarButton && FWindow.ToolBarButton->toolButtonStyle() != Qt::ToolButtonTextOnly;
    }
    TCltSources* Sources() override { return FWindow.Sources(); }
    void ShowCatalogs() override { FWindow.ShowCatalogs(); }
    void NewCatalog() override { FWindow.NewCatalog(); }

private:
    TPelmaraOL& FWindow;
};

}  // namespace

std::unique_ptr<TActionsHost> MakeMainWindowHost(TPelmaraOL& window) {
    return std::make_unique<TMainWindowHost>(window);
}

// One action's record. FItems owns it through a unique_ptr, so its address stays fixed while the
// list grows, and FByName and FMenuItems can hold plain pointers to it.
struct TActions::TItem {
    std::string Name;
    QAction* Action = nullptr;
    // Kept here and not set on the QAction, so Qt never fires it by itself. RouteKey picks the
    // action by focus, which lets two actions share a key.
    QKeySequence Shortcut;
    // Empty for separators and for actions without a command.
    THandler Execute;
    bool EditAction = false;
    // The state last applied, handed to the rule as the current one at the next update.
    TActionState State;
    // Menu items bound to the action.
    std::vector<QPointer<QAction>> MenuItems;
};

TActions::TActions(TActionsHost& host, QObject* parent) : QObject(parent), FHost(host) {
    DefineFile();
    DefineEdit();
    DefineView();
    DefineTools();
    DefineHelp();
    DefineFolder();
    DefineSummary();
    // Read after the Define calls because those set checkable and visible on the returned action.
    // An action created hidden thus starts with Visible false, and stays so unless a rule changes
    // it.
    for (const auto& item : FItems)
        item->State = {static_cast<bool>(item->Execute), item->Action->isVisible(), item->Action->isChecked()};
    // Comes after the definitions, since AddItem looks actions up by name, and after the states,
    // which it copies into the entries.
    BuildMenus();
    // Both are replaceable functions. ExecuteTargetDialog must stay set, as ChooseTargetFolder
    // calls it untested; an empty ShowHelp merely turns help off.
    ExecuteTargetDialog = [](TFormFolderTarget& dialog) { return dialog.exec(); };
    ShowHelp = [](int context) { ShowProgramHelp(std::string(), context); };
    // The states follow the window while it runs, and are fresh whenever a menu opens.
    FIdle = new QTimer(this);
    // Four times a second once started; InstallKeyRouting starts it.
    FIdle->setInterval(250);
    connect(FIdle, &QTimer::timeout, this, [this] {
        if (FKeyWindow && FKeyWindow->isVisible()) UpdateActions();
    });
    // MTEdit is left out because MTEditClick does its own update before it copies entries.
    for (QMenu* menu : {MTFile, MTView, MTTools, MTHelp, PopupSummaryList, PopupFolderTree, PopupToolbar})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    gActions = this;
}

TActions::~TActions() {
    if (gActions == this) gActions = nullptr;
    // These menus have no parent, so they are deleted here. The submenus belong to PopupMain and
    // go with it, and the actions and the timer are children of this object.
    for (QMenu* menu : {PopupMain, PopupSummaryList, PopupFolderTree, PopupToolbar, PopupRightDrop}) delete menu;
}

TActions* TActions::Global() { return gActions; }

// Registers an action and returns it so that the caller can set a tool tip, visibility or
// checkability. A caption of "-" makes a separator. Names must be unique, since a second
// definition would take over the name in FByName.
QAction* TActions::Define(const std::string& name, const std::string& caption, const QKeySequence& shortcut,
                          THandler execute, bool editAction) {
    auto item = std::make_unique<TItem>();
    item->Name = name;
    item->Action = new QAction(QString::fromStdString(caption), this);
    item->Action->setObjectName(QString::fromStdString(name));
    if (caption == "-") item->Action->setSeparator(true);
    item->Shortcut = shortcut;
    item->Execute = std::move(execute);
    item->EditAction = editAction;
    item->Action->setEnabled(static_cast<bool>(item->Execute) || caption == "-");
    // Triggering goes through Execute by name, so a button click passes the same state check as a
    // key or a menu entry.
    connect(item->Action, &QAction::triggered, this, [this, name] { Execute(name); });
    // Saved before the record is moved into the list, which leaves item empty.
    QAction* action = item->Action;
    FByName[name] = item.get();
    FItems.push_back(std::move(item));
    return action;
}

QAction* TActions::Action(const std::string& name) const {
    auto it = FByName.find(name);
    return it == FByName.end() ? nullptr : it->second->Action;
}

QKeySequence TActions::Shortcut(const std::string& name) const {
    auto it = FByName.find(name);
    return it == FByName.end() ? QKeySequence() : it->second->Shortcut;
}

// An unknown name reports a state with everything off, unlike the defaults of TActionState, which
// are enabled and visible.
TActionState TActions::State(const std::string& name) const {
    auto it = FByName.find(name);
    return it == FByName.end() ? TActionState{false, false, false} : it->second->State;
}

// Tells whether a command exists, not whether it is enabled at the moment.
bool TActions::Available(const std::string& name) const {
    auto it = FByName.find(name);
    return it != FByName.end() && it->second->Execute;
}

std::vector<std::string> TActions::Names() const {
    std::vector<std::string> names;
    for (const auto& item : FItems) names.push_back(item->Name);
    return names;
}

// The three casts give null when nothing is current or when it is of another class, so the
// commands test the result before using it.
TCltViewFolder* TActions::View() const { return dynamic_cast<TCltViewFolder*>(CurrentView); }
TCltListSummary* TActions::List() const { return dynamic_cast<TCltListSummary*>(CurrentList); }
TCltBodyMessage* TActions::Body() const { return dynamic_cast<TCltBodyMessage*>(CurrentBody); }

// ---- The actions

void TActions::DefineFile() {
    Define("AFileNewMessage", "&New Message", QKeySequence("Ctrl+N"), [] { TCltOutlook::NewMessage(); });
    // The _Toolbar twins run the same command with a caption of their own and without a key, so
    // the button text can differ from the menu text.
    Define("AFileNewMessage_Toolbar", "&New", {}, [] {
        TCltOutlook::NewMessage();
    })->setToolTip("Compose a new message");
    Define("AFileCatalogs", "&Catalogs...", {}, [this] { FHost.ShowCatalogs(); });
    Define("AFileNewCatalog", "&New Organizer Catalog", {}, [this] { FHost.NewCatalog(); });
    // Closes the window rather than quitting, so the window's own close handling runs and can
    // still refuse.
    Define("AFileExit", "E&xit", {}, [this] { FHost.Window()->close(); });
}

void TActions::DefineEdit() {
    // The last argument marks an edit action: RouteKey leaves its key to the focused control. Copy
    // is not marked, because it must also work for the preview, where there may be no edit
    // control.
    Define(
        "AEditCut", "Cu&t", QKeySequence("Ctrl+X"), [] { EditCommand("cut"); }, true);
    Define("AEditCopyCustom", "&Copy", QKeySequence("Ctrl+C"), [this] { CopyCustom(); });
    Define(
        "AEditPaste", "&Paste", QKeySequence("Ctrl+V"), [] { EditCommand("paste"); }, true);
}

void TActions::CopyCustom() {
    QWidget* edit = EditControl(QApplication::focusWidget());
    // Selected text in the focused control wins. The preview is copied only when it is the active
    // pane, 4, so a copy elsewhere with nothing selected does nothing.
    if (edit && HasSelectedText(edit)) QMetaObject::invokeMethod(edit, "copy");
    else if (TCltBodyMessage* body = Body(); body && FHost.ActivePanelId() == 4) body->CopyToClipboard();
}

void TActions::ChooseMessageFont() {
    TCltBodyMessage* body = Body();
    // Needs both a message body to change and a configuration to read the present font from.
    if (!body || !Configuration) return;
    TQoMessageFont stored;
    Configuration->LoadMessageFont(stored);
    // A stored size of 0 or less falls back to 10 points, as a font needs a positive size.
    QFont initial(QString::fromStdString(stored.Name), stored.Size > 0 ? stored.Size : 10);
    initial.setBold(stored.Style & TQoMessageFont::fsBold);
    initial.setItalic(stored.Style & TQoMessageFont::fsItalic);
    initial.setUnderline(stored.Style & TQoMessageFont::fsUnderline);
    initial.setStrikeOut(stored.Style & TQoMessageFont::fsStrikeOut);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, FHost.Window());
    if (!ok) return;
    // Starts from the stored font so that whatever the dialog does not offer is carried over.
    TQoMessageFont font = stored;
    font.Name = chosen.family().toStdString();
    // A font measured in pixels reports a point size of -1; the stored size is kept then.
    font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : stored.Size;
    font.Style = (chosen.bold() ? TQoMessageFont::fsBold : 0) | (chosen.italic() ? TQoMessageFont::fsItalic : 0) |
                 (chosen.underline() ? TQoMessageFont::fsUnderline : 0) |
                 (chosen.strikeOut() ? TQoMessageFont::fsStrikeOut : 0);
    body->SetMessageFont(font);
}

void TActions::DefineView() {
    // Qt flips a checkable action before it emits triggered, but Execute first calls
    // UpdateActions, which sets the check mark back to what the window shows. With the pane shown,
    // isChecked() is true here and the pane is hidden. Without that refresh the command would ask
    // for the state that already exists.
    Define("AViewMyFoldersPane", "&My Folders Pane", {}, [this] {
        FHost.ShowMyFoldersPane(!Action("AViewMyFoldersPane")->isChecked());
    })->setCheckable(true);
    Define("AViewPreviewPane", "M&essage Preview Pane", {}, [this] {
        FHost.ShowPreviewPane(!Action("AViewPreviewPane")->isChecked());
    })->setCheckable(true);
    // Presses the window's real button, so the filter logic stays there and the check mark follows
    // its state. A missing or disabled button makes this do nothing.
    auto click = [](QAbstractButton* button) {
        if (button) button->click();
    };
    Define("AViewShowCorrespondent", "Show Only &Correspondent Messages", QKeySequence("Alt+F9"), [this, click] {
        click(FHost.ButtonCorrespondentsOnly());
    })->setCheckable(true);
    Define("AViewUnreadFolders", "Show Only Folders With &Unread", QKeySequence("Ctrl+F9"), [this, click] {
        click(FHost.ButtonFilterUnread());
    })->setCheckable(true);
    Define("AViewNameProperties", "Show Name &Properties", QKeySequence("Shift+F9"), [this, click] {
        click(FHost.ButtonNameProperties());
    })->setCheckable(true);
    // Defined as an action so that a rule can hide it; separators added directly to a menu stay as
    // they are.
    Define("AViewSeparator1", "-", {}, nullptr);
    Define("AViewMessageFont", "&Font...", {}, [this] { ChooseMessageFont(); });
    const char* const sizes[] = {"Sm&allest", "&Smaller", "&Medium", "&Larger", "Lar&gest"};
    // The index is part of the action name and also the size passed to the body, and it matches
    // the index the rule compares with HtmlDefFont. Reordering the captions would mislabel the
    // sizes.
    for (int i = 0; i < 5; ++i) {
        const std::string name = "AViewFontSize" + std::to_string(i);
        Define(name, sizes[i], {}, [this, i, name] {
            TCltBodyMessage* body = Body();
            // Execute has just refreshed the states, so Checked tells that this size is already in
            // use.
            if (!body || State(name).Checked) return;
            body->SetHtmlFontSize(i);
            // Marks the new size at once; the mark on the old one goes at the next update.
            Action(name)->setChecked(true);
        })->setCheckable(true);
    }
    Define("AViewFixedFont", "Fi&xed Font", {}, [this] {
        if (TCltBodyMessage* body = Body()) body->ToggleFixedFont();
    })->setCheckable(true);
    Define("AToolbarTextOnly", "Show Text Only", {}, [this] { FHost.SetToolBarMode(true, false); })->setCheckable(true);
    Define("AToolbarIconOnly", "Show Icons Only", {}, [this] {
        FHost.SetToolBarMode(false, true);
    })->setCheckable(true);
    Define("AToolbarTextIcon", "Show Text and Icons", {}, [this] {
        FHost.SetToolBarMode(true, true);
    })->setCheckable(true);
}

void TActions::DefineTools() {
    Define("AToolsSendReceive", "&Send and Receive", QKeySequence("Ctrl+M"), [] { TCltOutlook::SendReceive(); });
    Define("AToolsSendReceive_Toolbar", "Send/Rece&ive", {}, [] {
        TCltOutlook::SendReceive();
    })->setToolTip("Send and receive messages");
    // Hidden, yet F5 works: the action stands in the Tools menu and FindItem does not look at
    // visibility. A second action is needed because each holds a single shortcut.
    Define("AToolsSendReceive_F5", "Send/Receive (Hidden)", QKeySequence("F5"), [] {
        TCltOutlook::SendReceive();
    })->setVisible(false);
    using TRunAtOnce = std::optional<TSyncPassMode>;
    constexpr TRunAtOnce full = TSyncPassMode::Full, quick = TSyncPassMode::Quick, dialog = std::nullopt;
    // Two of these carry Ctrl+Y, but keys are searched in the menus and only AToolsSyncDialog is
    // placed in one, so that is the one the key runs. Putting AToolsFullSync in a menu as well
    // would let the order decide.
    for (const auto& [name, caption, key, mode] : {std::tuple<const char*, const char*, const char*, TRunAtOnce>{
                                                       "AToolsFullSync", "Full S&ynchronize", "Ctrl+Y", full},
                                                   {"AToolsFullSync_Toolbar", "S&ync", "", full},
                                                   {"AToolsFastSync", "Fast Synchronize", "", quick},
                                                   {"AToolsFastSync_Toolbar", "Fast Sync", "", quick},
                                                   {"AToolsSyncDialog", "S&ynchronize...", "Ctrl+Y", dialog},
                                                   {"AToolsSyncDialog_Toolbar", "S&ync", "", dialog}}) {
        // A copy for the lambda, which is called long after the loop has ended.
        const TRunAtOnce syncMode = mode;
        Define(name, caption, QKeySequence(key),
               [this, syncMode] { TDlgWrapper::ShowSynchronize(FHost.Window(), FHost.Session(), syncMode); });
    }
    Action("AToolsSyncDialog_Toolbar")->setToolTip("Synchronize Tavrin Organizer with Outlook");
    Define("AToolsOptions", "&Options...", {},
           [this] { TDlgWrapper::ShowOptions(FHost.Window(), FHost.Session(), 0); });
    Define("AToolsSwitchOutlook", "S&witch to Outlook", {}, [] { TCltOutlook::ShowExplorer(); });
    Define("AToolsSwitchOutlook_Toolbar", "&Outlook", {}, [] {
        TCltOutlook::ShowExplorer();
    })->setToolTip("Switch to Outlook");
    Define("AToolsChooseForm", "Choose &Form...", {}, [] { TCltOutlook::ChooseForm(); });
    Define("AToolsDebugMyAddresses", "Debug My Addresses", {}, [this] {
        TCltSources* sources = FHost.Sources();
        if (!sources) return;
        TFormMyAddresses dialog(FHost.Window(), FHost.Session(), *sources);
        dialog.exec();
    })->setVisible(false);
    Define("AToolsUpdateWordIndex", "UpdateWordIndex", {}, [this] {
        // Lives to the end of the command, so it covers the whole run of the index update.
        TCltHourglass hourglass;
        TTxnWordIndexUpdateNow update;
        update.Run(FHost.Session());
    });
}

void TActions::DefineHelp() {
    auto help = [this](int context) {
        if (ShowHelp) ShowHelp(context);
    };
    Define("AHelpHelp", "Tavrin Organizer &Help", QKeySequence("F1"), [this, help] {
        const TCltViewKind kind = FHost.ActiveViewId();
        auto* view = dynamic_cast<TCltView*>(CurrentView);
        // The name panel topic applies just to these two views and just while the panel is shown.
        // A Bulk Mail view without it falls through to hcViews.
        const bool names = kind == vkCorrespondent || kind == vkBulkMail;
        if (names && view && view->NamePanel && view->NamePanel->Shown) help(hcNameProperties);
        else if (kind == vkNewSearch || kind == vkSavedSearch) help(hcSearch);
        else help(hcViews);
    });
    Define("AHelpGettingStarted", "&Getting Started", {}, [help] { help(hcGettingStarted); });
    // Asks for the help context of whatever has the focus. The menu entry is hidden in BuildMenus,
    // but Shift+F1 still finds it.
    Define("AHelpWhatsThis", "&What's This?", QKeySequence("Shift+F1"),
           [help] { help(Win::HelpContextOf(QApplication::focusWidget())); });
    Define("AHelpAbout", "&About Tavrin Organizer", {}, [this] { TDlgWrapper::ShowAbout(FHost.Window()); });
    Define("AHelpSendAnEmail", "Send an &E-mail to Brumel", {},
           [this] { TDlgWrapper::ShowSendAnEmail(FHost.Window()); });
    Define("AHelpBrumelOnTheWeb", "Brumel on the We&b", {}, [this] { OpenWebSite(); });
    Define("AHelpSendProblem", "AHelpSendProblem", {}, [] { SendProblemReport(TDlgWrapper::SourceDrivers()); });
}

// Failures are thrown as EQoError and reported by Execute, which catches them. Without a
// configuration there is no address and nothing happens.
void TActions::OpenWebSite() {
    if (!Configuration) return;
    const std::string address = Configuration->OptionsWebAddress->GetAsString();
    // Only a web address is opened; anything else from the settings could start a program.
    if (!TCltActionRules::IsWebAddress(address))
        throw EQoError(Rtl::Format("The web address \"%s\" is not an http or https address.", {address}));
    if (!RunProgramInFolder(OpenDocumentProgram, address, GetAppDataFolder()))
        throw EQoError("The web browser could not be started.");
}

void TActions::DefineFolder() {
    Define("AFolderResetNewSince", "R&eset Folder", {}, [this] {
        if (TCltViewFolder* view = View()) view->ResetNewSince();
    });
    Define("AFolderSearch", "&Search in Folder", {}, [this] {
        TCltViewFolder* view = View();
        // The view and the node are taken before the tab changes, because the switch may replace
        // the current view and the search must run within the folder chosen in the old one.
        TJubTreeViewNode* node = view && view->Tree() ? view->Tree()->Selected() : nullptr;
        if (!node) return;
        // Tab 6 is Search, the last entry of the Go to View menu.
        FHost.SelectViewTab(6);
        // The tab may not have changed, in which case no search is started.
        if (FHost.ActiveViewId() != vkNewSearch) return;
        if (auto* search = dynamic_cast<TCltViewSearchNew*>(FHost.FindView(vkNewSearch)))
            search->SearchWithinFolder(*view, node);
    });
    Define("AFolderRerunSearch", "&Rerun Search", {}, [this] {
        TCltViewFolder* view = View();
        TTxnDataFolder* folder = view ? view->SelectedFolder() : nullptr;
        if (!folder) return;
        // The search is run by the Saved Search view, looked up from the host, with the folder
        // selected in the current view.
        if (auto* saved = dynamic_cast<TCltViewSearchSaved*>(FHost.FindView(vkSavedSearch)))
            saved->RerunSearch(*folder);
    });
    Define("AFolderIsHot", "&Hot", QKeySequence("Ctrl+H"), [this] {
        // Works like the pane toggles: isChecked() is the folder's present state, refreshed by
        // Execute, so its opposite is the one to set.
        if (TCltViewFolder* view = View()) view->SetHot(!Action("AFolderIsHot")->isChecked());
    })->setCheckable(true);
    Define("AFolderIsFavorite", "&Favorite", QKeySequence("Ctrl+I"), [this] {
        // Only a name folder view has favorites; for another view the cast gives null and the
        // command does nothing.
        if (auto* names = dynamic_cast<TCltViewNameFolder*>(View()))
            names->SetFavorite(!State("AFolderIsFavorite").Checked);
    })->setCheckable(true);
    Define("AFolderEmpty", "Empt&y Folder", {}, [this] {
        if (TCltViewFolder* view = View()) view->EmptySelected();
    });
    Define("AFolderCopy", "Copy Folder...", {}, [this] { CopyOrMoveFolder(true); });
    Define("AFolderMove", "Move Folder...", {}, [this] { CopyOrMoveFolder(false); });
    Define("AFolderMoveToCorrespondent", "Move to Correspondent", {}, [this] {
        if (auto* names = dynamic_cast<TCltViewNameFolder*>(View())) names->MakeCorrespondent();
    });
    Define("AFolderMoveToBulkMail", "Move to Bulk Mail", {}, [this] {
        if (auto* names = dynamic_cast<TCltViewNameFolder*>(View())) names->MakeBulkMail();
    });
    Define("AFolderDelete", "&Delete Folder", QKeySequence("Ctrl+D"), [this] { FolderDeleteExecute(); });
    // The same command on the Del key. Both keys are also used for deleting messages; RouteKey
    // tells them apart by whether the tree or the list has the focus.
    Define("AFolderDelete_Hidden", "Delete Folder (Hidden)", QKeySequence(Qt::Key_Delete), [this] {
        FolderDeleteExecute();
    })->setVisible(false);
    Define("AFolderRename", "Rename Folder", QKeySequence("F2"), [this] {
        if (TCltViewFolder* view = View()) view->RenameSelected();
    });
    Define("AFolderNew", "&New Folder", {}, [this] {
        if (TCltViewFolder* view = View()) view->NewFolder();
    });
    Define("AFolderNext", "Ne&xt", {}, [this] {
        if (TCltViewFolder* view = View()) view->SelectNext();
    });
    Define("AFolderPrev", "&Prev", {}, [this] {
        if (TCltViewFolder* view = View()) view->SelectPrevious();
    });
    Define("AFolderSeparator", "-", {}, nullptr);
    Define("AFolderOptionalSeparator", "-", {}, nullptr);
}

// The folder's kind picks the way of deleting. A folder in ftSyncRecycle is deleted for good, a
// search is merely removed, and any other goes through the view's ordinary delete.
void TActions::FolderDeleteExecute() {
    TCltViewFolder* view = View();
    TTxnDataFolder* folder = view ? view->SelectedFolder() : nullptr;
    if (!folder) return;
    if (folder->FolderType == ftSyncRecycle) view->DeletePermanently();
    else if (folder->FolderType == ftCurrentSearch || folder->FolderType == ftSavedSearch) view->RemoveSelected();
    else view->DeleteSelected();
}

void TActions::CopyOrMoveFolder(bool copy) {
    TCltViewFolder* view = View();
    TTxnDataFolder* folder = view ? view->SelectedFolder() : nullptr;
    if (!folder) return;
    // The name is held as UTF-16, while the dialog texts are UTF-8.
    const std::string name = Rtl::Utf16ToUtf8(folder->DisplayName);
    std::optional<TTxnDataFolder> target =
        copy ? ChooseTargetFolder("Copy Folder", Rtl::Format("Copy '%0:s' to:", {name}))
             : ChooseTargetFolder("Move Folder", Rtl::Format("Move '%0:s' to:", {name}));
    // Empty when the dialog was cancelled or closed without a folder; nothing is changed then.
    if (!target) return;
    if (copy) view->CopySelected(*target);
    else view->MoveSelected(*target);
}

void TActions::DefineSummary() {
    // The commands on the current list's selection.
    auto onList = [this](std::function<void(TCltListSummary&)> command) -> THandler {
        // The list is fetched when the command runs, not when it is defined, as the current list
        // changes with the view. Without one the command does nothing.
        return [this, command] {
            if (TCltListSummary* list = List()) command(*list);
        };
    };
    // Builds the command for one Outlook open mode, so that open, reply, reply all and forward
    // differ only in that code.
    auto open = [onList](int action) { return onList([action](TCltListSummary& l) { l.OpenSelected(action); }); };
    Define("ASummaryOpen", "&Open", QKeySequence("Ctrl+O"), open(TCltOutlook::oiDisplay));
    Define("ASummaryOpen_Toolbar", "Open Message", {}, open(TCltOutlook::oiDisplay))
        ->setToolTip("Open message in Outlook editor");
    Define("ASummaryReply", "&Reply", QKeySequence("Ctrl+R"), open(TCltOutlook::oiReply));
    Define("ASummaryReply_Toolbar", "&Reply", {}, open(TCltOutlook::oiReply));
    Define("ASummaryReplyAll", "Reply to A&ll", QKeySequence("Ctrl+Shift+R"), open(TCltOutlook::oiReplyAll));
    Define("ASummaryReplyAll_Toolbar", "Reply A&ll", {}, open(TCltOutlook::oiReplyAll));
    Define("ASummaryForward", "&Forward", QKeySequence("Ctrl+F"), open(TCltOutlook::oiForward));
    Define("ASummaryForward_Toolbar", "For&ward", {}, open(TCltOutlook::oiForward));
    auto print = onList([](TCltListSummary& l) { l.PrintSelected(); });
    Define("ASummaryPrint", "&Print", QKeySequence("Ctrl+P"), print);
    Define("ASummaryPrint_Toolbar", "Print", {}, print)->setToolTip("Print selected messages");
    Define("ASummarySelectAll", "Select A&ll", QKeySequence("Ctrl+A"),
           onList([](TCltListSummary& l) { l.SelectAll(); }));
    Define("ASummaryMarkRead", "Mark &Read ", QKeySequence("Ctrl+Q"),
           onList([](TCltListSummary& l) { l.SetUnread(false); }));
    Define("ASummaryMarkUnread", "Mark &Unread ", QKeySequence("Ctrl+U"),
           onList([](TCltListSummary& l) { l.SetUnread(true); }));
    // The tag value is what TagFlag later tests: any value but 0 counts as tagged, which offers
    // Remove Tag for a single message.
    Define("ASummaryTag", "&Tag", QKeySequence("Ctrl+G"),
           onList([](TCltListSummary& l) { l.SetTag(static_cast<TMdoTag>(1), "Tagged"); }));
    Define("ASummaryRemoveTag", "Remove Tag", QKeySequence("Ctrl+Shift+G"),
           onList([](TCltListSummary& l) { l.SetTag(static_cast<TMdoTag>(0), std::string()); }));
    Define("ASummaryKeep", "K&eep", QKeySequence("Ctrl+E"), onList([](TCltListSummary& l) { l.SetKeep(true); }));
    Define("ASummaryKeepOff", "Remove Keep", QKeySequence("Ctrl+Shift+E"),
           onList([](TCltListSummary& l) { l.SetKeep(false); }));
    Define("ASummaryCopy", "Copy to Folder...", {}, [this] { CopyOrMoveMessages(true); });
    Define("ASummaryMove", "Move to Folder...", {}, [this] { CopyOrMoveMessages(false); });
    // Shared by the menu, Del and tool bar actions, so the three cannot drift apart.
    auto remove = [this] { SummaryDeleteExecute(); };
    Define("ASummaryDelete", "&Delete", QKeySequence("Ctrl+D"), remove);
    Define("ASummaryDelete_Del", "Delete Message (Hidden)", QKeySequence(Qt::Key_Delete), remove)->setVisible(false);
    Define("ASummaryDelete_Toolbar", "Delete", {}, remove)->setToolTip("Delete selected messages");
    Define("ASummaryCreateBulkFolder", "Create Bulk Mail Folder...", {}, [this] {
        TCltViewFolder* view = View();
        TTxnDataFolder* folder = view ? view->SelectedFolder() : nullptr;
        // Needs a list for the messages and a selected folder as well, so it cannot use onList.
        if (TCltListSummary* list = List(); list && folder) list->CreateBulkMailFolder(*folder, *folder, true);
    });
    Define("ASummaryMoveToMe", "Mo&ve to \"Me\" Folder...", {},
           onList([](TCltListSummary& l) { l.MoveAddressToMe(); }));
    Define("ASummaryCreateBulkSeparator", "-", {}, nullptr);
    Define("ASummarySeparator", "-", {}, nullptr);
    // Defined without a command; they do nothing and stand in no menu.
    Define("ASummaryRemove", "&Remove from View", QKeySequence("Ctrl+R"), nullptr);
    Define("ASummaryReschedule", "Resc&hedule", {}, nullptr);
    Define("ASummaryDoNow", "&To Do Now", QKeySequence("Ctrl+T"), nullptr);
    Define("ASummaryDoNowImportant", "T&o Do Now Important", QKeySequence("Ctrl+Shift+W"), nullptr);
    Define("ASummaryDoLater", "To Do &Later", QKeySequence("Ctrl+L"), nullptr);
    Define("ASummaryDoLaterImportant", "To Do L&ater Important", QKeySequence("Ctrl+Shift+L"), nullptr);
    // Has a message rule, but ApplyState keeps it disabled as long as it has no command.
    Define("ASummaryProperties", "Proper&ties", {}, nullptr);
}

// Decides by the folder the messages are seen in, not by the messages themselves. In the recycle
// root or one of its folders they are deleted for good, in a search the list's own delete applies,
// and elsewhere they are recycled. A list without a selected folder deletes nothing.
void TActions::SummaryDeleteExecute() {
    TCltListSummary* list = List();
    TCltViewFolder* view = View();
    TTxnDataFolder* folder = view ? view->SelectedFolder() : nullptr;
    if (!list || !folder) return;
    const TAppFolderType kind = folder->FolderType;
    if (kind == ftSyncRecycleRoot || kind == ftSyncRecycle) list->DeletePermanently();
    else if (kind == ftCurrentSearch || kind == ftSavedSearch) list->DeleteSelected();
    else list->RecycleSelected();
}

void TActions::CopyOrMoveMessages(bool copy) {
    TCltListSummary* list = List();
    if (!list) return;
    // The target is chosen before the list is touched, so cancelling leaves the messages as they
    // were.
    std::optional<TTxnDataFolder> target = copy
                                               ? ChooseTargetFolder("Copy Message(s)", "Copy selected messages(s) to:")
                                               : ChooseTargetFolder("Move Message(s)", "Move selected messages(s) to:");
    if (!target) return;
    if (copy) list->CopyToFolder(*target);
    else list->MoveToFolder(*target);
}

// ---- Menus

QAction* TActions::AddItem(QMenu* menu, const std::string& action, const std::string& caption) {
    // at throws for a name that was not defined, so a misspelt menu entry shows up at start and
    // not as a silent gap.
    TItem* item = FByName.at(action);
    // Each menu gets its own separator, recorded under the action so that ApplyState can show and
    // hide it.
    if (item->Action->isSeparator()) {
        QAction* separator = menu->addSeparator();
        item->MenuItems.push_back(separator);
        FMenuItems[separator] = item;
        return separator;
    }
    QString text = QString::fromStdString(caption.empty() ? item->Action->text().toStdString() : caption);
    // Qt shows the text after a tab in the shortcut column. It is display only: setting a real
    // shortcut would make Qt fire the entry as well as RouteKey.
    if (!item->Shortcut.isEmpty()) text += "\t" + item->Shortcut.toString(QKeySequence::NativeText);
    // A separate entry instead of the shared QAction lets each menu have its own caption and
    // mnemonic. ApplyState copies the state to it.
    QAction* entry = menu->addAction(text);
    entry->setCheckable(item->Action->isCheckable());
    entry->setChecked(item->State.Checked);
    entry->setEnabled(item->State.Enabled);
    // Taken from the action because hidden actions must be in a menu for their keys to be found,
    // yet not be seen there.
    entry->setVisible(item->Action->isVisible());
    const std::string name = action;
    connect(entry, &QAction::triggered, this, [this, name] { Execute(name); });
    item->MenuItems.push_back(entry);
    FMenuItems[entry] = item;
    return entry;
}

// Menus serve two ends: they are what the user opens, and they are where RouteKey looks for keys.
// An action left out of the menus has no working key. PopupMain holds the five main menus together
// for that search.
void TActions::BuildMenus() {
    PopupMain = new QMenu;
    PopupMain->setObjectName("PopupMain");
    auto sub = [this](const char* name, const char* caption) {
        QMenu* menu = PopupMain->addMenu(caption);
        menu->setObjectName(name);
        return menu;
    };
    MTFile = sub("MTFile", "&File");
    AddItem(MTFile, "AFileNewMessage");
    MTFile->addSeparator();
    AddItem(MTFile, "AFileCatalogs");
    AddItem(MTFile, "AFileNewCatalog");
    MTFile->addSeparator();
    AddItem(MTFile, "ASummaryPrint");
    MTFile->addSeparator();
    AddItem(MTFile, "AFileExit");

    MTEdit = sub("MTEdit", "&Edit");
    AddItem(MTEdit, "AEditCut");
    AddItem(MTEdit, "AEditCopyCustom");
    AddItem(MTEdit, "AEditPaste");
    // The fixed part above stays; MTEditClick appends the entries that suit the active pane each
    // time the menu opens.
    connect(MTEdit, &QMenu::aboutToShow, this, [this] { MTEditClick(); });
    // The copied items leave the menu when it closes, so their keys never act from it while it is
    // closed. Queued, because the chosen item runs after the menu hides; they are deleted only at the
    // next opening, as the chosen one may still be running its command.
    connect(MTEdit, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The menu may have been opened again before this queued call runs. Its new
                // entries must stay then.
                if (MTEdit->isVisible()) return;
                for (const QPointer<QAction>& added : FEditTail)
                    if (added) MTEdit->removeAction(added.data());
            },
            Qt::QueuedConnection);
    });

    MTView = sub("MTView", "&View");
    QMenu* goTo = MTView->addMenu("&Go to View");
    const char* const views[][2] = {{"MMViewHot", "&Hot"},          {"Correspondent1", "&Correspondent"},
                                    {"BulkMail1", "&Bulk Mail"},    {"Date1", "&Date"},
                                    {"Attachment1", "&Attachment"}, {"Search1", "&Search"}};
    // Tags 0 to 5 become tabs 1 to 6. These entries have no action record, so they carry no key
    // and the updates leave them alone.
    for (int tag = 0; tag < 6; ++tag) {
        QAction* entry = goTo->addAction(views[tag][1]);
        entry->setObjectName(views[tag][0]);
        // The tab whose index is the item's tag.
        connect(entry, &QAction::triggered, this, [this, tag] { FHost.SelectViewTab(tag + 1); });
    }
    QMenu* toolBar = MTView->addMenu("&Toolbar");
    // The submenu stays disabled; the same three modes are offered by PopupToolbar, which opens on
    // a right click on either bar.
    toolBar->setEnabled(false);
    for (const char* name : {"AToolbarTextOnly", "AToolbarIconOnly", "AToolbarTextIcon"}) AddItem(toolBar, name);
    MTView->addSeparator();
    AddItem(MTView, "AViewMyFoldersPane");
    AddItem(MTView, "AViewPreviewPane");
    MTView->addSeparator();
    for (const char* name :
         {"AViewShowCorrespondent", "AViewNameProperties", "AViewUnreadFolders", "AViewSeparator1", "AViewMessageFont"})
        AddItem(MTView, name);
    MMViewFontSize = MTView->addMenu("Text &Size");
    MMViewFontSize->setObjectName("MMViewFontSize");
    // Runs from 4 to 0 to list the largest size first.
    for (int i = 4; i >= 0; --i) AddItem(MMViewFontSize, "AViewFontSize" + std::to_string(i));
    AddItem(MTView, "AViewFixedFont");

    MTTools = sub("MTTools", "&Tools");
    for (const char* name : {"AToolsSendReceive", "AToolsSendReceive_F5", "AToolsSyncDialog"}) AddItem(MTTools, name);
    MTTools->addSeparator();
    AddItem(MTTools, "AToolsChooseForm");
    MTTools->addSeparator();
    for (const char* name : {"AToolsSwitchOutlook", "AToolsDebugMyAddresses", "AToolsUpdateWordIndex"})
        AddItem(MTTools, name);
    // Hides the entry just added. ApplyState skips the visibility of this name and of
    // AHelpWhatsThis, or the next update would bring them back.
    FByName.at("AToolsUpdateWordIndex")->MenuItems.back()->setVisible(false);
    MTTools->addSeparator();
    AddItem(MTTools, "AToolsOptions");

    MTHelp = sub("MTHelp", "Hel&p");
    for (const char* name : {"AHelpHelp", "AHelpGettingStarted", "AHelpWhatsThis"}) AddItem(MTHelp, name);
    FByName.at("AHelpWhatsThis")->MenuItems.back()->setVisible(false);
    MTHelp->addSeparator();
    AddItem(MTHelp, "AHelpBrumelOnTheWeb");
    AddItem(MTHelp, "AHelpSendAnEmail", "Send an &Email to Brumel");
    MTHelp->addSeparator();
    AddItem(MTHelp, "AHelpAbout");

    PopupSummaryList = new QMenu;
    PopupSummaryList->setObjectName("PopupSummaryList");
    for (const char* name : {"ASummaryOpen", "ASummaryPrint"}) AddItem(PopupSummaryList, name);
    AddItem(PopupSummaryList, "ASummarySelectAll", "Select &All");
    PopupSummaryList->addSeparator();
    for (const char* name : {"ASummaryReply", "ASummaryReplyAll", "ASummaryForward"}) AddItem(PopupSummaryList, name);
    PopupSummaryList->addSeparator();
    for (const char* name : {"ASummaryMarkRead", "ASummaryMarkUnread", "ASummaryTag"}) AddItem(PopupSummaryList, name);
    AddItem(PopupSummaryList, "ASummaryRemoveTag", "Remove Ta&g");
    AddItem(PopupSummaryList, "ASummaryKeep");
    AddItem(PopupSummaryList, "ASummaryKeepOff", "Remo&ve Keep");
    PopupSummaryList->addSeparator();
    AddItem(PopupSummaryList, "ASummaryCopy", "&Copy to Folder...");
    AddItem(PopupSummaryList, "ASummaryMove", "&Move to Folder...");
    PopupSummaryList->addSeparator();
    // ASummaryDelete_Del is invisible here and present only so that Del is found while the list
    // has the focus.
    for (const char* name : {"ASummaryDelete", "ASummaryDelete_Del", "ASummaryCreateBulkSeparator"})
        AddItem(PopupSummaryList, name);
    AddItem(PopupSummaryList, "ASummaryCreateBulkFolder", "Create &Bulk Mail Folder...");
    AddItem(PopupSummaryList, "ASummaryMoveToMe");

    PopupFolderTree = new QMenu;
    PopupFolderTree->setObjectName("PopupFolderTree");
    for (const char* name : {"AFolderResetNewSince", "AFolderSearch", "AFolderRerunSearch", "AFolderSeparator",
                             "AFolderIsHot", "AFolderIsFavorite", "AFolderEmpty", "AFolderOptionalSeparator"})
        AddItem(PopupFolderTree, name);
    AddItem(PopupFolderTree, "AFolderCopy", "&Copy Folder...");
    AddItem(PopupFolderTree, "AFolderMove", "&Move Folder...");
    AddItem(PopupFolderTree, "AFolderMoveToCorrespondent", "Move to C&orrespondent");
    AddItem(PopupFolderTree, "AFolderMoveToBulkMail", "Move to &Bulk Mail");
    // AFolderSeparator stands in this menu twice; one action may have several entries, and they
    // change together.
    for (const char* name : {"AFolderSeparator", "AFolderDelete", "AFolderDelete_Hidden"})
        AddItem(PopupFolderTree, name);
    AddItem(PopupFolderTree, "AFolderRename", "Rename Fo&lder");
    AddItem(PopupFolderTree, "AFolderNew");

    PopupToolbar = new QMenu;
    PopupToolbar->setObjectName("PopupToolbar");
    for (const char* name : {"AToolbarTextOnly", "AToolbarIconOnly", "AToolbarTextIcon"}) AddItem(PopupToolbar, name);

    PopupRightDrop = new QMenu;
    PopupRightDrop->setObjectName("PopupRightDrop");
    // Plain entries without an action record, so neither the updates nor Execute deal with them.
    MRightDropMove = PopupRightDrop->addAction("Mo&ve");
    MRightDropCopy = PopupRightDrop->addAction("&Copy");
    PopupRightDrop->addSeparator();
    MRightDropCancel = PopupRightDrop->addAction("Ca&ncel");
}

// Rebuilds the variable end of the Edit menu from the popup menu of the active pane. The old
// entries are deleted first, then the states are refreshed, and only then are the visible entries
// copied, so the copies show the present state.
void TActions::MTEditClick() {
    for (const QPointer<QAction>& added : FEditTail) {
        if (!added) continue;
        // Must precede the delete. The map is keyed by address, and a new entry could be given the
        // same address and be taken for the old one.
        FMenuItems.erase(added.data());
        delete added.data();
    }
    FEditTail.clear();
    UpdateActions();
    if (FHost.ActiveViewId() == vkNewSearch) return;
    TCltViewFolder* view = View();
    if (!view || !view->SelectedFolder()) return;
    const uint8_t panel = FHost.ActivePanelId();
    // The tree, My Folders and name panel panes, 1, 2 and 5, give the folder commands; the list
    // and preview, 3 and 4, give the message commands. With no active pane nothing is added.
    QMenu* source = panel == 1 || panel == 2 || panel == 5 ? PopupFolderTree
                    : panel == 3 || panel == 4             ? PopupSummaryList
                                                           : nullptr;
    if (!source) return;
    FEditTail.push_back(MTEdit->addSeparator());
    for (QAction* entry : source->actions()) {
        const TItem* item = ItemOf(entry);
        // Separators added straight to the popup have no record and are skipped too, so just those
        // defined as actions are copied.
        if (!item || !entry->isVisible()) continue;
        const int before = static_cast<int>(MTEdit->actions().size());
        QAction* copy = item->Action->isSeparator() ? MTEdit->addSeparator() : AddItem(MTEdit, item->Name);
        // The popup may use its own caption, such as "Remo&ve Keep", where AddItem would take the
        // action's. The source text already includes the tab and the key.
        if (!item->Action->isSeparator()) copy->setText(entry->text());
        else FMenuItems[copy] = const_cast<TItem*>(item);
        if (static_cast<int>(MTEdit->actions().size()) > before) FEditTail.push_back(copy);
    }
}

// Null for entries without a record, such as submenus and plain separators.
const TActions::TItem* TActions::ItemOf(const QAction* menuItem) const {
    auto it = FMenuItems.find(menuItem);
    return it == FMenuItems.end() ? nullptr : it->second;
}

// ---- Update and execution

TActionContext TActions::Context() const {
    // One snapshot for a whole update, so the rules all judge the same moment. Folder and Focused
    // point into the view and the list, so the snapshot must not be kept beyond that. A missing
    // view, list or body leaves the defaults.
    TActionContext c;
    c.ViewKind = FHost.ActiveViewId();
    c.ActivePanel = FHost.ActivePanelId();
    if (TCltViewFolder* view = View()) {
        c.Folder = view->SelectedFolder();
        c.NamePanelShown = view->NamePanel && view->NamePanel->Shown;
    }
    if (TCltListSummary* list = List()) {
        c.SelectedCount = list->SelectedCount();
        c.Focused = list->FocusedSummary();
    }
    if (QWidget* edit = EditControl(QApplication::focusWidget())) c.EditHasSelection = HasSelectedText(edit);
    if (TCltBodyMessage* body = Body()) {
        c.PreviewCanCopy = body->CanCopy();
        c.HtmlViewActive = body->IsHtmlViewActive();
    }
    auto button = [](QAbstractButton* b) {
        TActionButton state;
        if (b) {
            // isHidden asks whether the button itself was hidden. isVisible would also be false
            // while a parent is not shown, and the filter actions would then disappear.
            state.Visible = !b->isHidden();
            state.Down = b->isChecked();
        }
        return state;
    };
    c.CorrespondentsOnly = button(FHost.ButtonCorrespondentsOnly());
    c.FilterUnread = button(FHost.ButtonFilterUnread());
    c.NameProperties = button(FHost.ButtonNameProperties());
    c.MyFoldersPaneShown = FHost.IsMyFoldersPaneShown();
    c.PreviewPaneShown = FHost.IsPreviewPaneShown();
    c.ToolBarCaptions = FHost.ToolBarCaptions();
    c.ToolBarImages = FHost.ToolBarImages();
    // Without a configuration the defaults stand: no fixed font, and size 2, which checks Medium.
    if (Configuration) {
        c.FixedFont = Configuration->UIStateFixedFont->GetAsBoolean();
        c.HtmlDefFont = Configuration->UIStateHtmlDefFont->GetAsInteger();
    }
    return c;
}

// Stores the state in the record and copies it to the QAction, which a tool bar button follows,
// and to the menu entries.
void TActions::ApplyState(TItem& item, const TActionState& state) {
    QAction* action = item.Action;
    // Without a command the action stays disabled; separators only show or hide.
    item.State = state;
    item.State.Enabled = state.Enabled && (item.Execute || action->isSeparator());
    // Keeps a check mark from building up in the stored state of an action that cannot show one.
    if (!action->isCheckable()) item.State.Checked = false;
    action->setEnabled(item.State.Enabled);
    action->setVisible(state.Visible);
    if (action->isCheckable()) action->setChecked(state.Checked);
    for (const QPointer<QAction>& entry : item.MenuItems) {
        // Entries copied to the Edit menu are deleted at its next opening; their pointers turn
        // null and are passed over.
        if (!entry) continue;
        entry->setEnabled(item.State.Enabled);
        // Items that the menus hide stay hidden.
        if (item.Name != "AToolsUpdateWordIndex" && item.Name != "AHelpWhatsThis") entry->setVisible(state.Visible);
        if (entry->isCheckable()) entry->setChecked(state.Checked);
    }
}

void TActions::UpdateActions() {
    const TActionContext context = Context();
    for (const auto& item : FItems) {
        // The stored state goes in as the current one, which is how an action without a rule keeps
        // its state from one update to the next.
        TActionState state = TCltActionRules::Update(item->Name, context, item->State);
        ApplyState(*item, state);
    }
    // The submenu is not an action and has no rule. It appears with the HTML view, just when the
    // AViewMessageFont entry goes away.
    MMViewFontSize->menuAction()->setVisible(context.HtmlViewActive);
}

// Returns false for an unknown, disabled or commandless action, and true once the command was
// started, even if it then failed and the error was reported.
bool TActions::Execute(const std::string& name) {
    auto it = FByName.find(name);
    if (it == FByName.end()) return false;
    // The stored states can be a timer interval old, and a click has already flipped the check
    // mark of a checkable action. The refresh puts both right before the test and the command.
    UpdateActions();
    TItem& item = *it->second;
    if (!item.State.Enabled || !item.Execute) return false;
    // Exceptions must end here: the call often comes from a Qt signal, and Qt does not support
    // exceptions passing through its event loop.
    try {
        item.Execute();
    } catch (const Rtl::EAbort&) {
        // The silent abort: nothing to report.
    } catch (const std::exception& e) {
        // OnError takes precedence; the global handler is used only when it is not set.
        if (OnError) OnError(e);
        else if (ExceptionHandler) ExceptionHandler->HandleException(this, e);
    }
    return true;
}

// Searches in menu order, going into submenus, and returns the first match. Hidden and disabled
// entries count too, which is what makes the hidden key actions work. With equal keys in one menu,
// the upper entry wins.
const TActions::TItem* TActions::FindItem(QMenu* menu, const QKeySequence& key) const {
    for (QAction* entry : menu->actions()) {
        if (QMenu* sub = entry->menu()) {
            if (const TItem* found = FindItem(sub, key)) return found;
            continue;
        }
        const TItem* item = ItemOf(entry);
        if (item && !item->Shortcut.isEmpty() && item->Shortcut == key) return item;
    }
    return nullptr;
}

// Finds the action for a key by where the focus is. Ctrl+D deletes the folder when the tree has
// the focus and the messages when the list has it; in a text field it matches nothing and goes on
// to the control. Returns true when the key is used up.
bool TActions::RouteKey(const QKeySequence& key, QWidget* focus) {
    if (key.isEmpty()) return false;
    const TItem* item = nullptr;
    // The focused tree's or list's own menu first; a label edit in the tree keeps Del and the
    // other editing keys.
    TCltViewFolder* view = View();
    TCltListSummary* list = List();
    // Empty on purpose: in an edit control neither popup is searched, so Del and Ctrl+A keep their
    // meaning for the text. The main menu is still tried below.
    if (EditControl(focus)) {
    } else if (focus && view && view->Tree() && IsWithin(focus, view->Tree())) item = FindItem(PopupFolderTree, key);
    else if (focus && list && list->ListBox() && IsWithin(focus, list->ListBox()))
        item = FindItem(PopupSummaryList, key);
    // Also reached when the focused control's own menu lacks the key, so F5 or Ctrl+N works from
    // the tree and the list.
    if (!item) item = FindItem(PopupMain, key);
    if (!item) return false;
    // Cut and paste belong to the focused control.
    if (item->EditAction) return false;
    // The key is used up even if the action is disabled at the moment; it then does nothing
    // instead of reaching the control with another meaning.
    Execute(item->Name);
    return true;
}

bool TActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !FKeyWindow) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sits on the application and sees the events of each object. Qt offers an
    // unhandled key to the parents in turn, so without the focus test one key press could be
    // routed several times. Keys in dialogs are left alone because their window differs.
    if (!widget || widget->window() != FKeyWindow || widget != QApplication::focusWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    // A modifier pressed alone is not a command yet; the event for the full combination follows.
    if (code == Qt::Key_Control || code == Qt::Key_Shift || code == Qt::Key_Alt || code == Qt::Key_Meta) return false;
    return RouteKey(QKeySequence(key->keyCombination()), widget);
}

// Call this once the window exists; before that no key is routed and the idle refresh does not
// run. A later call with another window moves the routing there.
void TActions::InstallKeyRouting(QWidget& window) {
    FKeyWindow = &window;
    qApp->installEventFilter(this);
    FIdle->start();
}

// Lets the user pick a folder from the tree of the My Folders view, whichever view is current.
// Returns a copy of the choice, or nothing if the user cancels or picks none.
std::optional<TTxnDataFolder> TActions::ChooseTargetFolder(const std::string& caption, const std::string& text) {
    std::unique_ptr<TFormFolderTarget> dialog;
    {
        // The inner block ends the hourglass before the dialog runs, so it covers only the loading
        // of the tree.
        TCltHourglass hourglass;
        dialog = std::make_unique<TFormFolderTarget>(FHost.Window());
        dialog->Session = FHost.Session();
        dialog->Setup(caption, text);
        auto* myFolders = dynamic_cast<TCltViewFolder*>(FHost.FindView(vkMyFolders));
        // Without that view or its tree the dialog still opens, but no folders are loaded into it
        // here.
        if (myFolders && myFolders->Tree()) {
            dialog->DriverByStore = myFolders->DriverByStore;
            dialog->LoadTree(*myFolders->Tree(), TrQoEid{});
        }
    }
    if (ExecuteTargetDialog(*dialog) != QDialog::Accepted || !dialog->ChosenFolder()) return std::nullopt;
    // Copied by value because the dialog that supplied the folder is destroyed on return.
    return *dialog->ChosenFolder();
}

// Fills the two bars: the menu bar with one button for each main menu, the other with the _Toolbar
// actions. The menus and actions come from the constructor, and the bars only refer to them.
void TActions::InstallBars(QToolBar& menuBar, QToolBar& buttonBar) {
    for (QMenu* menu : {MTFile, MTEdit, MTView, MTTools, MTHelp}) {
        auto* button = new QToolButton(&menuBar);
        button->setText(menu->title());
        button->setObjectName("Button" + menu->objectName());
        // The button does not take ownership of the menu, which stays with PopupMain.
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // A menu bar's titles carry no drop-down arrow.
        button->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
        menuBar.addWidget(button);
    }
    struct TButton {
        const char* Name;
        const char* Action;
        QStyle::StandardPixmap Image;
    };
    const TButton buttons[] = {{"ButtonNewMessage", "AFileNewMessage_Toolbar", QStyle::SP_FileIcon},
                               {"ButtonPrintMessage", "ASummaryPrint_Toolbar", QStyle::SP_FileDialogDetailedView},
                               {"ButtonDeleteMessage", "ASummaryDelete_Toolbar", QStyle::SP_TrashIcon},
                               {"ButtonReply", "ASummaryReply_Toolbar", QStyle::SP_ArrowBack},
                               {"ButtonReplyAll", "ASummaryReplyAll_Toolbar", QStyle::SP_MediaSeekBackward},
                               {"ButtonForward", "ASummaryForward_Toolbar", QStyle::SP_ArrowForward},
                               {"ButtonSendReceive", "AToolsSendReceive_Toolbar", QStyle::SP_DialogApplyButton},
                               {"ButtonSync", "AToolsSyncDialog_Toolbar", QStyle::SP_BrowserReload},
                               {"ButtonOutlook", "AToolsSwitchOutlook_Toolbar", QStyle::SP_DesktopIcon}};
    // The names in the table must be defined actions, as Action gives null for an unknown one and
    // the result is used directly.
    for (const auto& [buttonName, action, image] : buttons) {
        Action(action)->setIcon(buttonBar.style()->standardIcon(image));
        // The bar gets the shared QAction itself, so enabling and hiding in ApplyState reach the
        // button without further code.
        buttonBar.addAction(Action(action));
        // The widget exists only after the action was added. Its name lets the button be found on
        // its own, apart from the action's name.
        if (QWidget* button = buttonBar.widgetForAction(Action(action))) button->setObjectName(buttonName);
    }
    // The custom policy makes a right click emit the signal handled below, which opens the popup
    // with the three tool bar modes at the mouse position.
    buttonBar.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&buttonBar, &QWidget::customContextMenuRequested, this,
            [this, &buttonBar](const QPoint& at) { PopupToolbar->popup(buttonBar.mapToGlobal(at)); });
    menuBar.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&menuBar, &QWidget::customContextMenuRequested, this,
            [this, &menuBar](const QPoint& at) { PopupToolbar->popup(menuBar.mapToGlobal(at)); });
}
