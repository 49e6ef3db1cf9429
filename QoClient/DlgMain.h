#pragma once
// The main window TPelmaraOL: its controls, its start-up in three steps (creation, first show,
// the one-shot timer), the views with their tabs and filters, the status bar and the shut-down.
//
// Life of the window:
//  1. The constructor (FormCreate) lays out the controls and restores the layout; nothing of a
//     catalog exists yet.
//  2. The first show (FormShow) runs CreateViews: the store logon, the catalog lookup, the router
//     and sessions, the sources and the views. A failure there closes the window.
//  3. The start-up timer's one tick (TimerTimer) attaches a catalog when none was configured.
//  4. Closing asks every content; the destructor (FormDestroy) saves the layout only when a view
//     was active, then always frees views, sources, sessions, router and server, in that order.
//
// The pane contents (views, their lists, the preview, the name panel) live in one owning list,
// FContents, made by CreateViews and freed by DestroyViews. Every view has its own summary list
// in PanelList; the lists link to the one preview content. The tab view is the view of the
// selected tab; the active view is the one whose list shows (the tab view or My Folders).

#include "CltStatusBar.h"
#include "CltTreeUtils.h"
#include "CltViewTabs.h"

#include "RtlGuid.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;
class TActions;
class TActionsHost;
class TCltBody;
class TCltCatalogSummaryReader;
class TCltContent;
class TCltListSummary;
class TCltPanel;
class TCltPropertyName;
class TCltView;
class TCltViewFolder;
class TCltViewFolderSpec;
class TTxnDataFolder;
class TCltSources;
class TTxnFilterFolder;
class TCltSplitter;
class TCltStatusBar;
class TCltStatusBarPanel;
class TJubCoolBar;
class TJubImageList;
class TMdoDriver;
class TQoRouter;
class TQoSession;

class TPelmaraOL : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MainSplitterMinimum = 153;
    // The left pane at the first start: wide enough for the default folders' names and counts.
    static constexpr int MainSplitterFirstPosition = 240;

    explicit TPelmaraOL(QWidget* parent = nullptr);
    ~TPelmaraOL() override;

    // The window of this run; null before it is made and after it is gone.
    static TPelmaraOL* Global();

    // Start-up and teardown steps.
    TMdoDriver* CreateDriver();
    void CreateViews();
    void DestroyViews();
    void ResetCatalog();
    int LaunchCatalogWizard();
    // The Catalog Setup wizard for the main driver's store, proposing the directory.
    int RunCatalogWizard(const std::string& directory, bool cancelEndsProgram);
    // The File menu's "Catalogs..." and "New Organizer Catalog".
    void ShowCatalogs();
    void NewCatalog();
    // Whether the complete catalog found at the catalog directory may serve this store: yes when
    // no other store is registered for it, else the user's answer.
    bool TakeOverCatalogAt(const std::string& directory, const Rtl::TGUID& catalog, const std::string& storeIdentity);
    void TraceStartup(const std::string& text, bool restart = false);
    // Brings the hidden or minimised program back (a later start asked for it).
    void WMUserRestore();

    // Views, panes and the status bar.
    void BuildViewTabs();
    // A view of the kind with its summary list, added to the contents.
    TCltViewFolder* CreateView(TCltViewKind kind, const std::string& name);
    // The preview content over PanelContent.
    void CreateBody();
    TCltViewFolder* CreateViewOfKind(TCltViewKind kind);
    TCltViewFolder* CreateViewForTab(int tabNumber);
    // The first view of the kind, made when there is none (kind 0: none).
    TCltViewFolder* FindView(TCltViewKind kind);
    // The on-activate callback of every view.
    void ActivateView(TCltContent* content);
    TCltViewFolder* ActiveView() const { return FActiveView; }
    TCltViewFolder* TabViewContent() const { return FTabView; }
    // The view kept for the kind; null when none was made.
    TCltViewFolder* ViewOfKind(TCltViewKind kind) const;
    const std::vector<std::unique_ptr<TCltContent>>& Contents() const { return FContents; }
    TCltBody* Body() const { return FBody; }
    void SaveExpandStates();
    void SetMessageViewMode(int mode);
    TCltViewKind GetActiveViewId() const;
    uint8_t GetActivePanelId() const;
    void SelectViewTab(int tabNumber);
    bool IsMyFoldersPaneShown() const;
    void ShowMyFoldersPane(bool flag);
    bool IsPreviewPaneShown() const;
    void ShowPreviewPane(bool flag);
    void UpdateViewLabel();
    // Safe from any thread: a call from another thread is handed to the GUI thread.
    void AnimateSyncIcon(bool flag);
    void AnimateIndexIcon(bool flag);
    void SetStatusText(int panel, const std::string& text);

    bool CatalogConfigured() const { return FCatalogConfigured; }
    const Rtl::TGUID& CatalogGuid() const { return FCatalogGuid; }
    TQoRouter* Router() const { return FRouter.get(); }
    TQoSession* SessionMain() const { return FSessionMain.get(); }
    TMdoDriver* MainDriver() const { return FMainDriverRef; }
    TCltSources* Sources() const { return FSources.get(); }
    bool ShownOnce() const { return FShownOnce; }
    bool StartupDone() const { return FStartupDone; }
    bool UnreadFilter() const { return FUnreadFilter; }
    bool CorrespondentsOnly() const { return FCorrespondentsOnly; }

    // The controls that other parts reach by name.
    TCltPanel* PanelView = nullptr;
    TCltPanel* PanelMyFolders = nullptr;
    TCltPanel* PanelList = nullptr;
    TCltPanel* PanelContent = nullptr;
    TCltPanel* PanelPropertyName = nullptr;
    TCltPanel* PanelSearchTips = nullptr;
    TCltPanel* PanelViewSearch = nullptr;
    QWidget* PanelViewLeft = nullptr;
    QWidget* PanelViewTop = nullptr;
    QWidget* PanelViewName = nullptr;
    QWidget* PanelFolderName = nullptr;
    QWidget* PanelFilterName = nullptr;
    QWidget* PanelFilterHot = nullptr;
    QWidget* PanelSearch = nullptr;
    QWidget* PanelMyFoldersPane = nullptr;
    TCltSplitter* SplitterMain = nullptr;
    TCltSplitter* SplitterView = nullptr;
    TCltSplitter* SplitterList = nullptr;
    QTabBar* TabView = nullptr;
    QTabBar* PageSearch = nullptr;
    QLabel* LabelView = nullptr;
    QLabel* LabelFolderName = nullptr;
    QLabel* LabelSearchPanel = nullptr;
    QComboBox* ComboNameFilter = nullptr;
    QComboBox* ComboSearchPhrase = nullptr;
    QToolButton* ButtonCorrespondentsOnly = nullptr;
    QToolButton* ButtonNameProperties = nullptr;
    QToolButton* ButtonFilterUnread = nullptr;
    QToolButton* ButtonHotUnread = nullptr;
    QToolButton* ButtonShowFilterPanel = nullptr;
    QToolButton* ButtonHideFilterPanel = nullptr;
    QToolButton* ButtonMyFoldersClose = nullptr;
    QToolButton* ButtonAttach = nullptr;
    QToolBar* ToolBarMenu = nullptr;
    QToolBar* ToolBarButton = nullptr;
    TJubCoolBar* CoolBar = nullptr;
    TCltStatusBar* StatusBar = nullptr;
    // Panels 0 (folder count) and 1 (status texts) as the contents write to them.
    std::unique_ptr<TCltStatusBarPanel> StatusPanel0;
    std::unique_ptr<TCltStatusBarPanel> StatusPanel1;
    TJubImageList* ImagesMain = nullptr;
    TJubImageList* ImagesTreeFolder = nullptr;
    TJubImageList* ImagesListSummary = nullptr;
    // The menus of the folder trees and the summary lists; none until the action module sets them.
    QPointer<QMenu> PopupFolderTree;
    QPointer<QMenu> PopupSummaryList;
    // The commands of the window: menus, tool bars and keys.
    TActions* Actions() const { return FActions.get(); }
    TJubImageList* ImagesSync = nullptr;
    TJubImageList* ImagesWordIndex = nullptr;
    QTimer* Timer = nullptr;

    // Filter buttons; sender false restores a saved state without touching any view.
    void ButtonCorrespondentsOnlyClick(bool sender);
    void ButtonFilterUnreadClick(bool sender);
    void ButtonNamePropertiesClick();
    void ComboNameFilterChange();
    void PageSearchChange(int index);

signals:
    // The second start-up stage ended with the window running.
    void StartupCompleted();
    // The window accepted a close.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<TMdoDriver> OpenMainDriver();
    // The Locate Missing Catalog dialog for the registered catalog whose folder holds none.
    void LocateMissingCatalog();
    void CreateNamePanel();
    void LayOutControls();
    void CreateFolderFilters();
    QWidget* CreateLeftPane();
    QWidget* CreateRightPane();
    void RestoreLayout();
    void SaveLayout();
    void FormShow();
    void TimerTimer();
    bool FormCloseQuery();
    void FormClose();
    void CloseAfterFailure();
    void SplitterViewChange(int percent);
    void SplitterListChange(int percent);
    void TabViewChange(int index);
    void ViewDeactivated(TCltContent* content);
    void FolderSelected(TCltViewFolder* view);
    void ListChanged(TCltListSummary* list);
    void ViewCountChanged(TCltView* view, bool flag);
    void ShowFolderCaption(const std::string& caption);
    TCltViewKind TabViewKind() const;
    // Messages of the current list dropped onto a folder of a view.
    void DropMessages(const TTxnDataFolder& target, bool rightDrag);
    bool ConfirmQuestion(const std::string& question);
    std::unique_ptr<TCltViewFolder> NewViewOfKind(TCltViewKind kind, const std::string& name);
    std::string& ColumnLayoutOf(const TCltViewFolder* view);
    void FreeContents();

    // Guarded by the GUI thread: every field below is touched there only.
    bool FCatalogConfigured = false;
    Rtl::TGUID FCatalogGuid{};
    std::string FCatalogKey;
    // The main driver: owned here until a source takes it over (FMainDriver is then empty);
    // FMainDriverRef reaches it either way.
    std::unique_ptr<TMdoDriver> FMainDriver;
    TMdoDriver* FMainDriverRef = nullptr;
    std::unique_ptr<TCltSources> FSources;
    std::unique_ptr<TCltCatalogSummaryReader> FSummaryReader;
    std::unique_ptr<TActionsHost> FActionsHost;
    std::unique_ptr<TActions> FActions;
    // Every pane content, in the order made; owns them.
    std::vector<std::unique_ptr<TCltContent>> FContents;
    TCltBody* FBody = nullptr;
    // The name properties content over PanelPropertyName; owned by FContents.
    TCltPropertyName* FNamePanel = nullptr;
    TCltViewFolder* FActiveView = nullptr;
    TCltViewFolder* FTabView = nullptr;
    std::array<TCltViewFolder*, 10> FViewOfKind{};
    // File extension -> image index, shared by every folder view.
    TCltNameList FNameList;
    int32_t FHotItemCount = 0;
    std::unique_ptr<TTxnFilterFolder> FFilterHot;
    std::unique_ptr<TTxnFilterFolder> FFilterCorrespondent;
    std::unique_ptr<TTxnFilterFolder> FFilterBulkMail;
    std::unique_ptr<TTxnFilterFolder> FFilterAttachment;
    std::unique_ptr<TQoRouter> FRouter;
    std::unique_ptr<TQoSession> FSessionMain;
    std::unique_ptr<TQoSession> FSessionEvent;
    std::unique_ptr<TQoSession> FSessionShortcut;
    std::string FAttachColWidths;
    std::string FDefaultColWidths;
    bool FShownOnce = false;
    bool FStartupDone = false;
    bool FViewActive = false;
    bool FUnreadFilter = false;
    bool FCorrespondentsOnly = false;
    bool FRecreateCatalog = false;
    // The user agreed that a catalog made for another store serves this one.
    bool FTakeOverAgreed = false;
    std::string FNewCatalogLocation;
    int FViewSplitterPercent = 70;
    int FSearchSplitterPercent = 100;
    bool FClosing = false;
};
