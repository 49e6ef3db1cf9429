/*
 * Decides the enabled, visible and checked state of the main window's commands from a snapshot of
 * that window. A table maps each action name to a small function that takes the snapshot and the
 * state so far and returns the new state, so a rule changes just the parts it cares about. Update
 * looks the name up in that table, which is built on first use and then kept. The factories near
 * the top make rules that several actions share. The address check at the end stands apart and
 * uses none of this.
 */
#include "CltActionRules.h"

#include "CltBaseClasses.h"
#include "CltFolderKinds.h"

#include <cctype>
#include <functional>
#include <unordered_map>

using namespace AppFolderTypes;

namespace {

using TRule = std::function<TActionState(const TActionContext& c, TActionState s)>;

// Gives ftNone without a folder, so a rule that compares with a particular kind fails by itself
// and needs no null test.
TAppFolderType Kind(const TActionContext& c) { return c.Folder ? c.Folder->FolderType : ftNone; }
bool KindIn(const TActionContext& c, std::initializer_list<TAppFolderType> kinds) {
    if (!c.Folder) return false;
    for (TAppFolderType k : kinds)
        if (c.Folder->FolderType == k) return true;
    return false;
}
bool NameView(const TActionContext& c) { return c.ViewKind == vkCorrespondent || c.ViewKind == vkBulkMail; }
// Visible and Enabled move together here, so an action that does not apply vanishes instead of
// turning grey. Checked keeps its value.
TActionState Shown(bool on, TActionState s) {
    s.Enabled = s.Visible = on;
    return s;
}
TActionState Checked(bool on, TActionState s) {
    s.Checked = on;
    return s;
}

// Reading the focused summary's flag for the state rule.
uint8_t UnreadFlag(const TTxnDataSummary& s) { return s.Unread; }
uint8_t KeepFlag(const TTxnDataSummary& s) { return s.Keep; }
uint8_t TagFlag(const TTxnDataSummary& s) { return s.Tag; }

// The wanted argument is the value the command would set. StateRule starts from a fresh state, so
// the old check mark is copied back. Without a focused summary the flag counts as 0.
TRule State(bool wanted, uint8_t (*flag)(const TTxnDataSummary&)) {
    return [wanted, flag](const TActionContext& c, TActionState s) {
        TActionState r = TCltActionRules::StateRule(c, wanted, c.Focused ? flag(*c.Focused) : 0);
        r.Checked = s.Checked;
        return r;
    };
}
TRule Message() {
    // Touches Enabled alone, so an action defined as hidden, such as ASummaryDelete_Del, stays
    // hidden.
    return [](const TActionContext& c, TActionState s) {
        s.Enabled = TCltActionRules::MessageRule(c);
        return s;
    };
}
// The message rule, then only in the Bulk Mail view with a Misc Bulk Mail Folder selected.
TRule BulkMailOnly() {
    return [](const TActionContext& c, TActionState s) {
        const bool here = c.ViewKind == vkBulkMail && Kind(c) == ftMiscBulkMail;
        s.Visible = here;
        s.Enabled = here && TCltActionRules::MessageRule(c);
        return s;
    };
}
// Takes a pointer to a member because the rule is made once, before any context exists, and reads
// the button from whichever context it is given later.
TRule FilterButton(const TActionButton TActionContext::*button) {
    return [button](const TActionContext& c, TActionState s) {
        const TActionButton& b = c.*button;
        s.Visible = s.Enabled = b.Visible;
        s.Checked = b.Down;
        return s;
    };
}
TRule FontSize(int index) {
    return [index](const TActionContext& c, TActionState s) { return Checked(c.HtmlDefFont == index, s); };
}
// A tool bar with neither captions nor images matches none of the three modes, so none of them is
// checked then.
TRule ToolBar(bool captions, bool images) {
    return [captions, images](const TActionContext& c, TActionState s) {
        return Checked(c.ToolBarCaptions == captions && c.ToolBarImages == images, s);
    };
}
// The hidden variant follows the same enabling but is forced invisible on each update. Without a
// folder, outside the Hot view, Enabled keeps its last value.
TRule FolderDelete(bool hidden) {
    return [hidden](const TActionContext& c, TActionState s) {
        if (c.ViewKind == vkHot) s.Enabled = false;
        else if (c.Folder) s.Enabled = CltFolderKinds::In(CltFolderKinds::Deletable, Kind(c));
        if (hidden) s.Visible = false;
        return s;
    };
}
// Keeps the address of the set, not a copy, so the set must live as long as the rule table.
TRule MyFoldersCopyOrMove(const TAppFolderTypeSet* kinds) {
    return [kinds](const TActionContext& c, TActionState s) {
        if (c.ViewKind != vkMyFolders) return Shown(false, s);
        s.Visible = true;
        s.Enabled = c.Folder && CltFolderKinds::In(*kinds, Kind(c));
        return s;
    };
}

// The keys must match the names given to TActions::Define letter for letter; a misspelt one raises
// no error and leaves its action without a rule.
std::unordered_map<std::string, TRule> MakeRules() {
    std::unordered_map<std::string, TRule> rules{
        {"AEditCopyCustom",
         [](const TActionContext& c, TActionState s) {
             // Mirrors the two cases that TActions::CopyCustom handles: selected text in an edit
             // control, or the preview as the active pane.
             s.Enabled = c.EditHasSelection || (c.ActivePanel == 4 && c.PreviewCanCopy);
             return s;
         }},
        {"AViewMyFoldersPane",
         [](const TActionContext& c, TActionState s) { return Checked(c.MyFoldersPaneShown, s); }},
        {"AViewPreviewPane", [](const TActionContext& c, TActionState s) { return Checked(c.PreviewPaneShown, s); }},
        {"AViewShowCorrespondent", FilterButton(&TActionContext::CorrespondentsOnly)},
        {"AViewUnreadFolders", FilterButton(&TActionContext::FilterUnread)},
        {"AViewNameProperties", FilterButton(&TActionContext::NameProperties)},
        {"AViewSeparator1",
         [](const TActionContext& c, TActionState s) {
             // The separator goes when both buttons it belongs with are hidden.
             s.Visible = c.CorrespondentsOnly.Visible || c.NameProperties.Visible;
             return s;
         }},
        {"AViewMessageFont",
         [](const TActionContext& c, TActionState s) {
             s.Visible = !c.HtmlViewActive;
             return s;
         }},
        {"AViewFontSize0", FontSize(0)},
        {"AViewFontSize1", FontSize(1)},
        {"AViewFontSize2", FontSize(2)},
        {"AViewFontSize3", FontSize(3)},
        {"AViewFontSize4", FontSize(4)},
        {"AViewFixedFont", [](const TActionContext& c, TActionState s) { return Checked(c.FixedFont, s); }},
        {"AToolbarTextOnly", ToolBar(true, false)},
        {"AToolbarIconOnly", ToolBar(false, true)},
        {"AToolbarTextIcon", ToolBar(true, true)},

        {"AFolderResetNewSince",
         [](const TActionContext& c, TActionState s) { return Shown(Kind(c) == ftNewSince, s); }},
        {"AFolderSearch",
         [](const TActionContext& c, TActionState s) {
             return c.Folder ? Shown(!KindIn(c, {ftCurrentSearch, ftSavedSearch}), s) : s;
         }},
        {"AFolderRerunSearch",
         [](const TActionContext& c, TActionState s) {
             // The kind test must come first: it fails without a folder, so the pointer is not
             // followed when null.
             return Shown(Kind(c) == ftSavedSearch && c.Folder->SearchFilled != 0, s);
         }},
        {"AFolderIsHot",
         [](const TActionContext& c, TActionState s) {
             // Folders in this set show as hot and cannot be switched off, whatever their own Hot
             // value says.
             if (c.Folder && ToDoFolders.Contains(Kind(c))) {
                 s.Enabled = false;
                 s.Checked = true;
             } else {
                 // Stays enabled even without a folder, in which case the check mark is off.
                 s.Enabled = true;
                 s.Checked = c.Folder && c.Folder->Hot != 0;
             }
             return s;
         }},
        {"AFolderIsFavorite",
         [](const TActionContext& c, TActionState s) {
             // Without a folder the last state stands, unlike most folder rules, which hide or
             // disable.
             if (!c.Folder) return s;
             s = Shown(NameView(c), s);
             s.Checked = c.Folder->NameState == nsFavourite;
             return s;
         }},
        {"AFolderEmpty",
         [](const TActionContext& c, TActionState s) { return Shown(Kind(c) == ftSyncRecycleRoot, s); }},
        {"AFolderCopy", MyFoldersCopyOrMove(&CltFolderKinds::Copyable)},
        {"AFolderMove", MyFoldersCopyOrMove(&CltFolderKinds::Movable)},
        {"AFolderMoveToCorrespondent",
         [](const TActionContext& c, TActionState s) {
             return Shown(c.ViewKind == vkBulkMail && Kind(c) == ftBulkMail, s);
         }},
        {"AFolderMoveToBulkMail",
         [](const TActionContext& c, TActionState s) {
             return Shown(c.ViewKind == vkCorrespondent && Kind(c) == ftCorrespondent, s);
         }},
        {"AFolderDelete", FolderDelete(false)},
        {"AFolderDelete_Hidden", FolderDelete(true)},
        {"AFolderRename",
         [](const TActionContext& c, TActionState s) {
             s.Visible = NameView(c) || c.ViewKind == vkSavedSearch || c.ViewKind == vkMyFolders;
             s.Enabled = c.Folder && CltFolderKinds::In(CltFolderKinds::Renamable, Kind(c));
             return s;
         }},
        {"AFolderNew",
         [](const TActionContext& c, TActionState s) {
             const uint8_t k = Kind(c);
             s.Visible = NameView(c) || c.ViewKind == vkMyFolders;
             // The range test relies on the numeric order of the folder kinds: a kind placed
             // between ftMyFoldersRoot and ftLocalUser would be allowed here too.
             s.Enabled = c.Folder && (k == ftToDoRoot || k == ftSearchRoot ||
                                      (k >= ftMyFoldersRoot && k <= ftLocalUser) || NameFolders.Contains(k));
             return s;
         }},
        {"AFolderOptionalSeparator",
         [](const TActionContext& c, TActionState s) {
             s.Visible = c.ViewKind == vkMyFolders;
             return s;
         }},

        {"ASummaryMarkRead", State(false, UnreadFlag)},
        {"ASummaryMarkUnread", State(true, UnreadFlag)},
        {"ASummaryKeep", State(true, KeepFlag)},
        {"ASummaryKeepOff", State(false, KeepFlag)},
        {"ASummaryTag", State(true, TagFlag)},
        {"ASummaryRemoveTag", State(false, TagFlag)},
        {"ASummaryCreateBulkFolder", BulkMailOnly()},
        {"ASummaryMoveToMe", BulkMailOnly()},
        {"ASummaryCreateBulkSeparator", BulkMailOnly()},
    };
    const char* const messageActions[] = {
        "ASummaryOpen",      "ASummaryOpen_Toolbar",     "ASummaryReply",      "ASummaryReply_Toolbar",
        "ASummaryReplyAll",  "ASummaryReplyAll_Toolbar", "ASummaryForward",    "ASummaryForward_Toolbar",
        "ASummaryPrint",     "ASummaryPrint_Toolbar",    "ASummarySelectAll",  "ASummaryCopy",
        "ASummaryMove",      "ASummaryDelete",           "ASummaryDelete_Del", "ASummaryDelete_Toolbar",
        "ASummaryProperties"};
    // emplace leaves an existing entry alone, so a name that already has a rule in the table above
    // would keep it.
    for (const char* name : messageActions) rules.emplace(name, Message());
    return rules;
}

const std::unordered_map<std::string, TRule>& Rules() {
    static const std::unordered_map<std::string, TRule> rules = MakeRules();
    return rules;
}

}  // namespace

bool TCltActionRules::MessageRule(const TActionContext& context) {
    return !context.NamePanelShown && context.SelectedCount > 0;
}

TActionState TCltActionRules::StateRule(const TActionContext& context, bool wanted, uint8_t flag) {
    TActionState s;
    // One unkept message has flag 0: Keep wants true, so false != true enables it, while Remove
    // Keep wants false and is off. With two or more rows the flag is ignored and both are offered.
    s.Enabled = context.SelectedCount > 1 || (context.SelectedCount == 1 && (flag != 0) != wanted);
    s.Visible = s.Enabled;
    return s;
}

TActionState TCltActionRules::Update(const std::string& action, const TActionContext& context, TActionState current) {
    const auto& rules = Rules();
    auto rule = rules.find(action);
    return rule == rules.end() ? current : rule->second(context, current);
}

bool TCltActionRules::IsWebAddress(const std::string& address) {
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not negative and do not
    // fall under the 0x20 limit.
    for (unsigned char ch : address)
        if (ch <= 0x20 || ch == 0x7F) return false;
    std::string lower;
    for (char ch : address.substr(0, 8)) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    size_t start = lower.rfind("http://", 0) == 0 ? 7 : lower.rfind("https://", 0) == 0 ? 8 : 0;
    if (start == 0 || start >= address.size()) return false;
    const unsigned char first = static_cast<unsigned char>(address[start]);
    return std::isalnum(first) || first >= 0x80;
}
