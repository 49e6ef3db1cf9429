#pragma once
// The view kinds of the main window without a toolkit: which tab shows which kind, the names in
// the tab set and the two view-name lists, and the folder trees that each kind shows.

#include "AppFolderTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The view kind kept in every view (TCltView::ViewKind); no view has kind 5.
enum TCltViewKind : uint8_t {
    vkNone = 0,
    vkHot = 1,
    vkCorrespondent = 2,
    vkBulkMail = 3,
    vkDate = 4,
    vkAttachment = 6,
    vkNewSearch = 7,
    vkSavedSearch = 8,
    vkMyFolders = 9,
};

// One entry of BuildViewTabs, in order; Tab false: in the name lists only.
struct TCltViewTabEntry {
    const char* Name;  // as shown, with the ampersand and blanks
    TCltViewKind Kind;
    bool Tab;
};
const std::vector<TCltViewTabEntry>& ViewTabEntries();

// The view kind of tab number 1..6; EAssertionFailed "Software error." otherwise.
TCltViewKind ViewKindOfTab(int tabNumber);
// The tab number a view of the kind remembers (Hot 1 .. new search 6; others 0).
int TabNumberOfKind(TCltViewKind kind);
// The name of a view kind as the tab set shows it (kind 8 uses the search name); EAssertionFailed
// "Software error." for a kind that has no view.
std::string ViewNameOfKind(TCltViewKind kind);
// The name trimmed and without its first ampersand.
std::string PlainViewName(const std::string& name);

// What a view's folder tree loads: the tree under the root, the hot folders, or the correspondent
// or bulk mail name folders.
enum class TCltLoadMode : uint8_t { Tree, Hot, Correspondents, BulkMail };

// The folder tree a view of the kind shows.
struct TCltViewTreeSpec {
    // Also the number of the root folder; none for the hot folders.
    TAppFolderType RootKind = ftNone;
    bool RootShown = false;
    bool Expanded = false;
    TCltLoadMode LoadMode = TCltLoadMode::Tree;
    bool Filtered = false;
};
TCltViewTreeSpec ViewTreeSpecOfKind(TCltViewKind kind);

// The view splitter percent of a view kind: the search percent for the two search views.
inline bool IsSearchViewKind(TCltViewKind kind) { return kind == vkNewSearch || kind == vkSavedSearch; }
inline bool IsNameViewKind(TCltViewKind kind) { return kind == vkCorrespondent || kind == vkBulkMail; }
