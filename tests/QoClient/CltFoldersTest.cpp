/*
 * Runs the folder commands of TCltFolders and the confirmations of TCltCommon against a real
 * catalog, without showing a dialog. The fixture points the global ExecuteMessageForm at
 * AnswerForm, which counts the question in Asked and replies from Answer, so a test sets Answer
 * first, calls the command, and then reads the catalog back. A refusal is expected to surface as
 * Rtl::EAbort with the catalog unchanged. The last two tests also point Configuration at the
 * fixture's Program, since they switch the confirmation settings on and off.
 */
#include "CltFolders.h"

#include "../DaZovedu/TxnTestSupport.h"
#include "AppMessage.h"
#include "AppSource.h"
#include "CltCommon.h"
#include "CltMessageForms.h"
#include "JubMessageDialog.h"
#include "QoExceptions.h"
#include "QoGlobal.h"

#include <QCheckBox>
#include <QRadioButton>

#include <functional>

namespace {

// The reply AnswerForm gives to the next questions. SetUp does not reset it, so a test that can be
// asked something assigns it first. A negative value means OK.
int Answer = mrYes;
int Asked = 0;
int AnswerForm(TMessageForm& form) {
    ++Asked;
    // The hide-or-recycle form is answered through its radio buttons. For mrMove the Move button
    // is checked, which clears Hide. For mrHide nothing is touched, so that answer relies on the
    // form opening with Hide already checked.
    if (auto* hide = dynamic_cast<TFormMsgHideRecycleName*>(&form)) {
        if (Answer == TFormMsgHideRecycleName::mrMove) hide->RadioMove->setChecked(true);
        return Answer == mrCancel
                   ? mrCancel
                   : (hide->RadioHide->isChecked() ? TFormMsgHideRecycleName::mrHide : TFormMsgHideRecycleName::mrMove);
    }
    // The notes are answered OK except where the test refuses.
    return Answer < 0 ? mrOk : Answer;
}

class CltFoldersTest : public TxnTest::TTxnFixture {
protected:
    // The catalog is set up before the hook is replaced, and the old hook is kept in Previous so
    // that TearDown can put it back for tests in other fixtures.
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

    // A store whose catalog source has the given Deleted Items folder (0: none); gives the source.
    uint32_t AddSource(uint32_t deletedItems) {
        // The identity is built from the folder number, so sources with different Deleted Items
        // folders are different stores: AddSource(0) gives "store-0". InsertSource fills in
        // SourceNumber, which is why it is returned only after the transaction.
        TDbDataSource source;
        Server([&](TDbTables& tables) {
            source.StoreIdentity = "store-" + std::to_string(deletedItems);
            source.RecycleFolderId = deletedItems;
            TAppSource::InsertSource(tables, source, false);
        });
        return source.SourceNumber;
    }
    TDbDataSummary PutMessageOf(uint32_t source, const std::u16string& subject) {
        // The callback ties the message to its source. Recycling depends on this link, because the
        // source is what names the Deleted Items folder.
        return PutMessage(subject, 45000, 0, [&](TDbDataSummary& s, TDbDataDetail&) { s.SourceNumber = source; });
    }
    // Reads the message afresh from the catalog, so a test sees what was stored and not its
    // earlier copy. MissingRaises makes a message that is gone an error instead of an empty
    // summary.
    TDbDataSummary Summary(uint32_t messageId) {
        TDbDataSummary summary;
        summary.MessageId = messageId;
        Server([&](TDbTables& tables) { TAppMessage::ReadSummary(tables, summary, MissingRaises, BtrLockNone); });
        return summary;
    }
    void Delete(uint32_t folderId, TCltDeleteMode mode, TCltDeleteConfirm confirm, bool contentsAllowed = true,
                bool subfoldersAllowed = true) {
        TCltFolders::DeleteFolder(Session.get(), FolderEid(folderId), mode, confirm, contentsAllowed,
                                  subfoldersAllowed);
    }
};

TEST_F(CltFoldersTest, PermanentDeleteOfATreeAsksUnlessToldNotToAndAbortsOnNo) {
    uint32_t store = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
    uint32_t top = AddFolder(store, u"Top", ftSyncUser);
    uint32_t child = AddFolder(top, u"Child", ftSyncUser);
    // The only message lies in Child and none in Top itself, so the contents check further down
    // has to notice what is below the folder being deleted.
    File(child, PutMessage(u"one", 45000));

    Answer = mrNo;
    EXPECT_THROW(Delete(top, TCltDeleteMode::WithMessages, TCltDeleteConfirm::Ask), Rtl::EAbort);
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(Exists(top) && Exists(child)) << "a refusal changes nothing";

    // With Silent there is no one to ask, so each flag that is off turns into its own exception:
    // first contents are disallowed, then subfolders.
    EXPECT_THROW(Delete(top, TCltDeleteMode::WithMessages, TCltDeleteConfirm::Silent, false, true),
                 EQoErrorFolderHasContents);
    EXPECT_THROW(Delete(top, TCltDeleteMode::WithMessages, TCltDeleteConfirm::Silent, true, false),
                 EQoErrorFolderHasSubfolders);

    Delete(top, TCltDeleteMode::WithMessages, TCltDeleteConfirm::Silent);
    // Still 1 from the refused delete: neither the two rejected silent calls nor the successful
    // one opened a form.
    EXPECT_EQ(Asked, 1) << "a silent delete asks nothing";
    EXPECT_FALSE(Exists(top));
    EXPECT_FALSE(Exists(child));
    EXPECT_TRUE(Exists(store));
}

TEST_F(CltFoldersTest, NameFolderIsHiddenAsAnsweredAndCancelChangesNothing) {
    uint32_t hidden = 0, recycled = 0;
    PutName(u"Ann", u"Hide", "ann@example.com", &hidden);
    PutName(u"Bob", u"Recycle", "bob@example.com", &recycled);

    Answer = mrCancel;
    EXPECT_THROW(Delete(hidden, TCltDeleteMode::ByKind, TCltDeleteConfirm::Ask), Rtl::EAbort);
    // Bob's folder was created the same way and has not been touched, so it serves as the
    // reference for an unchanged NameState.
    EXPECT_EQ(Folder(hidden).NameState, Folder(recycled).NameState);

    Answer = TFormMsgHideRecycleName::mrHide;
    Delete(hidden, TCltDeleteMode::ByKind, TCltDeleteConfirm::Ask);
    EXPECT_EQ(Folder(hidden).NameState, nsHidden);

    uint32_t deletedItems = AddFolder(ftMyFoldersRoot, u"Deleted Items", ftSyncRecycleRoot);
    // The mail needs a source with a Deleted Items folder before it is filed under Bob, since that
    // folder is where the recycle answer must send it.
    TDbDataSummary mail = PutMessageOf(AddSource(deletedItems), u"from Bob");
    File(recycled, mail);
    Answer = TFormMsgHideRecycleName::mrMove;
    Delete(recycled, TCltDeleteMode::ByKind, TCltDeleteConfirm::Ask);
    EXPECT_FALSE(Exists(recycled));
    EXPECT_EQ(Summary(mail.MessageId).Recycled, 1);
    EXPECT_EQ(Summary(mail.MessageId).HomeFolderId, deletedItems);
}

TEST_F(CltFoldersTest, RecyclingATreeMovesItsMessagesToTheirStoresDeletedItemsAndClearsWhatItLeftEmpty) {
    uint32_t deletedItems = AddFolder(ftMyFoldersRoot, u"Deleted Items", ftSyncRecycleRoot);
    uint32_t source = AddSource(deletedItems);
    uint32_t top = AddFolder(ftMyFoldersRoot, u"Top", ftLocalUser);
    uint32_t child = AddFolder(top, u"Child", ftLocalUser);
    uint32_t empty = AddFolder(top, u"Empty", ftLocalUser);
    TDbDataSummary mail = PutMessageOf(source, u"one");
    // One message sits in the subfolder and one in the top folder, while Empty has none, so the
    // walk has to cover both levels and also remove a folder that never held anything.
    File(child, mail);
    File(top, PutMessageOf(source, u"two"));

    Answer = mrCancel;
    EXPECT_THROW(Delete(top, TCltDeleteMode::RecycleTree, TCltDeleteConfirm::Ask), Rtl::EAbort);
    EXPECT_EQ(Summary(mail.MessageId).Recycled, 0) << "refusing the shortcuts note changes nothing";

    // A negative Answer makes AnswerForm return OK, which accepts the shortcuts note refused
    // above.
    Answer = -1;
    Delete(top, TCltDeleteMode::RecycleTree, TCltDeleteConfirm::Ask);
    EXPECT_EQ(Summary(mail.MessageId).Recycled, 1);
    EXPECT_EQ(Summary(mail.MessageId).HomeFolderId, deletedItems);
    for (uint32_t id : {top, child, empty}) EXPECT_FALSE(Exists(id)) << id;
    // Counts "one" from Child and "two" from Top, so both levels arrived.
    EXPECT_EQ(Folder(deletedItems).MessageCount, 2);

    // A message whose store has no Deleted Items in the catalog stays, and so does its folder.
    uint32_t other = AddFolder(ftMyFoldersRoot, u"Other", ftLocalUser);
    TDbDataSummary stray = PutMessageOf(AddSource(0), u"three");
    File(other, stray);
    // Answer is still -1, so a note would be accepted here. The error comes from the source having
    // no Deleted Items folder, not from a refusal.
    EXPECT_THROW(Delete(other, TCltDeleteMode::RecycleTree, TCltDeleteConfirm::Ask), EQoError);
    EXPECT_TRUE(Exists(other));
    EXPECT_EQ(Summary(stray.MessageId).Recycled, 0);
}

TEST_F(CltFoldersTest, FixedFoldersCannotBeMovedAndOnlyDeletedItemsCanBeEmptied) {
    uint32_t store = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
    uint32_t a = AddFolder(store, u"A", ftSyncUser);
    uint32_t b = AddFolder(store, u"B", ftSyncUser);
    EXPECT_THROW(TCltFolders::MoveFolder(Session.get(), FolderEid(store), FolderEid(a)), EQoError);
    // A and B are ordinary user folders, so this move is allowed and A ends up below B.
    TCltFolders::MoveFolder(Session.get(), FolderEid(a), FolderEid(b));
    EXPECT_EQ(Folder(a).ParentId, b);
    EXPECT_THROW(TCltFolders::EmptyFolder(Session.get(), FolderEid(b)), EQoError);
}

}  // namespace

namespace {

// Each question asked while its setting is on: a positive answer goes on, a negative one aborts
// silently, and with the setting off nothing is asked.
TEST_F(CltFoldersTest, ConfirmationsAskOnlyWhileTheirSettingIsOnAndAbortOnRefusal) {
    TQoConfiguration* previous = Configuration;
    // The confirmations look up their settings through this global, so it must point at the object
    // whose entries the test changes. It is put back at the end.
    Configuration = &Program;
    // One row for each confirmation. Yes and No differ because questions are answered mrYes or
    // mrNo while notes are answered mrOk or mrCancel. Two rows share the ConfirmNameFolderMerge
    // setting.
    struct TQuestion {
        const char* Label;
        TJubRegIniEntry* Setting;
        std::function<void()> Ask;
        int Yes, No;
    };
    const TQuestion questions[] = {
        {"permanent delete", Program.ConfirmMessageDelete, [] { TCltCommon::ConfirmPermanentDelete(2); }, mrYes, mrNo},
        {"combine names", Program.ConfirmNameFolderMerge, [] { TCltCommon::ConfirmCombineNames("Ann", "Bob"); }, mrYes,
         mrNo},
        {"move address", Program.ConfirmNameFolderMerge,
         [] { TCltCommon::ConfirmMoveAddress("ann@example.com", "Bob"); }, mrYes, mrNo},
        {"shortcuts note", Program.ConfirmShortcutsAlso, [] { TCltCommon::ConfirmShortcutsAlsoDeleted(); }, mrOk,
         mrCancel},
        {"unrecycle note", Program.ConfirmUnrecycle, [] { TCltCommon::ConfirmUnrecycle(); }, mrOk, mrCancel},
    };
    // A setting changes once the modified settings are saved.
    auto set = [this](TJubRegIniEntry* setting, bool on) {
        setting->SetAsBoolean(on);
        Program.SaveModified();
    };
    for (const TQuestion& q : questions) {
        set(q.Setting, true);
        Asked = 0;
        Answer = q.Yes;
        EXPECT_NO_THROW(q.Ask()) << q.Label;
        Answer = q.No;
        EXPECT_THROW(q.Ask(), Rtl::EAbort) << q.Label;
        // One form for the accepted call and one for the refused call. The count must stay at 2
        // once the setting is off.
        EXPECT_EQ(Asked, 2) << q.Label;
        set(q.Setting, false);
        EXPECT_NO_THROW(q.Ask()) << q.Label;
        EXPECT_EQ(Asked, 2) << q.Label << " is not asked with its setting off";
        set(q.Setting, true);
    }
    Configuration = previous;
}

TEST_F(CltFoldersTest, TickingDoNotShowAgainInTheShortcutsNoteStopsLaterNotesAtOnce) {
    TQoConfiguration* previous = Configuration;
    Configuration = &Program;
    Program.ConfirmShortcutsAlso->SetAsBoolean(true);
    Program.SaveModified();
    // Replaces AnswerForm for this test only; TearDown restores the original hook. Any other form
    // is cancelled, which would abort the call and fail the test.
    ExecuteMessageForm = [](TMessageForm& form) {
        ++Asked;
        auto* note = dynamic_cast<TFormMsgShortcutsAlsoDeleted*>(&form);
        if (!note) return int(mrCancel);
        note->CheckDontShow->setChecked(true);
        // Closing through done lets the form do its own work on acceptance, including storing the
        // ticked box. Returning mrOk alone would skip that.
        note->done(mrOk);
        return note->result();
    };
    Asked = 0;
    TCltCommon::ConfirmShortcutsAlsoDeleted();
    // The test itself does not save after the tick, so the setting must have been switched off by
    // the note.
    EXPECT_FALSE(Program.ConfirmShortcutsAlso->GetAsBoolean());
    TCltCommon::ConfirmShortcutsAlsoDeleted();
    EXPECT_EQ(Asked, 1);
    Program.ConfirmShortcutsAlso->SetAsBoolean(true);
    Program.SaveModified();
    Configuration = previous;
}

}  // namespace
