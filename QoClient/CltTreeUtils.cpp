/*
 * Fills a tree control from two sources: catalog folders read through a session, and the folders
 * of a mail store walked through its driver. Catalog folders pass through AddFolderNode, which
 * hands ownership of the folder to its node, and then SetNodeImages, which reads the folder back
 * from that node to pick the icons. The full tree is loaded by recursion with one read per folder
 * that has children, while hot and name folders arrive as one flat list of top nodes. Store
 * folders take a separate recursive path with check-box states instead of folder images.
 */
#include "CltTreeUtils.h"

#include "AppFolderTypes.h"
#include "CltFolderKinds.h"
#include "JubImageList.h"
#include "JubRegAssoc.h"
#include "MdoDriver.h"
#include "RtlText.h"
#include "TxnFolderRead.h"

#include <QPalette>
#include <QPixmap>

namespace {

// Moves each folder out of the list into its node, so the caller's list holds only null pointers
// afterwards.
void AddFolderList(TJubTreeView& tree, TTxnDataFolderList& folders, bool hotList, TCltNameList* names) {
    for (auto& folder : folders) {
        TJubTreeViewNode* node = TCltTreeUtils::AddFolderNode(tree, nullptr, std::move(folder));
        TCltTreeUtils::SetNodeImages(tree, *node, hotList, names);
    }
}

// Walks depth first and adds to the caller's count across all levels. An excluded folder is
// skipped with its whole subtree, because the recursion happens only for folders that got a node.
void AddStoreFolders(TJubTreeView& tree, TMdoDriver& driver, TJubTreeViewNode* parent, TMdoFolder& folder,
                     const std::string& excludedKinds, int& count) {
    for (std::unique_ptr<TMdoFolder> child = driver.Folders->FirstChild(&folder); child;) {
        // The sibling is fetched first because child is moved into the node below and is null from
        // then on.
        std::unique_ptr<TMdoFolder> next = driver.Folders->NextSibling(child.get());
        if (excludedKinds.find(child->Kind) == std::string::npos) {
            // This reference stays usable after the move, since the node's data keeps the same
            // object alive.
            TMdoFolder& kept = *child;
            TJubTreeViewNode* node = tree.Items().AddChild(parent, kept.Name);
            node->SetStateIndex(1);
            node->SetData(std::shared_ptr<TMdoFolder>(std::move(child)));
            ++count;
            if (kept.HasSubfolders) AddStoreFolders(tree, driver, node, kept, excludedKinds, count);
        }
        child = std::move(next);
    }
}

}  // namespace

TTxnDataFolder* TCltTreeUtils::NodeFolder(const TJubTreeViewNode* node) {
    return node ? node->DataAs<TTxnDataFolder>() : nullptr;
}

TJubTreeViewNode* TCltTreeUtils::AddFolderNode(TJubTreeView& tree, TJubTreeViewNode* parent,
                                               std::unique_ptr<TTxnDataFolder> folder, int index) {
    std::string text = Rtl::Utf16ToUtf8(folder->DisplayName);
    // Under a parent with 3 children, index 1 inserts before the second child, while -1 or 3
    // appends.
    int count = parent ? parent->Count() : tree.Items().Count();
    TJubTreeViewNode* node = index < 0 || index >= count ? tree.Items().AddChild(parent, text)
                                                         : tree.Items().InsertChild(parent, index, text);
    node->SetData(std::shared_ptr<TTxnDataFolder>(std::move(folder)));
    return node;
}

void TCltTreeUtils::LoadTree(TQoSession* session, TJubTreeView& tree, const TrQoEid& rootEid, bool rootShown,
                             const TTxnFilterFolder* filter, TCltNameList* names) {
    TJubTreeViewNodes& nodes = tree.Items();
    nodes.BeginUpdate();
    try {
        TTxnFolderRead read;
        read.FolderEid = rootEid;
        read.Run(session, /*noDispatch=*/true);
        // Copied before the folder may move into the root node, because read.Folder is null after
        // that.
        TrQoEid eid = read.Folder->FolderEid;
        TJubTreeViewNode* root = nullptr;
        if (rootShown) {
            root = AddFolderNode(tree, nullptr, std::move(read.Folder));
            SetNodeImages(tree, *root, false, names);
        }
        // With the root hidden, root is still null here, so its children become top nodes.
        LoadChildren(session, tree, root, eid, filter, names);
    } catch (...) {
        // EndUpdate must match BeginUpdate even when a read throws part way; nodes added before
        // the failure stay in the tree.
        nodes.EndUpdate();
        throw;
    }
    nodes.EndUpdate();
}

void TCltTreeUtils::LoadChildren(TQoSession* session, TJubTreeView& tree, TJubTreeViewNode* parent,
                                 const TrQoEid& parentEid, const TTxnFilterFolder* filter, TCltNameList* names) {
    TTxnFolderReadChildren read;
    read.FolderEid = parentEid;
    read.Filter = filter;
    read.Sort = true;
    read.Run(session, /*noDispatch=*/true);
    for (auto& folder : read.Folders) {
        // Both values are taken before the move empties the list entry. A folder with a ChildCount
        // of 0 costs no further read.
        bool hasChildren = folder->ChildCount > 0;
        TrQoEid eid = folder->FolderEid;
        TJubTreeViewNode* node = AddFolderNode(tree, parent, std::move(folder));
        SetNodeImages(tree, *node, false, names);
        if (hasChildren) LoadChildren(session, tree, node, eid, filter, names);
    }
}

void TCltTreeUtils::LoadHotFolders(TQoSession* session, TJubTreeView& tree, const TTxnFilterFolder* filter,
                                   TCltNameList* names) {
    TTxnFolderReadHot read;
    read.Filter = filter;
    read.Sort = true;
    read.Run(session, /*noDispatch=*/true);
    AddFolderList(tree, read.Folders, /*hotList=*/true, names);
}

void TCltTreeUtils::LoadNameFolders(TQoSession* session, TJubTreeView& tree, TAppNameClass nameClass,
                                    const TTxnFilterFolder* filter, TCltNameList* names) {
    TTxnFolderReadName read;
    read.NameClass = nameClass;
    read.Filter = filter;
    read.Sort = true;
    read.Run(session, /*noDispatch=*/true);
    AddFolderList(tree, read.Folders, /*hotList=*/false, names);
}

void TCltTreeUtils::SetNodeImages(TJubTreeView& tree, TJubTreeViewNode& node, bool hotList, TCltNameList* names) {
    TTxnDataFolder* folder = NodeFolder(&node);
    if (!folder) return;
    if (folder->FolderType == ftAttach && names && tree.Images()) {
        std::string extension = Rtl::LowerCase(folder->AttachName);
        auto found = names->find(extension);
        int index = 0;
        if (found != names->end()) {
            index = found->second;
        } else {
            // The file name is made up to carry the extension: an AttachName of "PDF" gives the
            // key "pdf" and the name "junk.pdf".
            QPixmap bitmap(16, 16);
            GetSmallFileIcon("junk." + extension, bitmap, tree.palette().color(QPalette::Base));
            // The remembered index belongs to this image list, so trees sharing a name list must
            // share their images too.
            index = tree.Images()->Add(QIcon(bitmap));
            (*names)[extension] = index;
        }
        node.SetImageIndex(index);
        node.SetSelectedIndex(index);
        return;
    }
    // Attach folders also land here when there is no name list or the tree has no images.
    CltFolderKinds::TNodeImages images = CltFolderKinds::NodeImages(*folder, hotList);
    node.SetImageIndex(images.Image);
    node.SetSelectedIndex(images.Selected);
}

int TCltTreeUtils::LoadStoreFolders(TJubTreeView& tree, TMdoDriver& driver, const std::string& excludedKinds,
                                    bool showRoot) {
    int count = 0;
    TMdoFolder* root = driver.Folders ? driver.Folders->Root.get() : nullptr;
    if (!root) return 0;
    TJubTreeViewNode* parent = nullptr;
    if (showRoot) {
        // The root remains owned by driver.Folders, so its node gets a text and a state but no
        // folder data.
        parent = tree.Items().AddChild(nullptr, root->Name);
        parent->SetStateIndex(1);
        ++count;
    }
    AddStoreFolders(tree, driver, parent, *root, excludedKinds, count);
    // Runs once, after every node has its state index.
    tree.UpdateCheckedStates();
    return count;
}
