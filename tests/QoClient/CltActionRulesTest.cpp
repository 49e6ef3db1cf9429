/*
 * Checks which commands are enabled, visible or checked for a given view, folder and row
 * selection. Each row of the main table describes a selection, from which TRuleRun builds the
 * folder, the summary and the context that points to them. TCltActionRules::Update then takes the
 * action's name, that context and the states before, and returns the new states. The remaining
 * tests set up a context directly for the view commands and try the web address check.
 */
#include "CltActionRules.h"

#include "AppFolderTypes.h"
#include "CltBaseClasses.h"

#include <gtest/gtest.h>

#include <functional>

using namespace AppFolderTypes;

namespace {

struct TSelection {
    // The defaults describe the My Folders view with no folder and no rows, so a table row states
    // only what differs.
    TCltViewKind ViewKind = vkMyFolders;
    int FolderKind = -1;  // -1: no folder
    uint8_t Hot = 0, SearchFilled = 0;
    TAppNameState NameState = nsShown;
    int Rows = 0;
    // Flags of the focused summary; they reach the rules only when Rows is not 0.
    uint8_t Unread = 0, Keep = 0, Tag = 0;
    bool NamePanel = false;
};

struct TCase {
    // Used only in the failure message, so two rows may share a label.
    const char* Label;
    TSelection Selection;
    const char* Action;
    bool Enabled, Visible, Checked;
};

// Owns the folder and summary that its context points to. The pointers lead into the same object,
// so a copy would still point at the original; build one per case and keep it alive while the
// context is in use.
class TRuleRun {
public:
    explicit TRuleRun(const TSelection& s) {
        // Without a folder the type becomes ftNone, because -1 is only a marker of the test. The
        // rules do not see this object then, since the context gets a null pointer below.
        Folder.FolderType = static_cast<TAppFolderType>(s.FolderKind < 0 ? ftNone : s.FolderKind);
        Folder.Hot = s.Hot;
        Folder.NameState = s.NameState;
        Folder.SearchFilled = s.SearchFilled;
        Summary.Unread = s.Unread;
        Summary.Keep = s.Keep;
        Summary.Tag = s.Tag;
        Context.ViewKind = s.ViewKind;
        Context.Folder = s.FolderKind < 0 ? nullptr : &Folder;
        Context.SelectedCount = s.Rows;
        // There is one summary however many rows are selected, so with two rows the flags describe
        // just the focused one.
        Context.Focused = s.Rows ? &Summary : nullptr;
        Context.NamePanelShown = s.NamePanel;
    }
    TTxnDataFolder Folder;
    TTxnDataSummary Summary;
    TActionContext Context;
};

// Selects rows in the inbox of the default view. The flags default to 0, so Rows(1) is a read,
// unkept and untagged message.
TSelection Rows(int rows, uint8_t unread = 0, uint8_t keep = 0, uint8_t tag = 0) {
    TSelection s;
    s.FolderKind = ftSyncInbox;
    s.Rows = rows;
    s.Unread = unread;
    s.Keep = keep;
    s.Tag = tag;
    return s;
}
TSelection In(TCltViewKind view, int kind) {
    TSelection s;
    s.ViewKind = view;
    s.FolderKind = kind;
    return s;
}
// Takes the selection by value and returns the changed copy, so fields without a helper of their
// own can be set inside a table row.
TSelection With(TSelection s, const std::function<void(TSelection&)>& change) {
    change(s);
    return s;
}

// The states before the rule runs: enabled, visible, unchecked.
const TActionState kBefore{true, true, false};

TEST(CltActionRulesTest, EnabledVisibleAndCheckedStatesFollowTheSelection) {
    // The three results are enabled, visible and checked, and they vary independently. In the hot
    // view AFolderNew is enabled but hidden, while under a month folder it is visible but
    // disabled. The same folder type can give different results in different views: AFolderDelete
    // works on a local folder in My Folders but not in the hot view.
    const TCase cases[] = {
        // The state rule: a flag already as wanted hides the command for a single row, never for two.
        {"one unread row", Rows(1, 1), "ASummaryMarkRead", true, true, false},
        {"one unread row", Rows(1, 1), "ASummaryMarkUnread", false, false, false},
        {"two rows", Rows(2, 1), "ASummaryMarkRead", true, true, false},
        {"two rows", Rows(2, 1), "ASummaryMarkUnread", true, true, false},
        {"no rows", Rows(0), "ASummaryMarkRead", false, false, false},
        {"one kept row", Rows(1, 0, 1), "ASummaryKeep", false, false, false},
        {"one kept row", Rows(1, 0, 1), "ASummaryKeepOff", true, true, false},
        {"one tagged row", Rows(1, 0, 0, 1), "ASummaryTag", false, false, false},
        {"one untagged row", Rows(1), "ASummaryRemoveTag", false, false, false},
        // The message rule.
        {"one row", Rows(1), "ASummaryOpen", true, true, false},
        {"no rows", Rows(0), "ASummaryDelete", false, true, false},
        {"name panel shown", With(Rows(3), [](TSelection& s) { s.NamePanel = true; }), "ASummaryReply", false, true,
         false},
        {"bulk mail view, misc bulk folder", With(In(vkBulkMail, ftMiscBulkMail), [](TSelection& s) { s.Rows = 1; }),
         "ASummaryMoveToMe", true, true, false},
        {"bulk mail view, misc bulk folder, no rows", In(vkBulkMail, ftMiscBulkMail), "ASummaryCreateBulkFolder", false,
         true, false},
        {"bulk mail view, bulk mail folder", In(vkBulkMail, ftBulkMail), "ASummaryCreateBulkSeparator", false, false,
         false},
        // Folder commands.
        {"hot view", In(vkHot, ftLocalUser), "AFolderDelete", false, true, false},
        {"my folders, local folder", In(vkMyFolders, ftLocalUser), "AFolderDelete", true, true, false},
        {"my folders, store root", In(vkMyFolders, ftSyncRoot), "AFolderDelete", false, true, false},
        {"hidden delete, saved search", In(vkSavedSearch, ftSavedSearch), "AFolderDelete_Hidden", true, false, false},
        {"date view, no folder", In(vkDate, -1), "AFolderDelete", true, true, false},
        {"date view, a store folder", In(vkDate, ftSyncUser), "AFolderMove", false, false, false},
        {"my folders, store user folder", In(vkMyFolders, ftSyncUser), "AFolderMove", true, true, false},
        {"my folders, store root", In(vkMyFolders, ftSyncRoot), "AFolderMove", false, true, false},
        {"my folders, store root", In(vkMyFolders, ftSyncRoot), "AFolderCopy", true, true, false},
        {"to do folder", In(vkMyFolders, ftDoNow), "AFolderIsHot", false, true, true},
        {"hot local folder", With(In(vkMyFolders, ftLocalUser), [](TSelection& s) { s.Hot = 1; }), "AFolderIsHot", true,
         true, true},
        {"favourite correspondent",
         With(In(vkCorrespondent, ftCorrespondent), [](TSelection& s) { s.NameState = nsFavourite; }),
         "AFolderIsFavorite", true, true, true},
        {"correspondent in my folders", In(vkMyFolders, ftCorrespondent), "AFolderIsFavorite", false, false, false},
        {"deleted items root", In(vkMyFolders, ftSyncRecycleRoot), "AFolderEmpty", true, true, false},
        {"deleted items folder", In(vkMyFolders, ftSyncRecycle), "AFolderEmpty", false, false, false},
        {"new since", In(vkHot, ftNewSince), "AFolderResetNewSince", true, true, false},
        {"saved search with results", With(In(vkSavedSearch, ftSavedSearch), [](TSelection& s) { s.SearchFilled = 1; }),
         "AFolderRerunSearch", true, true, false},
        {"saved search without results", In(vkSavedSearch, ftSavedSearch), "AFolderRerunSearch", false, false, false},
        {"current search results", In(vkNewSearch, ftCurrentSearch), "AFolderSearch", false, false, false},
        {"search without a folder keeps its states", In(vkDate, -1), "AFolderSearch", true, true, false},
        {"rename in the date view", In(vkDate, ftMonth), "AFolderRename", false, false, false},
        {"rename a correspondent", In(vkCorrespondent, ftCorrespondent), "AFolderRename", true, true, false},
        {"new folder under a correspondent", In(vkCorrespondent, ftCorrespondent), "AFolderNew", true, true, false},
        {"new folder under the inbox", In(vkMyFolders, ftSyncInbox), "AFolderNew", true, true, false},
        {"new folder in the hot view", In(vkHot, ftLocalUser), "AFolderNew", true, false, false},
        {"new folder under a month", In(vkMyFolders, ftMonth), "AFolderNew", false, true, false},
        {"optional separator", In(vkHot, ftLocalUser), "AFolderOptionalSeparator", true, false, false},
    };
    for (const TCase& c : cases) {
        TRuleRun run(c.Selection);
        const TActionState state = TCltActionRules::Update(c.Action, run.Context, kBefore);
        // The inner parentheses keep the commas in the braces from being read as separate macro
        // arguments.
        EXPECT_EQ(state, (TActionState{c.Enabled, c.Visible, c.Checked}))
            << c.Action << " with " << c.Label << ": " << state.Enabled << state.Visible << state.Checked;
    }
}

TEST(CltActionRulesTest, ViewCommandsFollowTheButtonsPanesToolBarAndSettings) {
    // One context serves the whole test and is changed along the way. Fields not set here keep
    // their defaults, and the negative checks, such as the one for the My Folders pane, rely on
    // them.
    TActionContext c;
    c.NameProperties = {true, true};
    // Images without captions is the combination that checks the icon-only command and leaves the
    // text and icon command unchecked.
    c.ToolBarCaptions = false;
    c.ToolBarImages = true;
    // The font commands differ in the digit at the end of their names; with 3 set here, only the
    // one ending in 3 of the two tried is checked.
    c.HtmlDefFont = 3;
    c.PreviewPaneShown = true;
    EXPECT_EQ(TCltActionRules::Update("AViewNameProperties", c, kBefore), (TActionState{true, true, true}));
    EXPECT_EQ(TCltActionRules::Update("AViewShowCorrespondent", c, kBefore), (TActionState{false, false, false}));
    EXPECT_TRUE(TCltActionRules::Update("AViewSeparator1", c, kBefore).Visible);
    EXPECT_TRUE(TCltActionRules::Update("AToolbarIconOnly", c, kBefore).Checked);
    EXPECT_FALSE(TCltActionRules::Update("AToolbarTextIcon", c, kBefore).Checked);
    EXPECT_TRUE(TCltActionRules::Update("AViewFontSize3", c, kBefore).Checked);
    EXPECT_FALSE(TCltActionRules::Update("AViewFontSize2", c, kBefore).Checked);
    EXPECT_TRUE(TCltActionRules::Update("AViewPreviewPane", c, kBefore).Checked);
    EXPECT_FALSE(TCltActionRules::Update("AViewMyFoldersPane", c, kBefore).Checked);
    EXPECT_FALSE(TCltActionRules::Update("AEditCopyCustom", c, kBefore).Enabled);
    // The copy command was disabled above. It needs the active panel and the preview's ability to
    // copy, which are set together here.
    c.ActivePanel = 4;
    c.PreviewCanCopy = true;
    EXPECT_TRUE(TCltActionRules::Update("AEditCopyCustom", c, kBefore).Enabled);
    // The states passed in differ from kBefore, so a fixed default returned for an unknown action
    // would be noticed.
    EXPECT_EQ(TCltActionRules::Update("AFileExit", c, TActionState{false, true, true}),
              (TActionState{false, true, true}))
        << "an action without a rule keeps its states";
}

TEST(CltActionRulesTest, OnlyHttpAndHttpsAddressesWithAHostCountAsWebAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"https://www.brumel.example/", true},
        {"HTTP://brumel.example", true},
        {"http://brumel.example/a?b=c", true},
        {"file:///bin/sh", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"brumel.example", false},
        {"-x https://a.example", false},
        {"https://a.example/\n--flag", false},
        {"", false},
    };
    for (const auto& [address, web] : cases) EXPECT_EQ(TCltActionRules::IsWebAddress(address), web) << address;
}

}  // namespace
