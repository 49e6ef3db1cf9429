#pragma once
// The dialog that picks a target folder from a copy of a folder tree. "Create New" makes a folder
// under the node selected here and picks the folder it made: a catalog folder at once, a folder of
// a mail store once the store's change has reached the catalog.

#include "TxnData.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class TJubArchiveTreeView;
class TJubTreeView;
class TJubTreeViewNode;
class TMdoDriver;
class TQoSession;

class TFormFolderTarget : public QDialog {
public:
    explicit TFormFolderTarget(QWidget* parent = nullptr);
    ~TFormFolderTarget() override;

    // Where Create New runs its transactions; not owned.
    TQoSession* Session = nullptr;
    // The driver of a store, for Create New under a store folder; none when the store is not open.
    std::function<TMdoDriver*(const std::string& storeId)> DriverByStore;
    // How long Create New waits for a store folder to reach the catalog.
    int StoreWaitMilliseconds = 10000;

    void Setup(const std::string& caption, const std::string& description);
    // Copies the tree's nodes, each named by its folder's bare name, leaving out the folder with
    // that entry id (an all-zero id leaves out nothing).
    void LoadTree(TJubTreeView& source, const TrQoEid& leftOut);

    // The results once the dialog ended with OK.
    TJubTreeViewNode* ChosenNode() const { return FChosenNode; }
    const TTxnDataFolder* ChosenFolder() const { return FChosenFolder.get(); }
    const std::string& ChosenPath() const { return FChosenPath; }
    bool CreatedNew() const { return FCreatedNew; }

    QLabel* LabelTargetDescription = nullptr;
    QWidget* PanelTree = nullptr;
    TJubArchiveTreeView* Tree = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonCreateNew = nullptr;

    void OKClick();
    void CreateNewClick();

private:
    std::unique_ptr<TTxnDataFolder> CreateUnder(const TTxnDataFolder& parent);
    std::unique_ptr<TTxnDataFolder> WaitForStoreFolder(const std::string& storeId, const std::string& entryId);

    TJubTreeViewNode* FChosenNode = nullptr;
    std::shared_ptr<TTxnDataFolder> FChosenFolder;
    std::string FChosenPath;
    bool FCreatedNew = false;
};
