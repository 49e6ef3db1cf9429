#pragma once
// Every command of the main window is an action of one table, reached through the main menu, the
// context menus of the folder trees and summary lists, the tool bar and the keyboard. Each action
// has a caption, an optional shortcut and an execute handler; most have an update rule
// (TCltActionRules) that sets their enabled, visible and checked states. Handlers act on the
// current view, list and body and on the dialog launchers and Outlook; an action whose handler
// is missing (the command is not available in this build) stays disabled.
//
// Keys:
//  1. The actions' shortcuts are never registered with the toolkit: several actions share a key
//     (Ctrl+Y, Ctrl+R, Ctrl+D, Del), and the toolkit would drop such keys as ambiguous. The
//     actions route the main window's keys themselves (RouteKey).
//  2. A key acts only through a menu item that carries its action: first the context menu of the
//     focused folder tree or summary list, then the main menu. An edit action (cut, paste) lets
//     the key go on to the focused control; a disabled action consumes the key and does nothing.

#include "CltActionRules.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QTimer;
class QToolBar;
class QWidget;
class TCltBodyMessage;
class TCltListSummary;
class TCltSources;
class TCltView;
class TCltViewFolder;
class TFormFolderTarget;
class TPelmaraOL;
class TQoSession;

// What the actions need of the main window.
class TActionsHost {
public:
    virtual ~TActionsHost() = default;
    virtual QWidget* Window() = 0;
    virtual TQoSession* Session() = 0;
    virtual TCltViewKind ActiveViewId() = 0;
    virtual uint8_t ActivePanelId() = 0;
    // The view of that kind, made when missing; none when the window cannot make it.
    virtual TCltView* FindView(TCltViewKind kind) = 0;
    virtual void SelectViewTab(int tabNumber) = 0;
    virtual bool IsMyFoldersPaneShown() = 0;
    virtual void ShowMyFoldersPane(bool flag) = 0;
    virtual bool IsPreviewPaneShown() = 0;
    virtual void ShowPreviewPane(bool flag) = 0;
    // The filter buttons; null when the window has none.
    virtual QAbstractButton* ButtonCorrespondentsOnly() = 0;
    virtual QAbstractButton* ButtonFilterUnread() = 0;
    virtual QAbstractButton* ButtonNameProperties() = 0;
    virtual void SetToolBarMode(bool showCaptions, bool showImages) = 0;
    virtual bool ToolBarCaptions() = 0;
    virtual bool ToolBarImages() = 0;
    // The catalog's message sources; none before the window made them.
    virtual TCltSources* Sources() { return nullptr; }
    // The File menu's catalog commands: the catalog dialog, and the Catalog Setup wizard for a new
    // catalog of the store.
    virtual void ShowCatalogs() {}
    virtual void NewCatalog() {}
};

// The host over the program's main window.
std::unique_ptr<TActionsHost> MakeMainWindowHost(TPelmaraOL& window);

class TActions : public QObject {
public:
    explicit TActions(TActionsHost& host, QObject* parent = nullptr);
    ~TActions() override;

    // The program's action module; null while there is none.
    static TActions* Global();

    QMenu* PopupMain = nullptr;
    QMenu* MTFile = nullptr;
    QMenu* MTEdit = nullptr;
    QMenu* MTView = nullptr;
    QMenu* MTTools = nullptr;
    QMenu* MTHelp = nullptr;
    QMenu* MMViewFontSize = nullptr;
    QMenu* PopupSummaryList = nullptr;
    QMenu* PopupFolderTree = nullptr;
    QMenu* PopupToolbar = nullptr;
    QMenu* PopupRightDrop = nullptr;
    QAction* MRightDropMove = nullptr;
    QAction* MRightDropCopy = nullptr;
    QAction* MRightDropCancel = nullptr;

    // The action of that name; null when there is none.
    QAction* Action(const std::string& name) const;
    QKeySequence Shortcut(const std::string& name) const;
    // The states the last update gave (a hidden action may still be enabled for its shortcut).
    TActionState State(const std::string& name) const;
    // Whether the action has a handler in this build.
    bool Available(const std::string& name) const;
    // The action names in table order.
    std::vector<std::string> Names() const;

    TActionContext Context() const;
    // Every update rule on the current context.
    void UpdateActions();
    // Updates the action and runs it when enabled; errors go to the exception handler. False when
    // it did not run.
    bool Execute(const std::string& name);
    // A key of the main window; true when it was consumed.
    bool RouteKey(const QKeySequence& key, QWidget* focus);
    // Rebuilds the tail of the Edit menu for the focused pane.
    void MTEditClick();
    // The target dialog over the My Folders tree; none unless it ended with OK.
    std::optional<TTxnDataFolder> ChooseTargetFolder(const std::string& caption, const std::string& text);
    // The menu bar's buttons on the menu tool bar and the command buttons on the button tool bar.
    void InstallBars(QToolBar& menuBar, QToolBar& buttonBar);
    // Routes the keys of the window (and its children) through RouteKey.
    void InstallKeyRouting(QWidget& window);

    // Shows the target dialog modally; tests answer it. Answers the dialog's result.
    std::function<int(TFormFolderTarget& dialog)> ExecuteTargetDialog;
    // Where a command's error goes; the central exception handler when empty (tests record it).
    std::function<void(const std::exception& error)> OnError;
    // Shows the help topic of a context: the program's help unless a test answers it.
    std::function<void(int helpContext)> ShowHelp;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TItem;
    using THandler = std::function<void()>;
    QAction* Define(const std::string& name, const std::string& caption, const QKeySequence& shortcut, THandler execute,
                    bool editAction = false);
    void DefineFile();
    void DefineEdit();
    void DefineView();
    void DefineTools();
    void DefineHelp();
    void DefineFolder();
    void DefineSummary();
    void BuildMenus();
    // A menu item bound to the action, with its own caption when given.
    QAction* AddItem(QMenu* menu, const std::string& action, const std::string& caption = std::string());
    void ApplyState(TItem& item, const TActionState& state);
    const TItem* FindItem(QMenu* menu, const QKeySequence& key) const;
    const TItem* ItemOf(const QAction* menuItem) const;

    TCltViewFolder* View() const;
    TCltListSummary* List() const;
    TCltBodyMessage* Body() const;
    void ChooseMessageFont();
    void CopyCustom();
    void OpenWebSite();
    void FolderDeleteExecute();
    void SummaryDeleteExecute();
    void CopyOrMoveFolder(bool copy);
    void CopyOrMoveMessages(bool copy);

    TActionsHost& FHost;
    std::vector<std::unique_ptr<TItem>> FItems;
    std::map<std::string, TItem*> FByName;
    // Menu item -> its action.
    std::map<const QAction*, TItem*> FMenuItems;
    std::vector<QPointer<QAction>> FEditTail;
    QPointer<QWidget> FKeyWindow;
    QTimer* FIdle = nullptr;
};
