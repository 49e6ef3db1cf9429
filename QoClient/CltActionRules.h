#pragma once
// When the main window's commands are enabled, visible and checked, decided without a toolkit from
// what the window shows: the active view, its selected folder, the list's selection, the focused
// pane, the filter buttons, the panes and the tool bar.

#include "CltViewTabs.h"
#include "TxnData.h"

#include <cstdint>
#include <string>

struct TActionState {
    bool Enabled = true;
    bool Visible = true;
    bool Checked = false;
    bool operator==(const TActionState&) const = default;
};

// A filter button of the main window.
struct TActionButton {
    bool Visible = false;
    bool Down = false;
};

struct TActionContext {
    // The active view's kind; none without a view.
    TCltViewKind ViewKind = vkNone;
    // The current view's selected folder; null without one.
    const TTxnDataFolder* Folder = nullptr;
    bool NamePanelShown = false;
    // The current list's selection and the summary at its last selected row (null without one).
    int SelectedCount = 0;
    const TTxnDataSummary* Focused = nullptr;
    // The focused pane (the main window's panel ids: 1 tree, 2 My Folders, 3 list, 4 preview,
    // 5 name panel; 0 none).
    uint8_t ActivePanel = 0;
    bool EditHasSelection = false;
    bool PreviewCanCopy = false;
    TActionButton CorrespondentsOnly;
    TActionButton FilterUnread;
    TActionButton NameProperties;
    bool MyFoldersPaneShown = false;
    bool PreviewPaneShown = false;
    bool ToolBarCaptions = true;
    bool ToolBarImages = true;
    bool HtmlViewActive = false;
    bool FixedFont = false;
    int HtmlDefFont = 2;
};

class TCltActionRules {
public:
    TCltActionRules() = delete;
    // The action's states in that context; current holds its states before (a rule may keep them).
    // An action without a rule keeps its states.
    static TActionState Update(const std::string& action, const TActionContext& context, TActionState current);
    // Enabled when the list has a selection and the name panel is not shown.
    static bool MessageRule(const TActionContext& context);
    // Enabled (and visible) for more than one row, or one row whose flag differs from the wanted value.
    static TActionState StateRule(const TActionContext& context, bool wanted, uint8_t flag);
    // An http or https address with a host, without blanks or control characters: the only kind
    // of address from the settings that the program hands to the system's opener.
    static bool IsWebAddress(const std::string& address);
};
