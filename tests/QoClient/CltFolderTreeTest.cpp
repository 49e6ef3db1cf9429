/*
 * Loads folder trees from a catalog built by the fixture and checks them at two levels: the plain
 * folder nodes, with their order, search and subtree limits, and the view tree that the utilities
 * fill with texts and images. Each test adds its folders through the session first, then loads,
 * since the trees are compared with what the catalog held at that moment.
 */
#include "CltFolderTree.h"

#include "../DaZovedu/TxnTestSupport.h"
#include "CltTreeUtils.h"
#include "JubTreeView.h"

namespace {

class CltFolderTreeTest : public TxnTest::TTxnFixture {};

TEST_F(CltFolderTreeTest, LoadsASubtreeWithChildrenInNameOrder) {
    uint32_t store = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
    uint32_t inbox = AddFolder(store, u"Inbox", ftSyncInbox);
    // Added out of order, so the sorted result cannot come from insertion order.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma"}) AddFolder(inbox, name, ftSyncUser);
    TCltFolderTreeNode root(nullptr);
    // The count includes the loaded folder itself: store, inbox and three children. The root node
    // stands for the store, so its first child is the inbox.
    EXPECT_EQ(root.Load(Session.get(), FolderEid(store), true, nullptr), 5);
    auto* inboxNode = static_cast<TCltFolderTreeNode*>(root.FirstChild());
    ASSERT_NE(inboxNode, nullptr);
    std::vector<std::u16string> names;
    for (TJubTreeNode* child = inboxNode->FirstChild(); child; child = child->NextSibling())
        names.push_back(static_cast<TCltFolderTreeNode*>(child)->Folder()->DisplayName);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));

    auto* gamma = static_cast<TCltFolderTreeNode*>(inboxNode->LastChild());
    EXPECT_EQ(root.FindNode(gamma->Folder()->FolderEid), gamma);
    EXPECT_EQ(root.FindNode(FolderEid(9999)), nullptr);
    EXPECT_TRUE(root.AnyInSubtree([](const TTxnDataFolder& f) { return f.DisplayName == u"beta"; }));
    EXPECT_FALSE(gamma->AnyInSubtree([](const TTxnDataFolder& f) { return f.DisplayName == u"beta"; }))
        << "a subtree ends at its last descendant";
    // In a walk of the whole tree gamma comes right after beta, so a search that ran past its own
    // subtree would find it.
    auto* beta = static_cast<TCltFolderTreeNode*>(inboxNode->FirstChild()->NextSibling());
    EXPECT_FALSE(beta->AnyInSubtree([](const TTxnDataFolder& f) { return f.DisplayName == u"gamma"; }));
}

TEST_F(CltFolderTreeTest, TreeUtilitiesFillAViewTreeWithImagesAndSkipAHiddenRoot) {
    uint32_t store = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
    AddFolder(store, u"Inbox", ftSyncInbox);
    TJubTreeView shown, hidden;
    TrQoEid root;
    MakeFolderEid(ftMyFoldersRoot, Catalog, root);
    // With the root shown there is one top node and three in all: My Folders, Personal Folders and
    // Inbox.
    TCltTreeUtils::LoadTree(Session.get(), shown, root, /*rootShown=*/true, nullptr, nullptr);
    ASSERT_EQ(shown.Items().Count(), 1);
    EXPECT_EQ(shown.Items().Item(0)->Text(), "My Folders");
    EXPECT_EQ(shown.Items().AllNodes().size(), 3u);
    // The same load without the root moves its child to the top level, so Personal Folders takes
    // its place.
    TCltTreeUtils::LoadTree(Session.get(), hidden, root, /*rootShown=*/false, nullptr, nullptr);
    ASSERT_EQ(hidden.Items().Count(), 1);
    TJubTreeViewNode* top = hidden.Items().Item(0);
    EXPECT_EQ(top->Text(), "Personal Folders");
    EXPECT_EQ(TCltTreeUtils::NodeFolder(top)->FolderType, ftSyncRoot);
    EXPECT_EQ(top->ImageIndex(), 4);
    EXPECT_EQ(top->SelectedIndex(), 5);
}

}  // namespace
