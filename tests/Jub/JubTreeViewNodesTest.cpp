/*
 * Exercises a tree model with check marks, without a visible control: how flags combine into a
 * displayed state, how paths and indexes are derived, how mouse presses toggle nodes, and who
 * holds node data. A node has its own checked flag, and a node with children shows a state
 * computed from the nodes below it. The fixture's small tree is rebuilt for every test. The last
 * test uses a variant whose selection follows the checking.
 */
#include "JubTreeViewNodes.h"

#include <gtest/gtest.h>

namespace {

class TreeNodesTest : public testing::Test {
protected:
    void SetUp() override {
        Nodes.SetShowCheckBoxes(true);
        Nodes.SetShowCheckedState(true);
        Root = Nodes.Add("Root");
        Leaf1 = Nodes.AddChild(Root, "One");
        Leaf2 = Nodes.AddChild(Root, "Two");
        Inner = Nodes.AddChild(Root, "Inner");
        Deep = Nodes.AddChild(Inner, "Deep");
    }
    TJubTreeViewNodes Nodes;
    // Plain pointers into Nodes; one must not be used after its node has been deleted.
    TJubTreeViewNode *Root, *Leaf1, *Leaf2, *Inner, *Deep;
};

}  // namespace

TEST_F(TreeNodesTest, RootStateAggregatesEveryChildButNotTheRoot) {
    Nodes.SetAllChecked(false);
    EXPECT_EQ(Root->StateIndex(), csUnchecked);
    // SetChecked changes this one flag only. A leaf shows it through its image index, while its
    // state index stays unchecked.
    Leaf1->SetChecked(true);
    EXPECT_EQ(Root->StateIndex(), csMixed);
    EXPECT_EQ(Leaf1->ImageIndex(), 1);
    EXPECT_EQ(Leaf1->SelectedIndex(), 1);
    EXPECT_EQ(Leaf2->ImageIndex(), 0);
    Leaf2->SetChecked(true);
    Deep->SetChecked(true);
    // Inner's own flag is still off.
    EXPECT_EQ(Root->StateIndex(), csMixed);
    EXPECT_EQ(Inner->StateIndex(), csChecked);
    Inner->SetChecked(true);
    EXPECT_EQ(Root->StateIndex(), csChecked);
    // Root shows checked through its descendants alone; its own flag was never set.
    EXPECT_FALSE(Root->Checked());
    EXPECT_EQ(Leaf1->StateIndex(), csUnchecked);
}

TEST_F(TreeNodesTest, SetNodeCheckedChecksTheSubtree) {
    Nodes.SetNodeChecked(Root, true);
    for (TJubTreeViewNode* node : Nodes.AllNodes()) EXPECT_TRUE(node->Checked()) << node->Text();
    EXPECT_EQ(Root->StateIndex(), csChecked);
    // Clears Inner and Deep, while both leaves stay checked, which makes the root mixed.
    Nodes.SetNodeChecked(Inner, false);
    EXPECT_FALSE(Deep->Checked());
    EXPECT_EQ(Root->StateIndex(), csMixed);
    // A root without children shows unchecked whatever its flag.
    TJubTreeViewNode* lone = Nodes.Add("Lone");
    lone->SetChecked(true);
    EXPECT_EQ(lone->StateIndex(), csUnchecked);
}

TEST_F(TreeNodesTest, PathsAndRoots) {
    EXPECT_EQ(Deep->GetPath(), "Root\\Inner\\Deep");
    // Paths are built on request, so a new delimiter applies at once to existing nodes.
    Nodes.PathDelimiter = '/';
    EXPECT_EQ(Deep->GetPath(), "Root/Inner/Deep");
    EXPECT_EQ(Deep->Root(), Root);
    EXPECT_EQ(Root->Root(), Root);
    // Levels and indexes count from zero: a root has level 0, and Inner is the third child.
    EXPECT_EQ(Deep->Level(), 2);
    EXPECT_EQ(Inner->Index(), 2);
}

TEST_F(TreeNodesTest, IndexFollowsInsertionsAndDeletionsBeforeTheNode) {
    EXPECT_EQ(Leaf2->Index(), 1);
    TJubTreeViewNode* first = Nodes.InsertChild(Root, 0, "First");
    EXPECT_EQ(first->Index(), 0);
    // The order is now First, One, Two, Inner. Deleting One and then First moves Two from 2 to 1
    // and then to 0.
    EXPECT_EQ(Leaf2->Index(), 2);
    EXPECT_EQ(Inner->Index(), 3);
    Nodes.Delete(Leaf1);
    EXPECT_EQ(Inner->Index(), 2);
    EXPECT_EQ(Leaf2->Index(), 1);
    Nodes.Delete(first);
    EXPECT_EQ(Leaf2->Index(), 0);
    EXPECT_EQ(Inner->Index(), 1);
    // Roots are numbered among themselves, not among all nodes.
    EXPECT_EQ(Nodes.Add("Second root")->Index(), 1);
}

TEST_F(TreeNodesTest, PressesOnTheIconToggleUnlessANodeWasJustExpanded) {
    EXPECT_FALSE(Nodes.LeftPress(Leaf1, false));  // the label
    EXPECT_FALSE(Leaf1->Checked());
    EXPECT_TRUE(Nodes.LeftPress(Leaf1, true));
    EXPECT_TRUE(Leaf1->Checked());
    // Expanding sets a flag that swallows the next press. That press clears it, so the one after
    // toggles again.
    Inner->Expand();
    EXPECT_FALSE(Nodes.LeftPress(Leaf1, true));
    EXPECT_TRUE(Leaf1->Checked());
    EXPECT_TRUE(Nodes.LeftPress(Leaf1, true));
    EXPECT_FALSE(Leaf1->Checked());
    Nodes.ExpandTopLevel();
    EXPECT_TRUE(Root->Expanded());
    // Expanding the top level must not leave the flag set, or the user's first press would be
    // lost.
    EXPECT_FALSE(Nodes.ExpandFlag());
    Nodes.SetShowCheckBoxes(false);
    EXPECT_FALSE(Nodes.LeftPress(Leaf1, true));
}

TEST_F(TreeNodesTest, CopiedNodesShareDataWithoutFreeingIt) {
    auto data = std::make_shared<int>(42);
    Leaf2->SetData(data);
    Leaf2->SetChecked(true);
    {
        TJubTreeViewNodes copy;
        copy.SetShowCheckedState(true);
        copy.CopyNodes(Nodes);
        // Count covers the top-level nodes only; the copied tree has five nodes in all.
        ASSERT_EQ(copy.Count(), 1);
        TJubTreeViewNode* copied = copy.Item(0)->Item(1);
        EXPECT_EQ(copied->GetPath(), "Root\\Two");
        EXPECT_TRUE(copied->Checked());
        EXPECT_EQ(*copied->DataAs<int>(), 42);
        EXPECT_EQ(copy.Item(0)->StateIndex(), csMixed);
        // Drops only the copy's references. The original nodes still hold the number afterwards.
        copy.FreeNodeData();
        EXPECT_EQ(copied->Data(), nullptr);
    }
    ASSERT_NE(Leaf2->DataAs<int>(), nullptr);
    EXPECT_EQ(*Leaf2->DataAs<int>(), 42);
    Nodes.FreeNodeData();
    // Only the local pointer is left, so neither tree kept a hidden reference.
    EXPECT_EQ(data.use_count(), 1);
}

TEST_F(TreeNodesTest, ArchiveTreeSelectsWhatIsChecked) {
    TJubArchiveTreeNodes archive;
    TJubTreeViewNode* a = archive.Add("A");
    TJubTreeViewNode* b = archive.AddChild(a, "B");
    b->SetChecked(true);
    EXPECT_EQ(archive.Selected(), b);
    // The whole subtree gets checked, but the selection ends on the node that was passed in, not
    // on its child.
    archive.SetNodeChecked(a, true);
    EXPECT_EQ(archive.Selected(), a);
    // Deleting the selected node's ancestor clears the selection.
    archive.Delete(a);
    EXPECT_EQ(archive.Selected(), nullptr);
    EXPECT_EQ(archive.Count(), 0);
}
