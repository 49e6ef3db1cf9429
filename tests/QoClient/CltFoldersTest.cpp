#include "CltFolders.h"

#include "../DaZovedu/TxnTestSupport.h"
#include "CltMessageForms.h"
#include "JubMessageDialog.h"
#include "QoExceptions.h"

#include <QRadioButton>

namespace {

int Answer = mrYes;
int Asked = 0;
int AnswerForm(TMessageForm& form) {
    ++Asked;
    if (auto* hide = dynamic_cast<TFormMsgHideRecycleName*>(&form)) {
        if (Answer == TFormMsgHideRecycleName::mrMove) hide->RadioMove->setChecked(true);
        return Answer == mrCancel ? mrCancel : (hide->RadioHide->isChecked() ? TFormMsgHideRecycleName::mrHide
                                                                             : TFormMsgHideRecycleName::mrMove);
    }
    // The notes are answered OK except where the test refuses.
    return Answer < 0 ? mrOk : Answer;
}

class CltFoldersTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TTxnFixture::SetUp();
        Previous = ExecuteMessageForm;
        ExecuteMessageForm = AnswerForm;
        Asked = 0;
    }
    void TearDown() override {
        ExecuteMessageForm = Previous;
        TTxnFixture::TearDown();
    }
    int (*Previous)(TMessageForm&) = nullptr;
};

TEST_F(CltFoldersTest, PermanentDeleteOfATreeAsksUnlessToldNotToAndAbortsOnNo) {
    uint32_t store = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
    uint32_t top = AddFolder(store, u"Top", ftSyncUser);
    uint32_t child = AddFolder(top, u"Child", ftSyncUser);
    File(child, PutMessage(u"one", 45000));

    Answer = mrNo;
    EXPECT_THROW(TCltFolders::DeleteFolder(Session.get(), FolderEid(top), 1, 0, true, true), Rtl::EAbort);
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(Exists(top) && Exists(child)) << "a refusal changes nothing";

    EXPECT_THROW(TCltFolders::DeleteFolder(Session.get(), FolderEid(top), 1, 2, false, true),
                 EQoErrorFolderHasContents);
    EXPECT_THROW(TCltFolders::DeleteFolder(Session.get(), FolderEid(top), 1, 2, true, false),
                 EQoErrorFolderHasSubfolders);

    TCltFolders::DeleteFolder(Session.get(), FolderEid(top), 1, 2, true, true);
    EXPECT_EQ(Asked, 1) << "confirm mode 2 asks nothing";
    EXPECT_FALSE(Exists(top));
    EXPECT_FALSE(Exists(child));
    EXPECT_TRUE(Exists(store));
}

TEST_F(CltFoldersTest, NameFolderIsHiddenAsAnsweredAndCancelChangesNothing) {
    uint32_t hidden = 0, recycled = 0;
    PutName(u"Ann", u"Hide", "ann@example.com", &hidden);
    PutName(u"Bob", u"Recycle", "bob@example.com", &recycled);

    Answer = mrCancel;
    EXPECT_THROW(TCltFolders::DeleteFolder(Session.get(), FolderEid(hidden), 0, 0, true, true), Rtl::EAbort);
    EXPECT_EQ(Folder(hidden).NameState, Folder(recycled).NameState);

    Answer = TFormMsgHideRecycleName::mrHide;
    TCltFolders::DeleteFolder(Session.get(), FolderEid(hidden), 0, 0, true, true);
    EXPECT_EQ(Folder(hidden).NameState, 4);

}

TEST_F(CltFoldersTest, FixedFoldersCannotBeMovedAndOnlyDeletedItemsCanBeEmptied) {
    uint32_t store = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
    uint32_t a = AddFolder(store, u"A", ftSyncUser);
    uint32_t b = AddFolder(store, u"B", ftSyncUser);
    EXPECT_THROW(TCltFolders::MoveFolder(Session.get(), FolderEid(store), FolderEid(a)), EQoError);
    TCltFolders::MoveFolder(Session.get(), FolderEid(a), FolderEid(b));
    EXPECT_EQ(Folder(a).ParentId, b);
    EXPECT_THROW(TCltFolders::EmptyFolder(Session.get(), FolderEid(b)), EQoError);
}

}  // namespace
