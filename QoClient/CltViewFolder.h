#pragma once
// A folder view: catalog folders of one view kind in a tree control. It passes the selected
// folder to its summary list, keeps the tree current from the router's folder events, shows
// unread or message counts, remembers which nodes were expanded and selected, and carries out the
// folder commands of the tree. The search and name views derive from it.

#include "CltBaseClasses.h"
#include "CltExpandState.h"
#include "CltTreeUtils.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TMdoDriver;
class TCltListSummary;
class TCltSummaryReader;
class TQoEvent;
class TQoEventRegistration;
class TTxnFilterFolder;

class TCltViewFolderSpec {
public:
    TAppFolderType RootKind = ftNone;
    bool RootShown = true;
    bool Expanded = false;
    TCltLoadMode LoadMode = TCltLoadMode::Tree;
    bool Filtered = false;
};

class TCltViewFolder : public QObject, public TCltView {
public:
    using TFolderEvent = std::function<void(TCltViewFolder* view)>;
    // Asks a question of the user (Yes answers true); the main window shows it, tests answer it.
    using TConfirm = std::function<bool(const std::string& question)>;

    TCltViewFolder();
    ~TCltViewFolder() override;

    // The catalog whose folders the view shows.
    Rtl::TGUID Catalog;
    // Not owned; none shows every folder.
    TTxnFilterFolder* Filter = nullptr;
    // Shared by every view; not owned.
    TCltNameList* NameList = nullptr;
    // Where the Keep check of a delete reads the folder's messages; not owned.
    TCltSummaryReader* SummaryReader = nullptr;
    TFolderEvent OnFolderSelected;
    TConfirm Confirm;
    // Shows an error of a command that ends without raising it (a failed rename).
    std::function<void(const std::exception& error)> OnError;
    // Messages of the list dropped onto a folder (moved, or a choice after a right drag).
    std::function<void(const TTxnDataFolder& target, bool rightDrag)> OnDropMessages;
    // The mail driver of a store (the sources' driver of that store); none when it is not open.
    std::function<TMdoDriver*(const std::string& storeId)> DriverByStore;
    // A label edit starts (true) or ends (false): the Delete Folder action gives up its shortcut
    // meanwhile, so that the key deletes text, not the folder.
    std::function<void(bool editing)> OnEditingChanged;

    void SetSpec(const TCltViewFolderSpec& spec);
    TTxnDataFolder* SelectedFolder() const;
    TJubTreeViewNode* FindNode(const TrQoEid& folderEid) const;
    TJubTreeViewNode* FindNodeByEntryId(const std::string& folderEntryId) const;
    void SetCorrespondentsOnly(bool value);
    void SetUnreadFilter(bool value);
    bool CorrespondentsOnly() const { return FCorrespondentsOnly; }
    TJubTreeView* Tree() const { return FTree; }
    TCltListSummary* List() const;

    void SaveExpandState();
    std::string GetExpandStateText();
    void SetExpandStateText(const std::string& text);
    void ApplyExpandState();

    // Slots.
    void ResetSharedTimer() override;
    TTxnData* GetCurrentData() override { return nullptr; }
    void Display(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode mode) override;
    void Activate() override;
    void Deactivate() override;
    bool CanActivate() override;
    void BindControls() override;
    void Reload(TCltDisplayMode mode) override;
    virtual void SelectionChanged();
    virtual std::string GetCaption();
    virtual void FolderRemoved(TJubTreeViewNode* node);
    virtual void TreeChange(TJubTreeViewNode* node);
    virtual void CommitRename(TJubTreeViewNode* node, const std::string& text);
    // The catalog folder it made (kind 0 when none was made, or when the store makes it and
    // the catalog hears of it later).
    virtual TrQoEid NewFolder();
    virtual void SetHot(bool hot);

    // Folder commands on the selected folder.
    void RenameSelected();
    void DeleteSelected();
    void DeletePermanently();
    // To Do user folders and saved searches leave the catalog with their shortcuts.
    void RemoveSelected();
    void EmptySelected();
    void MoveSelected(const TTxnDataFolder& target);
    void CopySelected(const TTxnDataFolder& target);
    void SelectNext();
    void SelectPrevious();
    void ResetNewSince();
    bool ConfirmDelete(const TTxnDataFolder& folder);
    bool ConfirmPermanentDelete(const TTxnDataFolder& folder);

    // Drops: a folder of this tree or the messages of the list, onto a drop-target node.
    bool CanDrop(const TJubTreeViewNode* target, bool folderDrag) const;
    // The folder itself or a folder below it.
    bool IsInSubtree(const TJubTreeViewNode* node, const TJubTreeViewNode* root) const;

    // The router's delivery.
    void HandleEvent(TQoEvent& event);
    // The node's text and boldness from its folder's name and count.
    void UpdateNodeText(TJubTreeViewNode& node);

    // Tree events: a label edit about to start (only renamable folders, on the bare name), and a
    // selection about to change (the name panel saves first; its error refuses the change).
    bool Editing(TJubTreeViewNode* node);
    bool Changing(TJubTreeViewNode* node);
    bool IsEditing() const { return FEditing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSpec(const TCltViewFolderSpec& spec);
    int32_t Displayed(const TTxnDataFolder& folder) const;
    void UpdateStatusCount();
    void UpdateOrInsert(const TTxnDataFolder& folder);
    void Insert(const TTxnDataFolder& folder);
    void Reposition(TJubTreeViewNode* node, TJubTreeViewNode* parent);
    int SortedIndex(TJubTreeViewNode* parent, const TTxnDataFolder& folder, const TJubTreeViewNode* skip) const;
    TJubTreeViewNode* MoveNode(TJubTreeViewNode* node, TJubTreeViewNode* parent, int index);
    bool SubtreeHasKeepMessages(const TTxnDataFolder& folder);
    void CheckNoKeepMessages(const TTxnDataFolder& folder);
    // The driver of a store folder; EQoError when its store is not open.
    TMdoDriver& StoreDriver(const TTxnDataFolder& folder);
    bool IsStoreFolder(const TTxnDataFolder& folder) const;
    bool IsRootKind(TAppFolderType kind) const;
    std::vector<TJubTreeViewNode*> DisplayOrder() const;
    void StartMidnightTimer();
    void EditEnded();
    void ArmAutoScroll(int y);
    void AutoScrollTick();

    QPointer<TJubTreeView> FTree;
    bool FBinding = false;
    bool FBound = false;
    std::vector<TCltViewFolderSpec> FSpecs;
    TQoEventRegistration* FRegistration = nullptr;
    bool FEventsSuspended = false;
    int FLoading = 0;
    TrQoEid FHiddenRoot;
    bool FHasHiddenRoot = false;
    std::unique_ptr<QTimer> FMidnightTimer;
    // Restarts a label edit refused to put the bare name in place (1 ms).
    std::unique_ptr<QTimer> FEditRestart;
    bool FEditing = false;
    // -1 up, 1 down, 0 none.
    int FAutoScroll = 0;
    TCltExpandState FExpandState;
    bool FUnreadFilter = false;
    bool FCorrespondentsOnly = false;
    // Folders made in the store by this view, waiting for their catalog event to start their edit.
    struct TWaitingFolder {
        std::string StoreId;
        std::string FolderEntryId;
    };
    std::vector<TWaitingFolder> FWaiting;
};
