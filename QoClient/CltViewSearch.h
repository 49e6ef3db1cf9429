#pragma once
// The search views of the main window's search panel. The new-search view (kind 7) owns the
// "Search results" folder: a phrase with its history, "Search subject only", "Match similar
// words" and a restriction to chosen folders, run by Search Now behind the status dialog and kept
// as a saved search by Save. The saved-search view (kind 8) lists the saved searches under the
// search root and runs the selected one again. A search folder keeps its search as the saved-search
// text in its third free text.
//
// The host may hand in the controls it lays out (the phrase box, the page control, the search
// panel); the views make whatever they are not given inside SearchPanel.

#include "CltSearchSpec.h"
#include "CltViewFolder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QTextEdit;
class TMdoRichEdit;
class TCltSearchContext;
class TTxn;
class TCltViewSearchSaved;

class TCltViewSearch : public TCltViewFolder {
public:
    static constexpr const char* AllFolders = "All folders";
    static constexpr const char* AllButDeleted = "All folders except Deleted Items";

    TCltViewSearch();
    ~TCltViewSearch() override;

    // The panel the views' controls stand in; given by the host.
    QWidget* SearchPanel = nullptr;
    // The host's label over the page's box ("Search tips:", "Saved searches:"): the view shown
    // places it above its box and gives it back to its parent when the view goes.
    QLabel* SearchLabel = nullptr;
    // The main window's folder views by kind; null for a kind it does not have.
    std::function<TCltViewFolder*(TCltViewKind kind)> ViewOfKind;
    // The folder views the main window has made, in their order; the restriction menu lists them
    // and makes none.
    std::function<std::vector<TCltViewFolder*>()> Views;
    // Shows the Saved page of the main window: after a search is saved and whenever the saved-search
    // view is activated.
    std::function<void()> OnShowSavedPage;
    // A plain message box (tests answer it).
    std::function<void(const std::string& text)> ShowMessage;

    std::string Phrase;
    // What the typing target read when the last search ended.
    std::string TypedDuringSearch;
    std::vector<TrQoEid> RestrictList;
    bool ExcludeRestriction = false;
    TCltViewKind RestrictViewKind = vkNone;

    QLineEdit* RestrictEdit() const { return FRestrictEdit; }
    QLabel* RestrictImage() const { return FRestrictImage; }
    QCheckBox* FuzzyCheck() const { return FFuzzyCheck; }
    QCheckBox* SubjectOnlyCheck() const { return FSubjectOnlyCheck; }
    QPushButton* PrimaryButton() const { return FPrimaryButton; }
    const std::shared_ptr<TCltSearchContext>& Context() const { return FContext; }

    void BindControls() override;
    void Show() override;
    void SelectionChanged() override;

    // Slot 26: the phrase into the view's phrase control.
    virtual void ShowPhrase(const std::string& text) = 0;
    // Slots 27 and 28.
    virtual void SubjectOnlyClick() {}
    virtual void FuzzySearchClick() {}

    void RunSearch(const TTxnDataFolder& folder);
    std::string BuildSearchSpec() const;
    void LoadSearchSpec(const std::string& text);
    void SaveCancelledSearch(const TTxnDataFolder& folder);
    void RestrictToAllButDeleted();

    // The restriction choice remembered between runs ("All folders except Deleted Items" or not).
    static std::string RememberedRestriction();
    static void RememberRestriction(const std::string& text);

protected:
    // Makes the shared controls in the panel's layout.
    void CreateSharedControls(const QString& primaryText);
    void SetRestriction(const std::string& text);
    void ShowNodeImage(TCltViewFolder* view, TJubTreeViewNode* node);
    // The node and its descendants, in tree order.
    static std::vector<TrQoEid> Subtree(TJubTreeViewNode* node);
    void RunTxn(TTxn& txn);
    // The saved-search text into the folder's third text (and its first text emptied when asked).
    void WriteSearchSpec(const TrQoEid& folderEid, bool clearText1);
    void Message(const std::string& text);
    void PlaceSearchLabel();
    // The control that keys typed while a search runs go to; none: they go nowhere.
    virtual QWidget* TypingTarget() { return nullptr; }

    QLineEdit* FRestrictEdit = nullptr;
    QLabel* FRestrictImage = nullptr;
    QCheckBox* FFuzzyCheck = nullptr;
    QCheckBox* FSubjectOnlyCheck = nullptr;
    QPushButton* FPrimaryButton = nullptr;
    QHBoxLayout* FRestrictRow = nullptr;
    QWidget* FOwnPanel = nullptr;
    // The box that the search label heads: the tips or the saved searches' tree.
    QWidget* FBox = nullptr;
    std::shared_ptr<TCltSearchContext> FContext;

private:
    QWidget* FSearchLabelHome = nullptr;
};

class TCltViewSearchNew : public TCltViewSearch {
public:
    static constexpr int MaxHistory = 21;

    // Given by the host, or made in the search panel.
    QComboBox* PhraseBox = nullptr;
    QTabBar* SearchPages = nullptr;
    // Where a saved search goes; without it the host's view of kind 8.
    TCltViewSearchSaved* SavedView = nullptr;
    // Picks a folder of a view in the folder-target dialog ("Within this folder", "Select a
    // folder:"): the node, and the folder text to show; false when cancelled. Without it the
    // menu offers no views.
    std::function<bool(TCltViewFolder& view, TJubTreeViewNode*& node, std::string& folderText)> ChooseFolder;

    ~TCltViewSearchNew() override;

    QPushButton* SaveButton() const { return FSaveButton; }
    QPushButton* BrowseButton() const { return FBrowseButton; }
    QPushButton* ClearButton() const { return FClearButton; }
    TMdoRichEdit* SearchTips() const { return FSearchTips; }
    QMenu* RestrictMenu() const { return FRestrictMenu; }

    void BindControls() override;
    void Activate() override;
    std::string GetCaption() override { return "Search results"; }
    void ShowPhrase(const std::string& text) override;

    void SearchNowClick();
    void ClearClick();
    void SaveSearch(const TTxnDataFolder& resultFolder);
    void SearchWithinFolder(TCltViewFolder& view, TJubTreeViewNode* node);
    // The restriction menu's choice by tag: 0 all folders, -1 all but Deleted Items, else a view kind.
    void ChooseRestriction(int tag);
    // Rebuilds the restriction menu from the main window's views.
    void BuildRestrictMenu();

protected:
    QWidget* TypingTarget() override;

private:
    void LoadSearchTips();
    void AddToHistory(const std::string& phrase);
    void SaveHistory();

    QPushButton* FSaveButton = nullptr;
    QPushButton* FBrowseButton = nullptr;
    QPushButton* FClearButton = nullptr;
    TMdoRichEdit* FSearchTips = nullptr;
    QMenu* FRestrictMenu = nullptr;
    bool FTipsLoaded = false;
    bool FHooked = false;
};

class TCltViewSearchSaved : public TCltViewSearch {
public:
    QLabel* FolderLabel() const { return FFolderLabel; }
    QLineEdit* PhraseEdit() const { return FPhraseEdit; }

    void BindControls() override;
    void Activate() override;
    std::string GetCaption() override;
    void FolderRemoved(TJubTreeViewNode* node) override;
    void CommitRename(TJubTreeViewNode* node, const std::string& text) override;
    void ShowPhrase(const std::string& text) override;
    void SubjectOnlyClick() override { Reload(TCltDisplayMode::Forced); }
    void FuzzySearchClick() override { Reload(TCltDisplayMode::Forced); }

    void RerunSearch(const TTxnDataFolder& folder);
    // Selects the folder's node; false when the tree does not hold it.
    bool SelectFolder(const TrQoEid& folderEid);

private:
    void UpdateLabel();

    QLabel* FFolderLabel = nullptr;
    QLineEdit* FPhraseEdit = nullptr;
    bool FHooked = false;
};
