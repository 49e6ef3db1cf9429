/*
 * Builds small trees by hand and checks the links between nodes, walking in both directions,
 * inserting, removing and sorting. Each node carries a caller's pointer, here the text used as its
 * name, and a walk visits a node before its children. Children are made by the parent's own
 * factory and belong to the parent, so removing a node frees everything below it. The caller owns
 * the root, here always a local variable.
 */
#include "JubTreeNode.h"

#include "JubExceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Works only for trees whose data pointers are null-terminated texts; the counted nodes below
// carry null data and must not be passed in.
std::string Name(const TJubTreeNode* node) { return node ? static_cast<const char*>(node->Data()) : "nil"; }

// Starts at the given node, not at the root, and follows GetNext until it answers null.
std::vector<std::string> PreOrder(const TJubTreeNode* from) {
    std::vector<std::string> names;
    for (const TJubTreeNode* n = from; n; n = n->GetNext()) names.push_back(Name(n));
    return names;
}

std::vector<std::string> Backwards(const TJubTreeNode* from) {
    std::vector<std::string> names;
    for (const TJubTreeNode* n = from; n; n = n->GetPrev()) names.push_back(Name(n));
    return names;
}

// A node class that counts its instances, to see subtrees freed.
int LiveNodes = 0;
class TCountedNode : public TJubTreeNode {
public:
    // Handing over the factory for this class makes AddChild create counted nodes even when it is
    // called through a base pointer.
    explicit TCountedNode(void* data) : TJubTreeNode(data, &NewTreeNode<TCountedNode>) { ++LiveNodes; }
    ~TCountedNode() override { --LiveNodes; }
};

TEST(JubTreeNodeTest, NavigatesInPreOrder) {
    // Arrays are used because node data is a non-const pointer, to which a string literal does not
    // convert.
    char root[] = "root", a[] = "a", b[] = "b", c[] = "c", d[] = "d", e[] = "e";
    TJubTreeNode tree(root);
    TJubTreeNode* na = tree.AddChild(a);
    TJubTreeNode* nb = tree.AddChild(b);
    TJubTreeNode* nc = na->AddChild(c);
    EXPECT_EQ(PreOrder(&tree), (std::vector<std::string>{"root", "a", "c", "b"}));
    // The predecessor of b is the deepest last node below its previous sibling a, not a itself.
    EXPECT_EQ(Name(nb->GetPrev()), "c");
    EXPECT_EQ(Name(na->GetPrev()), "root");
    EXPECT_EQ(tree.GetPrev(), nullptr);
    EXPECT_EQ(Name(tree.LastNode()), "b");
    EXPECT_EQ(nb->GetNext(), nullptr);

    // Deeper: the successor of a last child climbs to the next sibling of an ancestor.
    TJubTreeNode* nd = nc->AddChild(d);
    nb->AddChild(e);
    EXPECT_EQ(PreOrder(&tree), (std::vector<std::string>{"root", "a", "c", "d", "b", "e"}));
    EXPECT_EQ(Backwards(tree.LastNode()), (std::vector<std::string>{"e", "b", "d", "c", "a", "root"}));
    // LastNode answers for the whole tree: d is a leaf in another branch, yet the result is e.
    EXPECT_EQ(Name(nd->LastNode()), "e");

    EXPECT_EQ(nc->Root(), &tree);
    EXPECT_EQ(nc->Parent(), na);
    EXPECT_EQ(tree.Root(), &tree);
    EXPECT_EQ(tree.Parent(), nullptr);
    EXPECT_EQ(tree.NextSibling(), nullptr);
    EXPECT_EQ(tree.PrevSibling(), nullptr);
    EXPECT_EQ(na->NextSibling(), nb);
    EXPECT_EQ(nb->PrevSibling(), na);
    EXPECT_EQ(tree.FirstChild(), na);
    EXPECT_EQ(tree.LastChild(), nb);
    EXPECT_TRUE(na->HasChildren());
    EXPECT_FALSE(nd->HasChildren());
}

TEST(JubTreeNodeTest, InsertChildOnlyAfterItsOwnChild) {
    char root[] = "root", a[] = "a", b[] = "b", x[] = "x", y[] = "y";
    TJubTreeNode tree(root);
    TJubTreeNode* na = tree.AddChild(a);
    tree.AddChild(b);
    TJubTreeNode* nx = tree.InsertChild(x, na);
    EXPECT_EQ(PreOrder(&tree), (std::vector<std::string>{"root", "a", "x", "b"}));
    EXPECT_EQ(nx->Parent(), &tree);

    try {
        na->InsertChild(y, nx);  // nx is a sibling, not a child of na
        FAIL();
    } catch (const EJubException& e) {
        EXPECT_EQ(e.Message(), "TJubTreeNode error: The specified node is not a child node.");
    }
    // Neither the parent itself nor null is accepted as the position, so this call cannot be used
    // to insert at the front.
    EXPECT_THROW(tree.InsertChild(y, &tree), EJubException);
    EXPECT_THROW(tree.InsertChild(y, nullptr), EJubException);
    // The refused calls must add nothing: the root still has a, x and b.
    EXPECT_FALSE(na->HasChildren());
    EXPECT_EQ(tree.Children().Count(), 3);
}

TEST(JubTreeNodeTest, ChildrenAreOfTheChildClassAndRemoveFreesTheSubtree) {
    // The counter is global, so it starts from zero here whatever ran before.
    LiveNodes = 0;
    {
        TCountedNode tree(nullptr);
        TJubTreeNode* a = tree.AddChild(nullptr);
        a->AddChild(nullptr)->AddChild(nullptr);
        TJubTreeNode* b = tree.AddChild(nullptr);
        EXPECT_NE(dynamic_cast<TCountedNode*>(a->FirstChild()), nullptr);
        // The root, a, its child and grandchild, and b. Removing a frees three of them and leaves
        // two.
        EXPECT_EQ(LiveNodes, 5);
        a->Remove();
        EXPECT_EQ(LiveNodes, 2);
        EXPECT_EQ(tree.FirstChild(), b);
        // The root is a local variable with no parent to detach it from, so Remove must leave it
        // and its children alone.
        tree.Remove();  // a root stays
        EXPECT_EQ(LiveNodes, 2);
    }
    EXPECT_EQ(LiveNodes, 0);
}

TEST(JubTreeNodeTest, ChildrenSortByTheCompareFunction) {
    char root[] = "root", c[] = "c", a[] = "a", b[] = "b";
    TJubTreeNode tree(root);
    tree.AddChild(c);
    tree.AddChild(a);
    tree.AddChild(b);
    // The function receives the data pointers, not the nodes, and orders them by a negative, zero
    // or positive result.
    tree.SetCompare([](const void* x, const void* y) {
        return std::string(static_cast<const char*>(x)).compare(static_cast<const char*>(y));
    });
    tree.Children().Sort();
    // Walking after the sort shows that the sibling links follow the new order, not just the child
    // list.
    EXPECT_EQ(PreOrder(&tree), (std::vector<std::string>{"root", "a", "b", "c"}));
    EXPECT_EQ(Name(tree.LastChild()), "c");
    EXPECT_EQ(Name(tree.LastChild()->GetPrev()), "b");
}

}  // namespace
