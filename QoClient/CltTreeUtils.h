#pragma once
// Filling a tree control with catalog folders (a tree under a root, the hot folders, the name
// folders of a class) and with the folders of a mail store, and the images of a folder node.

#include "AppFolderTypes.h"
#include "JubTreeView.h"
#include "TxnData.h"

#include <map>
#include <memory>
#include <string>

class TMdoDriver;
class TQoSession;
class TTxnFilterFolder;

// File extension (lower case) -> index of its icon in the tree's image list; shared by the views.
using TCltNameList = std::map<std::string, int>;

class TCltTreeUtils {
public:
    // The folder a node of a folder view holds; null for a node without one.
    static TTxnDataFolder* NodeFolder(const TJubTreeViewNode* node);
    // A node holding its folder, under parent (null: a top node) before the node at index (-1: last).
    static TJubTreeViewNode* AddFolderNode(TJubTreeView& tree, TJubTreeViewNode* parent,
                                           std::unique_ptr<TTxnDataFolder> folder, int index = -1);

    // The root folder (shown as the one top node, or its children as the top nodes) and every
    // folder below it; read without delivering events.
    static void LoadTree(TQoSession* session, TJubTreeView& tree, const TrQoEid& rootEid, bool rootShown,
                         const TTxnFilterFolder* filter, TCltNameList* names);
    static void LoadHotFolders(TQoSession* session, TJubTreeView& tree, const TTxnFilterFolder* filter,
                               TCltNameList* names);
    static void LoadNameFolders(TQoSession* session, TJubTreeView& tree, TAppNameClass nameClass,
                                const TTxnFilterFolder* filter, TCltNameList* names);

    // Images by folder kind; an Attach Folder shows the icon of its file extension when a name
    // list is given (made once per extension and kept in the tree's image list).
    static void SetNodeImages(TJubTreeView& tree, TJubTreeViewNode& node, bool hotList, TCltNameList* names);

    // The store's folders as a check-box tree (each node holds its driver folder, state image 1),
    // skipping folders whose kind letter is in excludedKinds; answers the number of nodes.
    static int LoadStoreFolders(TJubTreeView& tree, TMdoDriver& driver, const std::string& excludedKinds,
                                bool showRoot);

private:
    static void LoadChildren(TQoSession* session, TJubTreeView& tree, TJubTreeViewNode* parent,
                             const TrQoEid& parentEid, const TTxnFilterFolder* filter, TCltNameList* names);
};
