// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include "DlgFolderTarget.h"
#include "CltTreeUtils.h"
#include "JubTreeView.h"

#include <QApplication>

namespace {

// Checks the dialog that picks a target folder, without showing it: the tests load its tree from a
// source tree, select a node and call the button handlers directly. SetUp creates the folders in
// the catalog, loads them into Source and gives the dialog its session, and LoadTree must then run
// before a node can be looked up.
class DlgFolderTargetTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        Projects = AddFolder(ftMyFoldersRoot, u"Projects", ftLocalUser);
        Archive = AddFolder(ftMyFoldersRoot, u"Archive", ftLocalUser);
        Child = AddFolder(Projects, u"Child", ftLocalUser);
        TCltTreeUtils::LoadTree(Session.get(), Source, FolderEid(ftMyFoldersRoot), false, nullptr, nullptr);
        // The view's texts carry counts; the dialog shows bare names.
        for (TJubTreeViewNode* node : Source.Items().AllNodes()) node->SetText(node->Text() + "  (9)");
        Dialog.Session = Session.get();
        Dialog.Setup("Move Folder", "Move 'Projects' to:");
    }
    TJubTreeViewNode* Node(const std::string& text) {
        // Searches the dialog's tree, not Source, and answers null if no node has exactly this
        // text.
        for (TJubTreeViewNode* node : Dialog.Tree->Items().AllNodes())
            if (node->Text() == text) return node;
        return nullptr;
    }

    TJubTreeView Source;
    TFormFolderTarget Dialog;
    uint32_t Projects = 0, Archive = 0, Child = 0;
};

TEST_F(DlgFolderTargetTest, ShowsBareNamesLeavesOutTheSourceAndOKWithoutAFolderGivesNoTarget) {
    Dialog.LoadTree(Source, FolderEid(Projects));
    EXPECT_EQ(Node("Projects"), nullptr) << "the folder left out goes with its subtree";
    EXPECT_EQ(Node("Child"), nullptr);
    ASSERT_NE(Node("Archive"), nullptr);

    Dialog.Tree->SetSelected(nullptr);
    Dialog.OKClick();
    // OK with nothing selected leaves the result at Rejected.
    EXPECT_EQ(Dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Dialog.ChosenFolder(), nullptr);

    Dialog.Tree->SetSelected(Node("Archive"));
    Dialog.OKClick();
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    ASSERT_NE(Dialog.ChosenFolder(), nullptr);
    EXPECT_EQ(Dialog.ChosenFolder()->FolderEid.Key1, int32_t(Archive));
    // The path starts below the root folder, whose name does not appear in it.
    EXPECT_EQ(Dialog.ChosenPath(), "Archive");
    EXPECT_FALSE(Dialog.CreatedNew());
}

TEST_F(DlgFolderTargetTest, CreateNewMakesTheFolderUnderTheNodeSelectedHereAndChoosesIt) {
    Dialog.LoadTree(Source, TrQoEid{});
    ASSERT_NE(Node("Child"), nullptr) << "an all-zero id leaves out nothing";
    Dialog.Tree->SetSelected(Node("Child"));
    Dialog.CreateNewClick();
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(Dialog.CreatedNew());
    ASSERT_NE(Dialog.ChosenFolder(), nullptr);
    // Key1 carries the folder's id, which finds the new record in the catalog.
    const uint32_t created = static_cast<uint32_t>(Dialog.ChosenFolder()->FolderEid.Key1);
    EXPECT_NE(created, Child);
    EXPECT_EQ(Folder(created).ParentId, Child);
    EXPECT_EQ(Dialog.ChosenFolder()->DisplayName, u"New Folder");
    // The path runs through the parents down to the new folder, so the node was added to the
    // dialog's tree as well.
    EXPECT_EQ(Dialog.ChosenPath(), "Projects\\Child\\New Folder");

    // Without a selected folder nothing is made.
    Dialog.Tree->SetSelected(nullptr);
    EXPECT_THROW(Dialog.CreateNewClick(), EQoError);
}

}  // namespace
