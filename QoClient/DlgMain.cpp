/*
 * Builds the main window and drives the program's start, its catalog, its views and its close. The
 * constructor lays out the controls; the first show queues FormShow, which logs on the main driver
 * and makes the router, sessions, sources and first views, and the timer then runs the catalog
 * wizard if no catalog is configured. Choosing a tab finds or makes a view, whose activation comes
 * back through ActivateView to switch panes, buttons and column widths. FContents owns the views,
 * lists, name panel and preview, and the other pointers to them are cleared with it. DestroyViews
 * undoes CreateViews, so the two can run in turn when the catalog changes.
 */
#include "DlgMain.h"
#include "DlgWrapper.h"

#include "CltActions.h"
#include "CltBaseClasses.h"
#include "CltBodyMessage.h"
#include "CltCatalogPlace.h"
#include "CltCatalogSummaryReader.h"
#include "CltImages.h"
#include "CltListSummary.h"
#include "CltMapiEvents.h"
#include "CltOutlook.h"
#include "CltPanel.h"
#include "CltSplitter.h"
#include "CltStartupTrace.h"
#include "CltSources.h"
#include "CltStatusBarView.h"
#include "CltPropertyName.h"
#include "CltViewFolder.h"
#include "CltViewNameFolder.h"
#include "CltViewSearch.h"
#include "CltViewTabs.h"
#include "DlgFolderTarget.h"
#include "DlgCatalogs.h"
#include "DlgMoveAddress.h"
#include "DlgMoveAddressToMe.h"
#include "WizNewCatalog.h"

#include "AppFolderTypes.h"

#include "JubFormState.h"
#include "JubHeader.h"
#include "JubHeaderModel.h"
#include "JubGlobal.h"
#include "CltHourglass.h"
#include "JubImageList.h"
#include "JubMessageDialog.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "DbBase.h"
#include "DbStartup.h"
#include "MdoDriverFactory.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "TxnFolderFilter.h"
#include "TxnSystem.h"

#include "MdoDriver.h"
#include "MdoExceptions.h"

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "WinNotifier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QCursor>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keys this window's stored settings as well as naming the object. The same name must be used for
// reading and for writing, or the saved layout is not found again.
constexpr const char* FormName = "PelmaraOL";
// Value types of the per-control settings: a second integer of a control is 65536 above the first.
constexpr int32_t TypeInteger = 3;
constexpr int32_t TypeBoolean = 11;
// 65536 + 3, the second integer kept for one control. SplitterView uses both: its share for the
// folder views under 3 and its share for the search views under 65539.
constexpr int32_t TypeSearchPercent = 65539;

TPelmaraOL* MainWindow = nullptr;

// The fallback also covers a stored value that comes back as something other than an integer.
int32_t ReadInteger(const std::string& control, int32_t type, int32_t fallback) {
    TJubRegIniValue value;
    Configuration->ReadControlValue(FormName, control, value, fallback, type);
    const int32_t* number = std::get_if<int32_t>(&value);
    return number ? *number : fallback;
}

bool ReadBoolean(const std::string& control, bool fallback) {
    TJubRegIniValue value;
    Configuration->ReadControlValue(FormName, control, value, fallback, TypeBoolean);
    const bool* flag = std::get_if<bool>(&value);
    return flag ? *flag : fallback;
}

// A horizontal strip. Callers cast its layout back to QHBoxLayout to add stretch, so the layout's
// type must stay.
QWidget* Row(QWidget* parent, const char* name) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);
    return row;
}

QToolButton* ToggleButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

// The vertical counterpart of Row, whose callers likewise cast the layout to QVBoxLayout. A null
// parent is allowed for panes that are handed to a splitter afterwards.
QWidget* Column(QWidget* parent, const char* name) {
    auto* column = new QWidget(parent);
    column->setObjectName(name);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return column;
}

}  // namespace

// Null before the window is constructed and again after it is destroyed.
TPelmaraOL* TPelmaraOL::Global() { return MainWindow; }

// ---- Creation

TPelmaraOL::TPelmaraOL(QWidget* parent) : QMainWindow(parent) {
    TraceStartup("Enter FormCreate", true);
    MainWindow = this;
    ::CurrentView = ::CurrentList = ::CurrentBody = nullptr;
    // The options dialog refreshes what the window shows once it has saved new formats.
    TDlgWrapper::RefreshCurrentView = [] {
        // The test is needed because no view is current while the contents are being replaced.
        if (::CurrentView) ::CurrentView->Refresh();
    };
    setObjectName(FormName);
    setWindowTitle("Tavrin Organizer");
    // Closing does not delete the window. Its destructor runs later and still needs the controls
    // to save the layout.
    setAttribute(Qt::WA_DeleteOnClose, false);

    ImagesMain = new TJubImageList(QSize(16, 16), this);
    ImagesSync = CreateSyncImages(this);
    ImagesWordIndex = CreateWordIndexImages(this);
    ImagesTreeFolder = CreateFolderImages(this);
    ImagesListSummary = CreateSummaryImages(this);
    FSummaryReader = std::make_unique<TCltCatalogSummaryReader>();
    // The order counts: the status bar takes the images made above, and the actions below are
    // installed on the tool bars made here.
    LayOutControls();
    FActionsHost = MakeMainWindowHost(*this);
    FActions = std::make_unique<TActions>(*FActionsHost);
    PopupFolderTree = FActions->PopupFolderTree;
    PopupSummaryList = FActions->PopupSummaryList;
    FActions->InstallBars(*ToolBarMenu, *ToolBarButton);
    FActions->InstallKeyRouting(*this);
    RestoreLayout();

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(10);
    // Fires once, shortly after FormShow has started it, so that FormShow returns to the event
    // loop before the wizard or Outlook is dealt with.
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &TPelmaraOL::TimerTimer);

    // Needs the status panel that LayOutControls has made; the destructor stops the server before
    // that panel goes.
    StartEventServer(StatusPanel1.get());
    TraceStartup("Exit FormMain.Create");
}

// Creates the controls from top to bottom: the bars, the tabs, the main splitter with its two
// panes, and the status bar. No catalog is needed, so this runs before any driver or session
// exists.
void TPelmaraOL::LayOutControls() {
    auto* central = Column(this, "PanelMain");
    auto* top = new QFrame(central);
    top->setObjectName("PanelTopBorder");
    top->setFrameShape(QFrame::HLine);
    top->setFrameShadow(QFrame::Sunken);
    central->layout()->addWidget(top);

    ToolBarMenu = new QToolBar("Menu", central);
    ToolBarMenu->setObjectName("ToolBarMenu");
    ToolBarButton = new QToolBar("Buttons", central);
    ToolBarButton->setObjectName("ToolBarButton");
    CoolBar = new TJubCoolBar(central);
    CoolBar->setObjectName("CoolBar");
    CoolBar->RegisterControl(ToolBarMenu);
    CoolBar->RegisterControl(ToolBarButton);
    CoolBar->AddBand("ToolBarMenu", false, 0);
    CoolBar->AddBand("ToolBarButton", true, 0);
    // Both bars and both bands must be in place before the saved arrangement is laid over them.
    Configuration->RestoreCoolBar(FormName, *CoolBar, "ToolBarButton", "ToolBarMenu");
    central->layout()->addWidget(CoolBar);

    TabView = new QTabBar(central);
    TabView->setObjectName("TabView");
    TabView->setExpanding(false);
    TabView->setUsesScrollButtons(true);
    // Qt also emits this when tabs are added or removed in code, which is why BuildViewTabs and
    // DestroyViews block the signal.
    connect(TabView, &QTabBar::currentChanged, this, &TPelmaraOL::TabViewChange);
    central->layout()->addWidget(TabView);

    // This splitter keeps a position, while the other two keep percentages. RestoreLayout and
    // SaveLayout follow the same division.
    SplitterMain = new TCltSplitter(Qt::Horizontal, /*percentMode=*/false, central);
    SplitterMain->setObjectName("SplitterMain");
    SplitterMain->SetMinPosition(MainSplitterMinimum);
    SplitterMain->SetPanes(CreateLeftPane(), CreateRightPane());
    central->layout()->addWidget(SplitterMain);
    static_cast<QVBoxLayout*>(central->layout())->setStretchFactor(SplitterMain, 1);

    StatusBar = new TCltStatusBar(central);
    StatusBar->SetIconImages(ImagesSync, ImagesWordIndex);
    // The folder views write to panel 0; the lists, the preview and the event server write to
    // panel 1.
    StatusPanel0 = std::make_unique<TCltStatusBarPanel>(*StatusBar, 0);
    StatusPanel1 = std::make_unique<TCltStatusBarPanel>(*StatusBar, 1);
    central->layout()->addWidget(StatusBar);
    setCentralWidget(central);
}

// Returns the pane without a parent; the main splitter receives it. The folder views and the
// search panel lie in the same column, and ActivateView shows one or the other.
QWidget* TPelmaraOL::CreateLeftPane() {
    PanelViewLeft = Column(nullptr, "PanelViewLeft");
    auto* left = static_cast<QVBoxLayout*>(PanelViewLeft->layout());

    PanelViewTop = Column(PanelViewLeft, "PanelViewTop");
    PanelViewName = Row(PanelViewTop, "PanelViewName");
    auto* nameRow = static_cast<QHBoxLayout*>(PanelViewName->layout());
    LabelView = new QLabel(PanelViewName);
    LabelView->setObjectName("LabelView");
    QFont bold = LabelView->font();
    bold.setBold(true);
    LabelView->setFont(bold);
    // The label takes the room the buttons leave; its text is cut to fit, never the other way.
    LabelView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(LabelView, 1);
    // The two buttons share one place; the view decides which one shows.
    ButtonCorrespondentsOnly =
        ToggleButton(PanelViewName, "ButtonCorrespondentsOnly", "Names", "Click in to hide bulk mail");
    ButtonNameProperties = ToggleButton(PanelViewName, "ButtonNameProperties", "Properties", "Name properties");
    ButtonFilterUnread =
        ToggleButton(PanelViewName, "ButtonFilterUnread", "Unread", "Click in to show folders with unread messages");
    ButtonHideFilterPanel = ToggleButton(PanelViewName, "ButtonHideFilterPanel", "\u25b4", "Hide the filter");
    ButtonShowFilterPanel = ToggleButton(PanelViewName, "ButtonShowFilterPanel", "\u25be", "Show the filter");
    for (QToolButton* button : {ButtonCorrespondentsOnly, ButtonNameProperties, ButtonFilterUnread,
                                ButtonHideFilterPanel, ButtonShowFilterPanel})
        nameRow->addWidget(button);
    // These two act as plain buttons, so the checkable state that ToggleButton gave them is taken
    // away.
    ButtonHideFilterPanel->setCheckable(false);
    ButtonShowFilterPanel->setCheckable(false);
    ButtonNameProperties->hide();
    ButtonHideFilterPanel->hide();
    ButtonShowFilterPanel->hide();
    // The clicked signal comes from a user's click and not from setChecked, so the handlers can
    // set the button without being called again. The true argument tells a click from the
    // restoring call in RestoreLayout.
    connect(ButtonCorrespondentsOnly, &QToolButton::clicked, this, [this] { ButtonCorrespondentsOnlyClick(true); });
    connect(ButtonFilterUnread, &QToolButton::clicked, this, [this] { ButtonFilterUnreadClick(true); });
    connect(ButtonNameProperties, &QToolButton::clicked, this, [this] { ButtonNamePropertiesClick(); });
    PanelViewTop->layout()->addWidget(PanelViewName);
    // The label's text is cut to the width available, so a resize of this row has to reach
    // UpdateViewLabel.
    PanelViewName->installEventFilter(this);

    PanelFilterName = Row(PanelViewTop, "PanelFilterName");
    ComboNameFilter = new QComboBox(PanelFilterName);
    ComboNameFilter->setObjectName("ComboNameFilter");
    // The activated signal reports a user's choice only; setting the saved index in RestoreLayout
    // does not run the handler.
    connect(ComboNameFilter, &QComboBox::activated, this, [this] { ComboNameFilterChange(); });
    PanelFilterName->layout()->addWidget(ComboNameFilter);
    PanelFilterName->hide();
    PanelViewTop->layout()->addWidget(PanelFilterName);

    PanelFilterHot = Row(PanelViewTop, "PanelFilterHot");
    ButtonHotUnread =
        ToggleButton(PanelFilterHot, "ButtonHotUnread", "Unread only", "Click in to show folders with unread messages");
    // Shares its handler with ButtonFilterUnread, and the handler sets both buttons to the same
    // state.
    connect(ButtonHotUnread, &QToolButton::clicked, this, [this] { ButtonFilterUnreadClick(true); });
    PanelFilterHot->layout()->addWidget(ButtonHotUnread);
    PanelFilterHot->hide();
    PanelViewTop->layout()->addWidget(PanelFilterHot);
    left->addWidget(PanelViewTop);

    SplitterView = new TCltSplitter(Qt::Vertical, /*percentMode=*/true, PanelViewLeft);
    SplitterView->setObjectName("SplitterView");
    PanelView = new TCltPanel("PanelView");
    PanelMyFoldersPane = Column(nullptr, "PanelMyFoldersPane");
    auto* header = Row(PanelMyFoldersPane, "PanelMyFoldersName");
    auto* myFolders = new QLabel(PlainViewName(ViewNameOfKind(vkMyFolders)).c_str(), header);
    myFolders->setFont(bold);
    header->layout()->addWidget(myFolders);
    static_cast<QHBoxLayout*>(header->layout())->addStretch(1);
    ButtonMyFoldersClose = new QToolButton(header);
    ButtonMyFoldersClose->setObjectName("ButtonMyFoldersClose");
    ButtonMyFoldersClose->setText("\u00d7");
    ButtonMyFoldersClose->setAutoRaise(true);
    // There is no separate flag for a closed pane: it is closed when the pane above it has 100
    // percent. ShowMyFoldersPane closes it the same way.
    connect(ButtonMyFoldersClose, &QToolButton::clicked, this, [this] { SplitterView->SetPercent(100); });
    header->layout()->addWidget(ButtonMyFoldersClose);
    PanelMyFoldersPane->layout()->addWidget(header);
    PanelMyFolders = new TCltPanel("PanelMyFolders", PanelMyFoldersPane);
    static_cast<QVBoxLayout*>(PanelMyFoldersPane->layout())->addWidget(PanelMyFolders, 1);
    SplitterView->SetPanes(PanelView, PanelMyFoldersPane);
    connect(SplitterView, &TCltSplitter::PercentChanged, this, &TPelmaraOL::SplitterViewChange);
    left->addWidget(SplitterView, 1);

    PanelSearch = Column(PanelViewLeft, "PanelSearch");
    PageSearch = new QTabBar(PanelSearch);
    PageSearch->setObjectName("PageSearch");
    PageSearch->addTab("New");
    PageSearch->addTab("Saved");
    PageSearch->setCurrentIndex(0);
    // Connected after the pages are added and the first is chosen, so that PageSearchChange does
    // not run before its panels exist.
    connect(PageSearch, &QTabBar::currentChanged, this, &TPelmaraOL::PageSearchChange);
    PanelSearch->layout()->addWidget(PageSearch);
    ComboSearchPhrase = new QComboBox(PanelSearch);
    ComboSearchPhrase->setObjectName("ComboSearchPhrase");
    ComboSearchPhrase->setEditable(true);
    PanelSearch->layout()->addWidget(ComboSearchPhrase);
    // The search view shown puts the label above its box.
    LabelSearchPanel = new QLabel("Search tips:", PanelSearch);
    LabelSearchPanel->setObjectName("LabelSearchPanel");
    LabelSearchPanel->hide();
    // The New page shows this panel and the Saved page shows PanelViewSearch. CreateView parents
    // the two search views to them, and PageSearchChange switches between them.
    PanelSearchTips = new TCltPanel("PanelSearchTips", PanelSearch);
    static_cast<QVBoxLayout*>(PanelSearch->layout())->addWidget(PanelSearchTips, 1);
    PanelViewSearch = new TCltPanel("PanelViewSearch", PanelSearch);
    static_cast<QVBoxLayout*>(PanelSearch->layout())->addWidget(PanelViewSearch, 1);
    PanelViewSearch->hide();
    PanelSearch->hide();
    left->addWidget(PanelSearch, 1);
    return PanelViewLeft;
}

// Puts the folder caption over a list and preview splitter, with the name properties beside them.
// Like the left pane, it is returned without a parent for the main splitter.
QWidget* TPelmaraOL::CreateRightPane() {
    auto* right = Column(nullptr, "PanelRight");
    PanelFolderName = Row(right, "PanelFolderName");
    LabelFolderName = new QLabel(PanelFolderName);
    LabelFolderName->setObjectName("LabelFolderName");
    QFont bold = LabelFolderName->font();
    bold.setBold(true);
    LabelFolderName->setFont(bold);
    LabelFolderName->setTextFormat(Qt::PlainText);
    PanelFolderName->layout()->addWidget(LabelFolderName);
    PanelFolderName->installEventFilter(this);
    right->layout()->addWidget(PanelFolderName);

    auto* listParent = Row(right, "PanelListParent");
    listParent->layout()->setContentsMargins(0, 0, 0, 0);
    SplitterList = new TCltSplitter(Qt::Vertical, /*percentMode=*/true, listParent);
    SplitterList->setObjectName("SplitterList");
    PanelList = new TCltPanel("PanelList");
    auto* contentPane = Column(nullptr, "PanelContentPane");
    ButtonAttach = new QToolButton(contentPane);
    ButtonAttach->setObjectName("ButtonAttach");
    ButtonAttach->setText("Attachments");
    ButtonAttach->hide();
    contentPane->layout()->addWidget(ButtonAttach);
    PanelContent = new TCltPanel("PanelContent", contentPane);
    static_cast<QVBoxLayout*>(contentPane->layout())->addWidget(PanelContent, 1);
    SplitterList->SetPanes(PanelList, contentPane);
    connect(SplitterList, &TCltSplitter::PercentChanged, this, &TPelmaraOL::SplitterListChange);
    static_cast<QHBoxLayout*>(listParent->layout())->addWidget(SplitterList, 1);
    PanelPropertyName = new TCltPanel("PanelPropertyName", listParent);
    PanelPropertyName->hide();
    listParent->layout()->addWidget(PanelPropertyName);
    static_cast<QVBoxLayout*>(right->layout())->addWidget(listParent, 1);
    return right;
}

void TPelmaraOL::RestoreLayout() {
    // The first start takes a good share of the screen, centred on it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Three quarters of the screen, at least 615 by 440. An area of 1920 by 1040 gives 1440 by
        // 780; one of 800 by 600 gives 615 by 450. The result is then limited to the area, for a
        // screen smaller than the minimum.
        QSize first(std::max(area.width() * 3 / 4, 615), std::max(area.height() * 3 / 4, 440));
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, first.boundedTo(area.size()), area));
    } else {
        resize(615, 440);
    }
    TJubPlacedForm placed(*this);
    // A window closed maximised comes back maximised; a minimised one comes back as it was before.
    Configuration->RestoreFormPlacement(placed, {ppPosition, ppSize, ppWindowState});
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);

    SplitterMain->SetPosition(ReadInteger("SplitterMain", TypeInteger, MainSplitterFirstPosition));
    // One splitter serves two percentages. They are held in separate fields because only the one
    // for the kind of view shown is applied at a time.
    FViewSplitterPercent = ReadInteger("SplitterView", TypeInteger, 70);
    FSearchSplitterPercent = ReadInteger("SplitterView", TypeSearchPercent, 100);
    SplitterView->SetPercent(FViewSplitterPercent);
    SplitterList->SetPercent(ReadInteger("SplitterList", TypeInteger, 50));

    // Kept as text until a view is activated; ActivateView then applies the one that fits the
    // view.
    FAttachColWidths = Configuration->UIStateAttachColWidth->GetAsString();
    FDefaultColWidths = Configuration->UIStateDefaultColWidth->GetAsString();

    ButtonCorrespondentsOnly->setChecked(false);
    ButtonFilterUnread->setChecked(false);
    // The handlers toggle their flag, so a single call turns a filter that is off into one that is
    // on, and a stored false needs no call. Passing false stops them before they touch views,
    // which do not exist yet.
    if (ReadBoolean("ButtonCorrespondentsOnly", false)) ButtonCorrespondentsOnlyClick(false);
    if (ReadBoolean("ButtonFilterUnread", false)) ButtonFilterUnreadClick(false);
    Configuration->UIStateFilterPanel->SetAsInteger(1);
    Rtl::TStringList nameFilters;
    TTxnFilterFolder::ListNameFilters(nameFilters);
    for (const std::string& choice : nameFilters) ComboNameFilter->addItem(QString::fromStdString(choice));
    // An index that no longer fits the list falls back to the first filter: with five entries, a
    // saved 7 becomes 0.
    int saved = ReadInteger("ComboNameFilter", TypeInteger, 0);
    ComboNameFilter->setCurrentIndex(saved >= 0 && saved < ComboNameFilter->count() ? saved : 0);
}

// The leading colons reach the free function of the same name; without them the method would call
// itself.
void TPelmaraOL::TraceStartup(const std::string& text, bool restart) { ::TraceStartup(text, restart); }

// ---- First show and the start-up timer

void TPelmaraOL::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring or showing the window again sends this event again, and the start-up must run only
    // once.
    if (!FShownOnce) {
        FShownOnce = true;
        // After the window is on the screen, so that the start-up's questions have a parent.
        QMetaObject::invokeMethod(this, &TPelmaraOL::FormShow, Qt::QueuedConnection);
    }
}

// Opens the catalog and makes the views. An abort fails silently, while any other standard
// exception is reported first. A damaged catalog gets one more attempt with a rebuild, and a start
// that still fails closes the window.
void TPelmaraOL::FormShow() {
    TraceStartup("Enter FormShow");
    bool failed = false;
    {
        TCltHourglass hourglass;
        try {
            CreateViews();
        } catch (const Rtl::EAbort&) {
            failed = true;
        } catch (const std::exception& e) {
            ExceptionHandler->HandleException(this, e);
            failed = true;
            // Damaged catalog files (a record that cannot be read, a damaged or lost journal of
            // the latest changes) keep the catalog closed; the rebuild, asked as always, makes the
            // rebuildable files anew and accepts what the journal lost.
            if (FCatalogConfigured && RunParameters->RebuildMode == 0 && dynamic_cast<const EDbCatalogDamaged*>(&e)) {
                try {
                    // The first attempt may have left a router, sessions or views behind, so these
                    // go before everything is made again. With RebuildMode at 1, CreateViews puts
                    // the rebuild question to the user.
                    DestroyViews();
                    RunParameters->RebuildMode = 1;
                    CreateViews();
                    failed = false;
                } catch (const Rtl::EAbort&) {
                    // The silent abort: the catalog stays closed, as after the first failure.
                } catch (const std::exception& again) {
                    ExceptionHandler->HandleException(this, again);
                }
            }
        }
    }
    if (failed) {
        CloseAfterFailure();
        return;
    }
    // Started only after the views were made, since the timer's work relies on the main driver
    // being there.
    Timer->start();
    TraceStartup("Exit FormShow");
}

// Finishes the start once the window is up: first the wizard if there is no catalog, then the
// minimised state, then Outlook's window. StartupCompleted is emitted only if none of this ended
// the start.
void TPelmaraOL::TimerTimer() {
    Timer->stop();
    TraceStartup("Enter TimerTimer");
    if (!FCatalogConfigured) {
        int result = mrNone;
        try {
            result = LaunchCatalogWizard();
        } catch (const Rtl::EAbort&) {
            // An abort counts as a cancel without a message; other standard exceptions are
            // reported and then treated the same.
            result = mrCancel;
        } catch (const std::exception& e) {
            ExceptionHandler->HandleException(this, e);
            result = mrCancel;
        }
        // Any result but a cancel lets the start go on.
        if (result == mrCancel) {
            CloseAfterFailure();
            return;
        }
    }
    if (RunParameters->StartMinimized) {
        showMinimized();
        // The request holds for the start only, so it is cleared once it has been carried out.
        RunParameters->StartMinimized = false;
    }
    {
        TCltHourglass hourglass;
        TraceStartup("--> Create Outlook Explorer");
        // The program runs on without Outlook's window; the error goes to the error log, so that
        // the start does not wait on a message box.
        try {
            TCltOutlook::GetExplorer();
        } catch (const std::exception& e) {
            ExceptionHandler->LogException(e, /*force=*/true);
        }
        TraceStartup("--> Outlook Explorer created");
    }
    TraceStartup("Exit TimerTimer");
    TraceStartup("Startup completed");
    // Set before the signal, so that a receiver already sees the start as done.
    FStartupDone = true;
    emit StartupCompleted();
}

void TPelmaraOL::CloseAfterFailure() {
    // Makes closeEvent skip FormCloseQuery, so that no content can hold back the close after a
    // failed start. The close itself is queued, to let the calling start-up method return first.
    FClosing = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TPelmaraOL::WMUserRestore() {
    // A minimised window needs showNormal to come back, while a hidden one needs show. Raising
    // changes the stacking and activating asks for the focus, so both calls follow.
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

// ---- Catalog and views

void TPelmaraOL::ResetCatalog() {
    // Forgets the active catalog both here and in the saved configuration. CreateViews then takes
    // its path without sessions, and TimerTimer starts the wizard. A pending rebuild is dropped,
    // because it was meant for the catalog being forgotten.
    FCatalogConfigured = false;
    FCatalogKey.clear();
    FCatalogGuid = Rtl::TGUID{};
    Configuration->ActiveCatalog->SetAsString("");
    Configuration->ActiveCatalog->Save();
    RunParameters->RebuildMode = 0;
}

// Does two jobs: it makes sure the main driver is logged on, then finds out whether its store has
// a usable catalog. On return FCatalogConfigured tells CreateViews which way to go. The returned
// pointer is not owned by the caller.
TMdoDriver* TPelmaraOL::CreateDriver() {
    TraceStartup("Enter CreateDriver");
    // A driver that no source took over at the last CreateViews is still logged on.
    if (!FMainDriverRef) {
        try {
            FMainDriver = OpenMainDriver();
        } catch (const EMdoMapiLogonCancelled&) {
            // A cancelled logon becomes the silent abort, so FormShow closes the window without an
            // error message.
            throw Rtl::EAbort("Logon cancelled");
        }
        FMainDriverRef = FMainDriver.get();
        // Opened on the default profile, the driver learns the profile's name only at logon. The
        // catalog knows its source by that name (the source's store identity, which the
        // synchronisation and the search compare with the driver's name), so the driver takes it.
        if (FMainDriver->SourceName.empty()) FMainDriver->SourceName = FMainDriver->ProfileName;
    }
    TraceStartup("--> Driver created");

    std::string catalogName, storeIdentity;
    GetDriverStoreIdentity(*FMainDriverRef, catalogName, storeIdentity);
    // The key, the GUID and the flag are set again after this call, in place of those CreateViews
    // took from the configuration before the store was known. If no catalog is selected for the
    // store, the former active one is dropped as well.
    if (Configuration->SelectCatalog(catalogName, storeIdentity)) {
        FCatalogConfigured = true;
        FCatalogKey = Configuration->ActiveCatalog->GetAsString();
        FCatalogGuid = Rtl::StringToGuid(FCatalogKey);
        std::string path = Configuration->GetCatalogPath(FCatalogGuid);
        uint8_t state = DbCatalogNone;
        Rtl::TGUID found{};
        ReadCatalogState(path, state, found, nullptr);
        // Neither state offers a catalog to open, so the user is asked where it went. An
        // incomplete catalog is handled apart, because its files are there but cannot all be used.
        // A complete one needs nothing more.
        if (state == DbCatalogNone || state == DbCatalogConfigured) {
            TraceStartup("--> Load FormFindCatalog");
            LocateMissingCatalog();
        } else if (state == DbCatalogIncomplete) {
            if (Win::MessageBox("The catalog has missing or corrupted files. To recreate the database, click Yes, "
                                "otherwise click No to exit Tavrin Organizer.",
                                ApplicationTitle(), Win::MB_YESNO | Win::MB_ICONERROR) != Win::IDYES)
                throw EQoError(Rtl::Format("Required files are missing from the Catalog at \"%0:s\".", {path}));
            // The damaged folder is renamed or moved out of the way and not deleted, so its files
            // remain for a later rescue. The new name is both logged and shown.
            std::string aside = SetCatalogAside(path);
            ExceptionHandler->LogText("The damaged catalog at \"" + path + "\" was kept as \"" + aside + "\".");
            Win::MessageBox("The damaged catalog was kept as \"" + aside + "\". A new catalog is made in its place.",
                            ApplicationTitle(), Win::MB_OK | Win::MB_ICONINFORMATION);
            ResetCatalog();
            // Handed to the wizard that TimerTimer starts, as ResetCatalog has just left the
            // window without a catalog.
            FRecreateCatalog = true;
        }
    } else {
        ResetCatalog();
    }
    TraceStartup("Exit CreateDriver");
    return FMainDriverRef;
}

// Has three ways out. A located catalog returns with FCatalogConfigured still set, a folder for a
// new one resets the catalog so that the wizard runs, and giving up throws the silent abort that
// ends the start.
void TPelmaraOL::LocateMissingCatalog() {
    // Unattended starts make the catalog anew at the default place, as Create there would.
    if (TFormNewCatalog::Unattended()) {
        ResetCatalog();
        return;
    }
    TFormCatalogs dialog(this);
    dialog.ExpectedCatalog = FCatalogGuid;
    if (dialog.exec() == mrOk) return;
    if (!dialog.CreateCatalog) throw Rtl::EAbort("Catalog not located");
    // Remembered until the wizard starts: LaunchCatalogWizard uses it in place of the default
    // folder, and RunCatalogWizard clears it.
    FNewCatalogLocation = dialog.Directory;
    ResetCatalog();
}

std::unique_ptr<TMdoDriver> TPelmaraOL::OpenMainDriver() {
    return TCltSources::OpenDriver(MdoMapiDriverType, std::string(), /*defaultStoreOnly=*/1);
}

// Makes everything that depends on the catalog, from the driver up to the first active view. It
// may throw halfway, and DestroyViews clears up such a partial state. Without a catalog the views
// are still made, but with null sessions.
void TPelmaraOL::CreateViews() {
    TraceStartup("Enter CreateViews");
    FCatalogConfigured = false;
    // A first answer from the configuration alone; CreateDriver may confirm, replace or clear it
    // once the store is known.
    FCatalogKey = Configuration->ActiveCatalog->GetAsString();
    if (!FCatalogKey.empty()) {
        FCatalogConfigured = true;
        FCatalogGuid = Rtl::StringToGuid(FCatalogKey);
    }
    TMdoDriver* driver = CreateDriver();
    std::string storeEntryId;
    {
        // The first folder below the root stands for the message store. Its id is what
        // AttachDriver later compares with the catalog's source, and it stays empty when there is
        // no such folder.
        std::unique_ptr<TMdoFolder> store = driver->Folders->FirstChild(driver->Folders->Root.get());
        if (store) storeEntryId = store->StoreEntryId;
    }
    TraceStartup("--> Message store root read");
    FRouter = std::make_unique<TQoRouter>(*Configuration);
    // Code without a pointer to this window, such as the wait for a new store folder, finds the
    // router through this global.
    TQoRouter::SetGlobal(FRouter.get());
    if (FCatalogConfigured) {
        ExceptionHandler->ErrorLogName = Configuration->GetErrorLogName();
        ExceptionHandler->ErrorLogBackupName = Configuration->GetErrorLogBackupName();
        uint8_t rebuild = RunParameters->RebuildMode;
        // A refusal must clear both copies: the local one is passed to Connect, and the one in
        // RunParameters starts a full synchronisation at the end of this method.
        if (rebuild == 1) {
            QApplication::beep();
            if (Win::MessageBox("You have requested that the Catalog be rebuilt. Proceed with rebuild?",
                                ApplicationTitle(), Win::MB_YESNO | Win::MB_ICONWARNING) != Win::IDYES)
                RunParameters->RebuildMode = rebuild = 0;
        }
        TraceStartup("--> Create server sessions");
        // Connects first and is the only session to carry the rebuild mode, so the catalog is
        // rebuilt once and not once for each session.
        FSessionMain = FRouter->Connect(FCatalogGuid, "ClientMain", 0, true, rebuild);
        FSessionEvent = FRouter->Connect(FCatalogGuid, "ClientEvent", 0, true, 0);
        FSessionShortcut = FRouter->Connect(FCatalogGuid, "ClientShortcut", 0, true, 0);

        FSources = std::make_unique<TCltSources>(FSessionMain.get());
        // Asks before the catalog's source is given a different message store. The question is
        // skipped when the user has already agreed in TakeOverCatalogAt.
        auto confirm = [this](const TTxnDataSource& source, const std::string&) {
            bool agreed = FTakeOverAgreed || Win::MessageBox(
                                                 "The message store of this profile is not the store that the catalog "
                                                 "was made for (\"" +
                                                     source.Name + "\"). Use this store for the catalog?",
                                                 ApplicationTitle(), Win::MB_YESNO | Win::MB_ICONWARNING) == Win::IDYES;
            if (agreed)
                ExceptionHandler->LogText("The catalog's only source \"" + source.Name +
                                          "\" was given the message store of the profile now logged on.");
            return agreed;
        };
        // May take the driver out of FMainDriver and into a source. FMainDriverRef goes on
        // pointing at it, and an empty FMainDriver beside a set reference is how DestroyViews
        // tells that a source owns it.
        bool attached = FSources->AttachDriver(FSessionMain.get(), storeEntryId, FMainDriver, confirm);
        // The consent is good for one attempt, so it is cleared before the result is tested and
        // does not carry over to another catalog.
        FTakeOverAgreed = false;
        if (!attached)
            throw EQoError("Configuration error - Driver message store does not match Catalog message store.");

        TTxnSystemWordIndexNotify notify;
        // May be called on any thread, as AnimateIndexIcon passes the work on to the window's own
        // thread.
        notify.Callback = [this](int activity, std::atomic<bool>&) { AnimateIndexIcon(activity != 0); };
        FRouter->Execute(FSessionMain.get(), notify, false);
        TraceStartup("--> RegisterMapiEvents");
        RegisterMapiEvents(FSources.get(), FSessionEvent.get());
    } else {
        FSources = std::make_unique<TCltSources>(nullptr);
    }
    // A view made before the first start (a tab chosen early) goes with the rest.
    FreeContents();
    // The preview, the name panel and the filters come before the views, which take pointers to
    // all three in CreateView. Being first in FContents, the preview is also the last to be freed.
    CreateBody();
    CreateNamePanel();
    CreateFolderFilters();
    BuildViewTabs();
    TraceStartup("--> Create initial views");
    // Made in advance, as the preview looks up folder paths in the My Folders view. The remaining
    // kinds are made when their tab is first chosen.
    CreateViewOfKind(vkHot);
    CreateViewOfKind(vkMyFolders);
    FActiveView = nullptr;
    {
        // The first tab is usually current already, in which case setting it emits nothing. The
        // signal is blocked and TabViewChange called by hand, so that it runs exactly once either
        // way.
        QSignalBlocker blocker(TabView);
        TabView->setCurrentIndex(0);
    }
    TabViewChange(0);
    TraceStartup("--> EnableMapiEvents");
    // Turned on after the views exist, so that incoming changes find them ready.
    EnableMapiEvents();
    if (RunParameters->RebuildMode == 1) {
        // A rebuilt catalog is filled again by a full pass. The mode is cleared afterwards, or the
        // next CreateViews would ask to rebuild again.
        TDlgWrapper::ShowSynchronize(this, FSessionMain.get(), TSyncPassMode::Full);
        RunParameters->RebuildMode = 0;
    }
    TraceStartup("Exit CreateViews");
}

// Takes down what CreateViews made, in an order where each part goes before those it uses: events,
// contents, filters, sources, sessions and then the router. Called also after a CreateViews that
// stopped halfway, hence the null tests.
void TPelmaraOL::DestroyViews() {
    if (FRouter) FRouter->Stop();
    // Before the sources and sessions it uses go.
    UnregisterMapiEvents();
    PanelFilterName->hide();
    PanelFilterHot->hide();
    PanelPropertyName->hide();
    PanelSearch->hide();
    {
        // Removing the current tab makes Qt select another, and TabViewChange would then create
        // new views in the middle of the clearing.
        QSignalBlocker blocker(TabView);
        while (TabView->count() > 0) TabView->removeTab(0);
    }
    LabelView->clear();
    LabelFolderName->clear();
    // Tells the destructor that there is no layout of live views to save.
    FViewActive = false;
    // Views, lists and preview hold plain pointers to the filters, sources and sessions, so they
    // have to go first.
    FreeContents();
    // The sources free the drivers they hold, the main driver among them once attached.
    FFilterHot.reset();
    FFilterCorrespondent.reset();
    FFilterBulkMail.reset();
    FFilterAttachment.reset();
    // An empty FMainDriver means that a source owns the driver and is about to free it, so the
    // reference is cleared and CreateDriver will log on anew. If FMainDriver still holds it, the
    // reference stays and the driver is used again.
    if (FSources && FMainDriverRef && !FMainDriver) FMainDriverRef = nullptr;
    FSources.reset();
    if (FRouter) {
        FRouter->Disconnect(FSessionShortcut);
        FRouter->Disconnect(FSessionEvent);
        FRouter->Disconnect(FSessionMain);
    }
    if (TQoRouter::Global() == FRouter.get()) TQoRouter::SetGlobal(nullptr);
    FRouter.reset();
}

// The window owns the filters and the views only point to them, so they must be made before any
// view and outlive them all.
void TPelmaraOL::CreateFolderFilters() {
    auto filterOf = [](std::initializer_list<size_t> types) {
        auto filter = std::make_unique<TTxnFilterFolder>();
        filter->FilterTypes = true;
        for (size_t type : types) filter->Types.set(type);
        filter->FilterStates = true;
        for (TAppNameState state : {nsShown, nsEmpty, nsFavourite}) filter->States.set(state);
        filter->RequireUserChanged = true;
        return filter;
    };
    FFilterHot = std::make_unique<TTxnFilterFolder>();
    FFilterCorrespondent = filterOf({ftMyAddresses, ftCorrespondent});
    FFilterBulkMail = filterOf({ftMiscBulkMail, ftBulkMail});
    FFilterAttachment = std::make_unique<TTxnFilterFolder>();
    FFilterAttachment->RequireMessages = true;
}

// Returns true when the catalog found may be used and false when a new one should be made
// elsewhere. A catalog with no recorded owner, or with this store as its owner, is accepted
// without a question. The answer is kept for the confirmation in CreateViews.
bool TPelmaraOL::TakeOverCatalogAt(const std::string& directory, const Rtl::TGUID& catalog,
                                   const std::string& storeIdentity) {
    std::string owner = Configuration->GetCatalogMessageStoreId(catalog);
    if (owner.empty() || owner == storeIdentity) return true;
    // Another store's catalog would take this store's mail in: only the user decides that.
    FTakeOverAgreed = Win::MessageBox(Rtl::Format("The catalog at \"%0:s\" was made for another message store. Use it "
                                                  "for the message store of this profile? Click No to create a new "
                                                  "catalog for this profile.",
                                                  {directory}),
                                      ApplicationTitle(), Win::MB_YESNO | Win::MB_ICONWARNING) == Win::IDYES;
    return FTakeOverAgreed;
}

// Settles the folder for the catalog before any wizard page is shown. A complete catalog already
// lying there is registered and opened without the wizard. FMainDriverRef is used unchecked, so
// CreateViews must have succeeded before.
int TPelmaraOL::LaunchCatalogWizard() {
    TraceStartup("--> LaunchCatalogWizard");
    std::string catalogName, storeIdentity;
    GetDriverStoreIdentity(*FMainDriverRef, catalogName, storeIdentity);
    std::string directory;
    if (!FNewCatalogLocation.empty()) {
        // The user chose this folder in the dialog for a missing catalog, so the wizard is told to
        // recreate.
        directory = Rtl::IncludeTrailingPathDelimiter(FNewCatalogLocation);
        FRecreateCatalog = true;
    } else {
        directory = DefaultCatalogDirectory(catalogName);
    }
    uint8_t state = DbCatalogNone;
    Rtl::TGUID found{};
    ReadCatalogState(directory, state, found, nullptr);
    if (state == DbCatalogComplete && !TakeOverCatalogAt(directory, found, storeIdentity)) {
        // After a refusal the other store's catalog is left alone and a free folder is used.
        // Clearing the state keeps the block below from registering the catalog just refused.
        directory = FreeCatalogDirectory(directory);
        state = DbCatalogNone;
    }
    if (state == DbCatalogComplete) {
        // The views without a catalog go first. The main driver was not attached to a source, so
        // FMainDriver still holds it and CreateViews can use it without a second logon.
        DestroyViews();
        Configuration->RegisterCatalog(found, 1, storeIdentity, directory, catalogName);
        Configuration->ActiveCatalog->SetAsString(Rtl::GuidToString(found));
        Configuration->ActiveCatalog->Save();
        CreateViews();
        return mrOk;
    }
    return RunCatalogWizard(directory, /*cancelEndsProgram=*/true);
}

// Hands the wizard the main driver and the callbacks with which it replaces the open catalog.
// Since the views are destroyed only when the wizard asks for it, cancelling before that leaves
// the present catalog open.
int TPelmaraOL::RunCatalogWizard(const std::string& directory, bool cancelEndsProgram) {
    TFormNewCatalog wizard(this);
    wizard.CatalogDirectory = directory;
    wizard.Driver = FMainDriverRef;
    wizard.RecreateCatalog = FRecreateCatalog ? 1 : 0;
    wizard.CancelEndsProgram = cancelEndsProgram;
    wizard.OnDestroyViews = [this] {
        // The wizard makes the catalog for the main driver's store, so the driver outlives the
        // sources that hold it once a catalog is open.
        if (FSources && FMainDriverRef && !FMainDriver)
            for (int i = 0; i < FSources->Count(); ++i)
                if (FSources->Items(i)->Driver.get() == FMainDriverRef)
                    FMainDriver = std::move(FSources->Items(i)->Driver);
        DestroyViews();
    };
    wizard.OnCreateViews = [this] { CreateViews(); };
    // The first full synchronisation fills the new catalog; an unattended start does not wait at
    // its summary.
    wizard.OnFirstSync = [this](QWidget* parent) {
        TDlgWrapper::ShowSynchronize(parent, FSessionMain.get(), TSyncPassMode::Full,
                                     /*closeAtEnd=*/TFormNewCatalog::Unattended());
    };
    int result = TFormNewCatalog::Unattended() ? wizard.RunUnattended() : wizard.exec();
    // Both values were meant for this one run and are cleared whatever its result.
    FRecreateCatalog = false;
    FNewCatalogLocation.clear();
    repaint();
    return result;
}

void TPelmaraOL::NewCatalog() {
    // No driver means that no store is logged on to make a catalog for.
    if (!FMainDriverRef) return;
    std::string catalogName, storeIdentity;
    GetDriverStoreIdentity(*FMainDriverRef, catalogName, storeIdentity);
    // A folder without a catalog: the open one stays until the user picks its folder.
    RunCatalogWizard(FreeCatalogDirectory(DefaultCatalogDirectory(catalogName)), /*cancelEndsProgram=*/false);
}

// After mrOk the dialog has already registered the path, so only a request for a new catalog needs
// work here. Cancelling the wizard does not end the program in this case.
void TPelmaraOL::ShowCatalogs() {
    TFormCatalogs dialog(this, CatalogConfigured() ? TCatalogsCase::Chosen : TCatalogsCase::Missing);
    dialog.ExpectedCatalog = FCatalogGuid;
    if (dialog.exec() == mrOk || !dialog.CreateCatalog) return;
    FRecreateCatalog = true;
    RunCatalogWizard(dialog.Directory, /*cancelEndsProgram=*/false);
}

// ---- Views, tabs and panes

void TPelmaraOL::BuildViewTabs() {
    // Adding the first tab makes it current and emits currentChanged, which would activate a view
    // before any has been made.
    QSignalBlocker blocker(TabView);
    while (TabView->count() > 0) TabView->removeTab(0);
    for (const TCltViewTabEntry& entry : ViewTabEntries())
        if (entry.Tab) TabView->addTab(QString::fromStdString(entry.Name));
}

// Shows the view of the chosen tab and makes it if needed. Views carry their tab number, which is
// the index plus one, so index 2 looks for TabNumber 3.
void TPelmaraOL::TabViewChange(int index) {
    // Qt reports -1 when no tab is left.
    if (index < 0) return;
    // The view being left may refuse, for instance over unfinished input. The tab is then put back
    // with signals blocked, so that this does not count as another change.
    if (FTabView && !FTabView->CanActivate()) {
        QSignalBlocker blocker(TabView);
        TabView->setCurrentIndex(FTabView->TabNumber - 1);
        return;
    }
    TCltViewFolder* view = nullptr;
    {
        TCltHourglass hourglass;
        for (const auto& content : FContents)
            if (auto* candidate = dynamic_cast<TCltViewFolder*>(content.get());
                candidate && candidate->TabNumber == index + 1) {
                view = candidate;
                break;
            }
        // The two search views lie behind one tab, and the page chosen in PageSearch decides which
        // of them is meant.
        if (view && view->ViewKind == vkNewSearch && PageSearch->currentIndex() == 1) view = FindView(vkSavedSearch);
        if (!view) {
            if (index == 5) FindView(vkSavedSearch);
            view = CreateViewForTab(index + 1);
        }
        // Must be set before Activate: ActivateView reads the tab's kind to decide which buttons
        // and panels to show.
        FTabView = view;
        try {
            view->Activate();
            view->AfterActivate();
        } catch (const std::exception& e) {
            // A view that fails to activate is reported and its tab stays chosen; the splitter and
            // the label are still brought into line with it.
            ExceptionHandler->HandleException(this, e);
        }
    }
    // Set after FTabView, so that SplitterViewChange files the new percentage under the right kind
    // of view.
    SplitterView->SetPercent(IsSearchViewKind(view->ViewKind) ? FSearchSplitterPercent : FViewSplitterPercent);
    UpdateViewLabel();
}

TCltViewKind TPelmaraOL::TabViewKind() const { return FTabView ? FTabView->ViewKind : vkNone; }

// A plain lookup that returns null for a kind not made yet; FindView is the one that makes it.
TCltViewFolder* TPelmaraOL::ViewOfKind(TCltViewKind kind) const {
    return kind < FViewOfKind.size() ? FViewOfKind[kind] : nullptr;
}

std::unique_ptr<TCltViewFolder> TPelmaraOL::NewViewOfKind(TCltViewKind kind, const std::string& name) {
    // The name views (kinds 2 and 3) and the search views (7 and 8) get their own classes here.
    (void)name;
    switch (kind) {
        case vkCorrespondent:
        case vkBulkMail: return std::make_unique<TCltViewNameFolder>();
        case vkHot:
        case vkDate:
        case vkAttachment:
        case vkMyFolders: return std::make_unique<TCltViewFolder>();
        case vkNewSearch: return std::make_unique<TCltViewSearchNew>();
        case vkSavedSearch: return std::make_unique<TCltViewSearchSaved>();
        // Reached for vkNone and any kind without a class; the exception keeps a null view from
        // going further.
        default: throw Rtl::EAssertionFailed("Software error.", "DlgMain", 784);
    }
}

// Makes a folder view together with its own message list and links them, so that a selection
// passes from the view to the list and on to the shared preview. Both are owned by FContents; the
// returned pointer is good until FreeContents.
TCltViewFolder* TPelmaraOL::CreateView(TCltViewKind kind, const std::string& name) {
    std::unique_ptr<TCltViewFolder> view = NewViewOfKind(kind, name);
    auto list = std::make_unique<TCltListSummary>();
    list->Reader = FSummaryReader.get();
    // Points to the global that holds the current list. DropMessages reads that global, and
    // FreeContents clears it.
    list->CurrentReference = &::CurrentList;
    list->Session = FSessionMain.get();
    list->MainWindow = this;
    list->ParentControl = PanelList;
    list->Images = ImagesListSummary;
    list->PopupMenu = PopupSummaryList;
    list->DisplayDelay = 300;
    list->StatusPanel = StatusPanel1.get();
    // The attachment view also has column widths of its own, which ColumnLayoutOf keeps apart.
    list->AttachmentMode = kind == vkAttachment;
    list->OwningView = view.get();
    // Asked when needed and not copied, because the user can open or close the preview at any
    // time.
    list->PreviewShown = [this] { return IsPreviewPaneShown(); };
    list->OnChange = [this](TCltListSummary* changed) { ListChanged(changed); };
    list->Sources = FSources.get();
    list->ChooseAddress = [this](const TTxnDataMessage& message, TCltChosenAddress& chosen) {
        return ChooseMessageAddress(this, message, chosen);
    };
    list->ChooseAddressToMe = [this](const TTxnDataMessage& message, TCltChosenAddress& chosen) {
        return ::ChooseAddressToMe(this, message, chosen);
    };
    list->CurrentView = [] { return dynamic_cast<TCltViewFolder*>(::CurrentView); };
    // Comes after the fields above are set; the panel and the header are used only after it.
    list->BindControls();
    // Made after the window is shown, the list's panel shows only when told; the lists lie on top
    // of each other in PanelList and the active view raises its own.
    list->Panel()->show();
    // The text columns share the list's width among them as the window is resized.
    list->Header()->Model().AutoFit = true;

    TCltViewFolder& v = *view;
    v.CurrentReference = &::CurrentView;
    v.Session = FSessionMain.get();
    v.MainWindow = this;
    // A first choice: the switch below gives the search views other panels before BindControls
    // runs.
    v.ParentControl = kind == vkMyFolders ? PanelMyFolders : PanelView;
    v.Images = ImagesTreeFolder;
    v.NameList = &FNameList;
    v.StatusPanel = StatusPanel0.get();
    v.LinkedContent = list.get();
    v.PopupMenu = PopupFolderTree;
    v.ViewKind = kind;
    v.ViewName = Rtl::Trim(name);
    v.Catalog = FCatalogGuid;
    v.SummaryReader = FSummaryReader.get();
    v.OnActivate = [this](TCltContent* content) { ActivateView(content); };
    v.OnDeactivate = [this](TCltContent* content) { ViewDeactivated(content); };
    v.OnFolderSelected = [this](TCltViewFolder* selected) { FolderSelected(selected); };
    v.OnCount = [this](TCltView* counted, bool flag) { ViewCountChanged(counted, flag); };
    v.Confirm = [this](const std::string& question) { return ConfirmQuestion(question); };
    v.OnError = [this](const std::exception& e) { ExceptionHandler->HandleException(this, e); };
    v.OnDropMessages = [this](const TTxnDataFolder& target, bool rightDrag) { DropMessages(target, rightDrag); };
    // Returns null when there are no sources, and callers such as the folder dialog treat that as
    // a store that is not open.
    v.DriverByStore = [this](const std::string& storeId) -> TMdoDriver* {
        return FSources ? FSources->GetDriverByStore(storeId) : nullptr;
    };

    TCltViewTreeSpec tree = ViewTreeSpecOfKind(kind);
    TCltViewFolderSpec spec;
    spec.RootKind = tree.RootKind;
    spec.RootShown = tree.RootShown;
    spec.Expanded = tree.Expanded;
    spec.LoadMode = tree.LoadMode;
    spec.Filtered = tree.Filtered;
    v.SetSpec(spec);
    switch (kind) {
        case vkHot:
            v.Filter = FFilterHot.get();
            // A view made later than a click on the filter buttons starts with the state the
            // buttons have now.
            v.SetUnreadFilter(FUnreadFilter);
            v.SetCorrespondentsOnly(FCorrespondentsOnly);
            break;
        case vkCorrespondent:
        case vkBulkMail:
            v.Filter = kind == vkCorrespondent ? FFilterCorrespondent.get() : FFilterBulkMail.get();
            v.SetUnreadFilter(FUnreadFilter);
            v.NamePanel = FNamePanel;
            // The cast holds because NewViewOfKind makes this class for both of these kinds.
            static_cast<TCltViewNameFolder&>(v).SetNameFilter(ComboNameFilter->currentIndex());
            break;
        case vkAttachment: v.Filter = FFilterAttachment.get(); break;
        case vkNewSearch:
        case vkSavedSearch: {
            v.ParentControl = kind == vkNewSearch ? PanelSearchTips : PanelViewSearch;
            auto& search = static_cast<TCltViewSearch&>(v);
            search.SearchPanel = v.ParentControl;
            // Bound to FindView and not to the method of the same name, so a search can ask for a
            // view whose tab was never opened and have it made.
            search.ViewOfKind = [this](TCltViewKind viewKind) { return FindView(viewKind); };
            search.Views = [this] {
                std::vector<TCltViewFolder*> views;
                for (const auto& content : FContents)
                    if (auto* folderView = dynamic_cast<TCltViewFolder*>(content.get())) views.push_back(folderView);
                return views;
            };
            search.SearchLabel = LabelSearchPanel;
            search.OnShowSavedPage = [this] {
                // Changing the page runs PageSearchChange. The search tab is then selected if
                // another kind of view is showing.
                PageSearch->setCurrentIndex(1);
                if (!IsSearchViewKind(TabViewKind())) SelectViewTab(TabNumberOfKind(vkNewSearch));
            };
            // Only the new search has a phrase box and a choice of folder; for the saved one the
            // cast gives null.
            if (auto* fresh = dynamic_cast<TCltViewSearchNew*>(&v)) {
                fresh->PhraseBox = ComboSearchPhrase;
                fresh->SearchPages = PageSearch;
                fresh->ChooseFolder = [this](TCltViewFolder& within, TJubTreeViewNode*& node, std::string& text) {
                    TFormFolderTarget dialog(this);
                    dialog.Session = FSessionMain.get();
                    dialog.Setup("Within this folder", "Select a folder:");
                    dialog.LoadTree(*within.Tree(), TrQoEid{});
                    if (dialog.exec() != QDialog::Accepted || !dialog.ChosenFolder()) return false;
                    // The dialog showed a copy, so its node is of no use in the searched tree. The
                    // folder's entry id finds the real node, and the choice counts as failed if
                    // there is none.
                    node = within.FindNode(dialog.ChosenFolder()->FolderEid);
                    text = dialog.ChosenPath();
                    return node != nullptr;
                };
            }
            break;
        }
        case vkMyFolders: v.ParentControl = PanelMyFolders; break;
        default: break;
    }
    // Must agree with the tab order from BuildViewTabs, as TabViewChange finds the view by this
    // number.
    v.TabNumber = TabNumberOfKind(kind);
    FViewOfKind[kind] = &v;

    // Runs last, once the parent, filter and callbacks are final.
    v.BindControls();
    list->LinkedContent = FBody;
    // The list goes in before its view, so that FreeContents, which frees from the back, takes the
    // view before the list it is linked to.
    FContents.push_back(std::move(list));
    FContents.push_back(std::move(view));
    return &v;
}

// The name properties panel, over PanelPropertyName, shared by both name views; each view hands
// it the name view it shows.
void TPelmaraOL::CreateNamePanel() {
    auto panel = std::make_unique<TCltPropertyName>();
    panel->Session = FSessionMain.get();
    panel->MainWindow = this;
    panel->ParentControl = PanelPropertyName;
    panel->Images = ImagesMain;
    // Unchecking the button in code emits no click, so the handler is called by hand.
    panel->OnClose = [this] {
        ButtonNameProperties->setChecked(false);
        ButtonNamePropertiesClick();
    };
    // The callback below outlives the local unique_ptr, which is moved into FContents, so it
    // captures the plain pointer. That stays valid because the panel itself holds the callback.
    TCltPropertyName* own = panel.get();
    panel->ChooseFolder = [this, own](const std::string& title, const std::string& text, bool createNew, const TrQoEid&,
                                      TTxnDataFolder& chosen, bool& created) {
        if (!own->NameView || !own->NameView->Tree()) return false;
        TFormFolderTarget dialog(this);
        dialog.Session = FSessionMain.get();
        dialog.Setup(title, text);
        dialog.LoadTree(*own->NameView->Tree(), TrQoEid{});
        dialog.ButtonCreateNew->setVisible(createNew);
        if (dialog.exec() != QDialog::Accepted || !dialog.ChosenFolder()) return false;
        // Copied now, as the dialog and the folder it holds are gone on return.
        chosen.Assign(*dialog.ChosenFolder());
        created = dialog.CreatedNew();
        return true;
    };
    panel->BindControls();
    FNamePanel = own;
    FContents.push_back(std::move(panel));
}

// The preview, over PanelContent, made before any list links to it; freed last of the contents.
void TPelmaraOL::CreateBody() {
    auto body = std::make_unique<TCltBodyMessage>();
    body->CurrentReference = &::CurrentBody;
    body->Session = FSessionMain.get();
    body->MainWindow = this;
    body->ParentControl = PanelContent;
    body->Images = ImagesMain;
    body->StatusPanel = StatusPanel1.get();
    body->Sources = FSources.get();
    body->AttachButton = ButtonAttach;
    body->FolderPathOf = [this](const std::string& folderEntryId) {
        // Looked up at each call because the My Folders view does not exist yet when the preview
        // is made. Without that view the path is empty.
        TCltViewFolder* myFolders = ViewOfKind(vkMyFolders);
        return myFolders ? TCltBodyMessage::FolderPathInView(*myFolders, folderEntryId) : std::string();
    };
    body->BindControls();
    FBody = body.get();
    FContents.push_back(std::move(body));
}

TCltViewFolder* TPelmaraOL::CreateViewOfKind(TCltViewKind kind) { return CreateView(kind, ViewNameOfKind(kind)); }

TCltViewFolder* TPelmaraOL::CreateViewForTab(int tabNumber) { return CreateViewOfKind(ViewKindOfTab(tabNumber)); }

// Returns the view of a kind and makes it if there is none; null is returned for vkNone alone.
// Kinds without a class make it throw.
TCltViewFolder* TPelmaraOL::FindView(TCltViewKind kind) {
    for (const auto& content : FContents)
        if (auto* view = dynamic_cast<TCltViewFolder*>(content.get()); view && view->ViewKind == kind) return view;
    if (kind == vkNone) return nullptr;
    TCltViewFolder* view = CreateViewOfKind(kind);
    // Making a view shows its list's panel over the others, so the active view is activated again
    // to bring its own list back on top.
    if (FActiveView) FActiveView->Activate();
    return view;
}

// Returns a reference, so ActivateView and SaveLayout can store through it. The attachment view
// has its own widths and the other views share one set.
std::string& TPelmaraOL::ColumnLayoutOf(const TCltViewFolder* view) {
    return view->ViewKind == vkAttachment ? FAttachColWidths : FDefaultColWidths;
}

// Called back from a view's Activate. It makes that view the active one, switches the controls
// around it and deactivates the other views.
void TPelmaraOL::ActivateView(TCltContent* content) {
    auto* view = dynamic_cast<TCltViewFolder*>(content);
    // Activating the active view again does nothing. This also ends the callback from the Activate
    // call just below.
    if (!view || view == FActiveView) return;
    // When the view being left refuses, it is activated again and the new one does not take over.
    if (FActiveView && !FActiveView->CanActivate()) {
        FActiveView->Activate();
        return;
    }
    // The outgoing view's widths are read before FActiveView changes, so views that share a layout
    // pass it on to one another.
    if (FActiveView)
        if (TCltListSummary* list = FActiveView->List(); list && list->Header())
            ColumnLayoutOf(FActiveView) = list->Header()->GetSectionWidths();
    FActiveView = view;
    FViewActive = true;
    if (TCltListSummary* list = view->List(); list && list->Header() && !ColumnLayoutOf(view).empty())
        list->Header()->SetSectionWidths(ColumnLayoutOf(view));

    // The kind of the tab, not of the activated view. With the cursor in the My Folders pane under
    // a name tab, the buttons still belong to the name view above it.
    TCltViewKind kind = TabViewKind();
    PanelFilterName->hide();
    PanelFilterHot->hide();
    bool hot = kind == vkHot;
    bool names = IsNameViewKind(kind);
    ButtonCorrespondentsOnly->setVisible(hot);
    ButtonCorrespondentsOnly->setEnabled(hot);
    ButtonNameProperties->setVisible(names);
    ButtonNameProperties->setEnabled(names);
    ButtonFilterUnread->setVisible(hot || names);
    bool search = IsSearchViewKind(kind);
    PanelSearch->setVisible(search);
    // The search panel takes the place of the folder trees and of the row with their name and
    // buttons.
    SplitterView->setVisible(!search);
    PanelViewTop->setVisible(!search);

    view->SetPropertiesShown(IsNameViewKind(view->ViewKind) && ButtonNameProperties->isChecked() ? 1 : 0);
    // FActiveView already names the new view here, and ViewDeactivated relies on that.
    for (const auto& other : FContents)
        if (auto* folderView = dynamic_cast<TCltViewFolder*>(other.get()); folderView && folderView != view)
            folderView->Deactivate();
    view->Show();
}

void TPelmaraOL::ViewDeactivated(TCltContent* content) {
    // The name views share one properties panel. When the view taking over is a name view it needs
    // the panel, so the view being left must not hide it.
    if (FActiveView && IsNameViewKind(FActiveView->ViewKind)) return;
    if (auto* view = dynamic_cast<TCltView*>(content)) view->HideProperties();
}

void TPelmaraOL::ShowFolderCaption(const std::string& caption) {
    // A plain-text label shows every character as it is, ampersands included.
    LabelFolderName->setText(QString::fromStdString(caption));
    // Painted at once, without waiting for the event loop, so the caption changes even if a long
    // load follows.
    LabelFolderName->repaint();
}

void TPelmaraOL::FolderSelected(TCltViewFolder* view) {
    // Views in the background may change their selection too, and that must not alter the caption
    // shown.
    if (view == FActiveView) ShowFolderCaption(view->GetCaption());
}

void TPelmaraOL::ListChanged(TCltListSummary* list) {
    if (FActiveView && list->OwningView == FActiveView) ShowFolderCaption(FActiveView->GetCaption());
}

void TPelmaraOL::ViewCountChanged(TCltView* view, bool) {
    if (view->ViewKind == vkHot) FHotItemCount = view->ItemCount;
}

// Acts on the current list, from which the messages are dragged. The type of the target decides
// first; the mouse button matters only for folders that are not name folders.
void TPelmaraOL::DropMessages(const TTxnDataFolder& target, bool rightDrag) {
    auto* list = dynamic_cast<TCltListSummary*>(::CurrentList);
    if (!list) return;
    // On a name folder the chosen address of the focused message moves there with its messages.
    if (target.FolderType >= ftMyAddresses && target.FolderType <= ftBulkMail) {
        // Without a table or a source folder there is nothing to move from, and the drop ends
        // without an action.
        if (const TTxnDataFolder* source = list->Table() ? list->Table()->Folder() : nullptr)
            list->CreateBulkMailFolder(*source, target, false);
        return;
    }
    if (!rightDrag) {
        list->MoveToFolder(target);
        return;
    }
    // After a drag with the right button the user chooses between moving and copying.
    if (!FActions || !FActions->PopupRightDrop) return;
    // The menu returns null when it is dismissed, which matches neither action, so nothing
    // happens.
    QAction* chosen = FActions->PopupRightDrop->exec(QCursor::pos());
    if (chosen == FActions->MRightDropMove) list->MoveToFolder(target);
    else if (chosen == FActions->MRightDropCopy) list->CopyToFolder(target);
}

bool TPelmaraOL::ConfirmQuestion(const std::string& question) {
    QApplication::beep();
    return Win::MessageBox(question, ApplicationTitle(), Win::MB_YESNO | Win::MB_ICONWARNING) == Win::IDYES;
}

void TPelmaraOL::SaveExpandStates() {
    for (const auto& content : FContents)
        if (auto* view = dynamic_cast<TCltViewFolder*>(content.get())) view->SaveExpandState();
}

void TPelmaraOL::SetMessageViewMode(int mode) {
    if (auto* body = dynamic_cast<TCltBodyMessage*>(FBody)) body->SetViewMode(mode);
    // The reload is asked of the active view's list, and forced because the selection itself has
    // not changed.
    if (FActiveView && FActiveView->LinkedContent) FActiveView->LinkedContent->Reload(TCltDisplayMode::Forced);
}

// Clears the pointers into FContents, cuts the links and then frees from the back. Views therefore
// go before their lists, and the preview, which the lists link to, goes last. Destroying the
// vector in one step would not promise that order.
void TPelmaraOL::FreeContents() {
    // Nothing points at a content once it is gone.
    ::CurrentView = ::CurrentList = ::CurrentBody = nullptr;
    FTabView = nullptr;
    FActiveView = nullptr;
    // Links first, so that no content reaches a freed one while the list empties.
    for (const auto& content : FContents) content->LinkedContent = nullptr;
    while (!FContents.empty()) FContents.pop_back();
    FViewOfKind.fill(nullptr);
    FBody = nullptr;
    FNamePanel = nullptr;
}

TCltViewKind TPelmaraOL::GetActiveViewId() const { return FActiveView ? FActiveView->ViewKind : vkNone; }

// Climbs from the focused widget to the nearest listed panel: a control inside PanelList gives 3.
// The result is 0 when another window is active or the focus lies outside these panels, as in the
// search phrase box.
uint8_t TPelmaraOL::GetActivePanelId() const {
    if (QApplication::activeWindow() != this) return 0;
    const std::pair<QWidget*, uint8_t> panels[] = {
        {PanelView, 1}, {PanelMyFolders, 2}, {PanelList, 3}, {PanelContent, 4}, {PanelPropertyName, 5}};
    for (QWidget* control = QApplication::focusWidget(); control; control = control->parentWidget())
        for (const auto& [panel, id] : panels)
            if (control == panel) return id;
    return 0;
}

// Keeps the low seven bits and turns the number into an index: 3 and 0x83 both select index 2.
// Selecting the current tab again emits nothing, so the view is not activated anew.
void TPelmaraOL::SelectViewTab(int tabNumber) { TabView->setCurrentIndex((tabNumber & 0x7F) - 1); }

bool TPelmaraOL::IsMyFoldersPaneShown() const { return SplitterView->SecondPaneShown(); }

// The pane gets its 40 percent only if it was closed; one already open keeps the share the user
// gave it. ShowPreviewPane works the same way with an even split.
void TPelmaraOL::ShowMyFoldersPane(bool flag) {
    if (!flag) SplitterView->SetPercent(100);
    else if (!IsMyFoldersPaneShown()) SplitterView->SetPercent(60);
}

bool TPelmaraOL::IsPreviewPaneShown() const { return SplitterList->SecondPaneShown(); }

void TPelmaraOL::ShowPreviewPane(bool flag) {
    if (!flag) SplitterList->SetPercent(100);
    else if (!IsPreviewPaneShown()) SplitterList->SetPercent(50);
}

void TPelmaraOL::SplitterViewChange(int percent) {
    // Filed by the kind of the current tab, so a search view does not disturb the share kept for
    // the folder views.
    if (IsSearchViewKind(TabViewKind())) FSearchSplitterPercent = percent;
    else FViewSplitterPercent = percent;
}

// Nothing is kept here, since SaveLayout reads this splitter's percentage directly.
void TPelmaraOL::SplitterListChange(int) {}

// Only the name views have their text cut, to end before the properties button.
void TPelmaraOL::UpdateViewLabel() {
    std::string name = FTabView ? FTabView->GetName() : std::string();
    QString text = QString::fromStdString(name);
    if (IsNameViewKind(TabViewKind())) {
        // The buttons shown for this view have their places only once the row is laid out.
        PanelViewName->layout()->activate();
        // Leaves 3 pixels before the button: with the label at 2 and the button at 182 the text
        // gets 177. A negative width, possible in a very narrow pane, counts as 0.
        int width = ButtonNameProperties->x() - 3 - LabelView->x();
        text = LabelView->fontMetrics().elidedText(text, Qt::ElideRight, std::max(width, 0));
    }
    LabelView->setText(text);
}

bool TPelmaraOL::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == PanelViewName || watched == PanelFolderName)) UpdateViewLabel();
    // The resize is only watched, so the event still goes on to the panel.
    return QMainWindow::eventFilter(watched, event);
}

// ---- Filter buttons

void TPelmaraOL::ButtonCorrespondentsOnlyClick(bool sender) {
    TCltHourglass hourglass;
    // The flag is turned over here and not read from the button, so the call from RestoreLayout
    // works without a click. After a click the button already agrees with it.
    FCorrespondentsOnly = !FCorrespondentsOnly;
    ButtonCorrespondentsOnly->setChecked(FCorrespondentsOnly);
    if (!sender) return;
    // Saved before the filter changes, while the tree still has the nodes whose state is wanted.
    if (FTabView) FTabView->SaveExpandState();
    if (TCltViewFolder* hot = ViewOfKind(vkHot)) hot->SetCorrespondentsOnly(FCorrespondentsOnly);
    // With the My Folders pane active, the view of the tab is activated so that the filtered tree
    // is the one in use.
    if (FTabView && FTabView != FActiveView) FTabView->Activate();
}

void TPelmaraOL::ButtonFilterUnreadClick(bool sender) {
    TCltHourglass hourglass;
    FUnreadFilter = !FUnreadFilter;
    ButtonFilterUnread->setChecked(FUnreadFilter);
    ButtonHotUnread->setChecked(FUnreadFilter);
    if (!sender) return;
    if (FTabView) FTabView->SaveExpandState();
    // Kinds not made yet are skipped; CreateView gives them the filter's state when they are made.
    for (TCltViewKind kind : {vkHot, vkCorrespondent, vkBulkMail})
        if (TCltViewFolder* view = ViewOfKind(kind)) view->SetUnreadFilter(FUnreadFilter);
    if (FTabView && FTabView != FActiveView) FTabView->Activate();
}

void TPelmaraOL::ButtonNamePropertiesClick() {
    // The click has toggled the button already; a name panel that refuses to be left undoes it.
    bool down = ButtonNameProperties->isChecked();
    if (FActiveView && FActiveView->NamePanel && !FActiveView->NamePanel->CanDeactivate()) {
        ButtonNameProperties->setChecked(!down);
        return;
    }
    // The active view may be the My Folders one. Activating the tab's view first makes sure that
    // the name view is the one whose properties are switched.
    if (FTabView) FTabView->Activate();
    if (FActiveView) FActiveView->SetPropertiesShown(down ? 1 : 0);
}

void TPelmaraOL::ComboNameFilterChange() {
    UpdateViewLabel();
    TCltHourglass hourglass;
    // Both name views follow the one box. A view not made yet takes the current index in
    // CreateView.
    for (TCltViewKind kind : {vkCorrespondent, vkBulkMail})
        if (auto* view = dynamic_cast<TCltViewNameFolder*>(ViewOfKind(kind)))
            view->SetNameFilter(ComboNameFilter->currentIndex());
    if (FTabView) FTabView->Activate();
}

void TPelmaraOL::PageSearchChange(int index) {
    // The other page's view is hidden if it exists; there is no need to make it just for that.
    TCltViewFolder* hidden = ViewOfKind(index == 0 ? vkSavedSearch : vkNewSearch);
    if (hidden) hidden->Hide();
    PanelSearchTips->setVisible(index == 0);
    PanelViewSearch->setVisible(index != 0);
    // The saved search shows its phrase in its own read-only box.
    ComboSearchPhrase->setVisible(index == 0);
    TCltViewFolder* shown = nullptr;
    if (index == 0) {
        LabelSearchPanel->setText("Search tips:");
        shown = ViewOfKind(vkNewSearch);
    } else {
        LabelSearchPanel->setText("Saved searches:");
        // The saved search view is made here when its page is opened for the first time.
        shown = FindView(vkSavedSearch);
    }
    if (shown) {
        // Both pages belong to one tab, so the tab's view changes without a TabViewChange. It is
        // set before Activate for the same reason as there.
        FTabView = shown;
        shown->Show();
        shown->Activate();
    }
    // After the activation, which could otherwise take the focus away from the phrase box.
    if (index == 0) ComboSearchPhrase->setFocus();
}

// ---- Status bar

void TPelmaraOL::SetStatusText(int panel, const std::string& text) { StatusBar->SetPanelText(panel, text); }

void TPelmaraOL::AnimateSyncIcon(bool flag) {
    // Widgets may be touched only from their own thread. A call from another thread queues itself
    // to the window's thread and returns at once, without waiting for the icon to change.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, flag] { AnimateSyncIcon(flag); }, Qt::QueuedConnection);
        return;
    }
    StatusBar->AnimateSyncIcon(flag);
}

void TPelmaraOL::AnimateIndexIcon(bool flag) {
    // Handed over in the same way; the word index notification set up in CreateViews comes through
    // here.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, flag] { AnimateIndexIcon(flag); }, Qt::QueuedConnection);
        return;
    }
    StatusBar->AnimateIndexIcon(flag);
}

// ---- Closing

bool TPelmaraOL::FormCloseQuery() {
    for (const auto& content : FContents)
        if (!content->CanDeactivate()) return false;
    return true;
}

void TPelmaraOL::FormClose() {
    if (CoolBar) Configuration->SaveCoolBarState(FormName, *CoolBar, "ToolBarButton", "ToolBarMenu");
}

void TPelmaraOL::closeEvent(QCloseEvent* event) {
    // A close after a failed start skips the question. A refusal leaves the window open and
    // nothing saved.
    if (!FClosing && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Only the tool bar arrangement is saved at this point; the destructor saves the rest of the
    // layout.
    FormClose();
    event->accept();
    emit Closed();
}

// Writes the values that RestoreLayout reads, under the same control names and value types. The
// two must be changed together.
void TPelmaraOL::SaveLayout() {
    TJubPlacedForm placed(*this);
    Configuration->SaveFormPlacement(placed);
    Configuration->WriteControlValue(FormName, "SplitterMain", TypeInteger, int32_t(SplitterMain->Position()));
    Configuration->WriteControlValue(FormName, "SplitterView", TypeInteger, int32_t(FViewSplitterPercent));
    Configuration->WriteControlValue(FormName, "SplitterView", TypeSearchPercent, int32_t(FSearchSplitterPercent));
    Configuration->WriteControlValue(FormName, "SplitterList", TypeInteger, int32_t(SplitterList->Percent()));
    // Only the active view's widths can be newer than the stored texts, because ActivateView takes
    // them over whenever a view is left.
    if (FActiveView)
        if (TCltListSummary* list = FActiveView->List(); list && list->Header())
            ColumnLayoutOf(FActiveView) = list->Header()->GetSectionWidths();
    Configuration->UIStateAttachColWidth->SetAsString(FAttachColWidths);
    Configuration->UIStateDefaultColWidth->SetAsString(FDefaultColWidths);
    Configuration->WriteControlValue(FormName, "ButtonCorrespondentsOnly", TypeBoolean, FCorrespondentsOnly);
    Configuration->WriteControlValue(FormName, "ButtonFilterUnread", TypeBoolean, FUnreadFilter);
    Configuration->WriteControlValue(FormName, "ComboNameFilter", TypeInteger,
                                     int32_t(std::max(ComboNameFilter->currentIndex(), 0)));
    Configuration->SaveModified();
}

// Saving and clearing up have a try block each, so a failure to save does not keep the views from
// being destroyed. The exceptions are caught because one leaving a destructor would end the
// program.
TPelmaraOL::~TPelmaraOL() {
    try {
        // False when no view was ever activated or the views are already gone, so a failed start
        // does not overwrite the saved layout.
        if (FViewActive) SaveLayout();
    } catch (const std::exception& e) {
        ExceptionHandler->HandleException(this, e);
    }
    try {
        DestroyViews();
    } catch (const std::exception& e) {
        ExceptionHandler->HandleException(this, e);
    }
    StopEventServer();
    TCltOutlook::CloseAll();
    // Still set only if no source took the driver over. It goes after the views, which may have
    // been using it.
    FMainDriver.reset();
    FMainDriverRef = nullptr;
    // The globals are cleared only if they still belong to this window.
    if (MainWindow == this) {
        MainWindow = nullptr;
        TDlgWrapper::RefreshCurrentView = nullptr;
    }
}
