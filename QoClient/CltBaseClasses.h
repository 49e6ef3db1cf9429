#pragma once
// The pane contents of the main window: folder views, summary lists, the preview and the name
// panel are contents of one family, chained view -> list -> body and driven through the same
// operations. A display request may be deferred by the content's own delay timer; one shared
// 75 ms timer serves one content at a time (the folder views' auto-scroll while dragging).
//
// Ownership of the timers:
//  1. The delay timer belongs to its content; it is stopped and freed with the content, so a
//     pending display never reaches a freed content.
//  2. The shared timer belongs to this module: the first content made creates it, the last one
//     freed frees it. A content that claims it is its owner until another claims it, the owner
//     resets it, or the owner is freed (which stops it first).

#include "CltViewTabs.h"
#include "TxnData.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QTimer;
class QWidget;
class TJubImageList;
class TQoSession;
class TCltContent;
class TCltProperty;
class TCltViewFolder;

// The program-wide current contents that the main window points its views, lists and bodies at
// (their CurrentReference); null while there is none.
extern TCltContent* CurrentView;
extern TCltContent* CurrentList;
extern TCltContent* CurrentBody;

// The status-bar panel a content writes its status texts into.
class TCltStatusPanel {
public:
    virtual ~TCltStatusPanel() = default;
    virtual void SetText(const std::string& text) = 0;
};

// How a content displays: Normal from the delay timer or a plain reload; Forced shows the data
// again even when it is the one shown; Deferred waits for the display delay.
enum class TCltDisplayMode : uint8_t { Normal, Forced, Deferred };

class TCltContent {
public:
    using TContentEvent = std::function<void(TCltContent* content)>;

    TCltContent();
    virtual ~TCltContent();
    TCltContent(const TCltContent&) = delete;
    TCltContent& operator=(const TCltContent&) = delete;

    // The program-wide current-content reference that Activate sets to this content.
    TCltContent** CurrentReference = nullptr;
    // The next content of the chain (a view's list, a list's body).
    TCltContent* LinkedContent = nullptr;
    // Brought to front on Show, sent to back on Hide, repainted on Refresh.
    std::vector<QPointer<QWidget>> OwnControls;
    QWidget* MainWindow = nullptr;
    TJubImageList* Images = nullptr;
    bool Visible = false;
    bool Active = false;
    TCltViewFolder* OwningView = nullptr;
    QWidget* ParentControl = nullptr;
    QPointer<QMenu> PopupMenu;
    uint32_t DisplayDelay = 0;
    TQoSession* Session = nullptr;
    TCltStatusPanel* StatusPanel = nullptr;
    int32_t TabNumber = 0;
    TContentEvent OnActivate;
    TContentEvent OnDeactivate;

    // Slot 0: stops the shared timer and forgets its owner.
    virtual void ResetSharedTimer();
    // Slot 1: the data shown (a folder for a list, a summary for a body, a folder detail for the name panel).
    virtual TTxnData* GetCurrentData() = 0;
    // Slot 2.
    virtual void Display(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode mode) = 0;
    // Slot 4: the linked content first, then this one becomes current and active.
    virtual void Activate();
    // Slot 5.
    virtual void Show();
    // Slot 6.
    virtual bool CanDeactivate() { return true; }
    // Slot 7.
    virtual void Deactivate();
    // Slot 8.
    virtual bool CanActivate() { return true; }
    // Slot 9: creates and hooks the content's controls.
    virtual void BindControls() = 0;
    // Slot 10.
    virtual void Refresh();
    // Slot 11: Deferred waits for DisplayDelay (a later request cancels it); any other mode
    // displays at once.
    virtual void RequestDisplay(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode mode);
    // Slot 12: passes the current selection on to the linked content.
    virtual void Reload(TCltDisplayMode mode) = 0;
    // Slot 13.
    virtual void DelayTimer();
    // Slot 14.
    virtual void Hide();

    // Stops the shared timer when another content held it and makes this content its owner.
    void TakeSharedTimer();
    static QTimer& SharedTimer();
    static TCltContent* SharedTimerOwner();
    bool DisplayPending() const;
    // Stops a deferred display and forgets its data, which may go with the sender's rows.
    void CancelDisplay();

protected:
    // Adds a control to the own controls.
    void AddOwnControl(QWidget* control);

private:
    std::unique_ptr<QTimer> FDelayTimer;
    TCltContent* FPendingSender = nullptr;
    TTxnData* FPendingData = nullptr;
    int32_t FPendingValue = 0;
};

// Views: the folder views and their descendants.
class TCltView : public TCltContent {
public:
    using TCountEvent = std::function<void(TCltView* view, bool flag)>;

    // With an accelerator ampersand, e.g. " &Hot ".
    std::string ViewName;
    int32_t ItemCount = 0;
    TCltViewKind ViewKind = vkNone;
    uint8_t PropertiesShown = 0;
    TCltProperty* NamePanel = nullptr;
    TCountEvent OnCount;

    void Activate() override;
    // Slot 15.
    virtual void AddCount(int32_t delta, bool flag);
    // Slot 16: called by the main window after Activate when the tab changes.
    virtual void AfterActivate() {}
    // Slot 17.
    virtual void ShowProperties();
    // Slot 18.
    virtual void HideProperties();

    // The view name trimmed, without its first ampersand.
    std::string GetName() const;
    // 0 hides the properties and reloads the list; 1 shows them and reloads the view.
    void SetPropertiesShown(uint8_t value);
};

class TCltList : public TCltContent {};
class TCltBody : public TCltContent {};

class TCltProperty : public TCltContent {
public:
    bool Shown = false;
    // Slot 15: writes the edited values back.
    virtual void Save() = 0;
    void Show() override;
    void Hide() override;
};
