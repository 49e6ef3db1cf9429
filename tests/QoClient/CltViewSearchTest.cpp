// The search views over a catalog filled by the client's synchronisation pass from the fixture
// store, with candidate messages read back through the fixture driver.
#include "../DaZovedu/TxnTestSupport.h"
#include "../DaZovedu/FixtureDriverSite.h"

#include "CltViewSearch.h"

#include "AppFolderTypes.h"
#include "BtrCatalogTable.h"
#include "CltBodyMessage.h"
#include "CltTreeUtils.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltSearchThread.h"
#include "CltSources.h"
#include "CltTableSummary.h"
#include "DlgSearchStatus.h"
#include "JubHeader.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "MdoRichEditView.h"
#include "MdoTextMessageView.h"
#include "QoGlobal.h"
#include "StoreSyncFixture.h"
#include "TxnFolderRead.h"
#include "TxnFolderUpdate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <future>

namespace {

using MdoFixture::TFixtureDriver;

// Drives the new-search and saved-search views the way a user does and checks what they list, show
// and store. SetUp fills a fixture store with five messages, copies them into the catalog by a
// sync pass, and Open builds the views over that catalog. A search runs inside Type, so the result
// context, the list and the stored search text can be read as soon as Type returns. Tests that
// must act during a search start a timer first and hold the store's candidate reads until they are
// done.
struct TViews {
    // Members are destroyed in reverse order, so the views, the list and the reader go before the
    // window that is their parent control.
    QWidget Window;
    TCltCatalogSummaryReader Reader;
    TCltListSummary List;
    std::unique_ptr<TCltViewSearchNew> New = std::make_unique<TCltViewSearchNew>();
    std::unique_ptr<TCltViewSearchSaved> Saved = std::make_unique<TCltViewSearchSaved>();
    // What the views report through ShowMessage, in order.
    std::vector<std::string> Messages;
};

class CltViewSearchTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        // The site is set before the base SetUp and cleared after the base TearDown, so it is in
        // place for the whole life of the base fixture.
        SetSrvDriverSite(&Site);
        TxnTest::TTxnFixture::SetUp();
        QoGlobalInitialize();
        Driver.SourceName = "Personal Folders";
        // The bodies differ in word order as well as in words: the phrase "alpha bravo" fits the
        // first and the last, while the third has both words the other way round.
        const char* bodies[] = {"alpha bravo charlie", "alpha charlie", "bravo alpha", "delta echo", "alpha bravo"};
        for (const char* body : bodies) {
            auto& m = Driver.AddMessage("Inbox");
            // The subject repeats the body, so a subject-only search finds the same words and each
            // hit can be told by its subject.
            m.Subject = std::string("About ") + body;
            m.SetSender("Ann Able", "ann@work.example").AddTo("Bob", "bob@work.example");
            m.PlainBody = body;
            m.SetTime(2024, 5, 15, 9);
        }
        Driver.Logon("Fixture", false, false);
        // The catalog holds what the driver had at this moment. A message added to the driver
        // later stays unknown to the searches until another sync.
        SyncFixtureStore(Driver, Session.get());
        Open();
    }
    void TearDown() override {
        // The views keep plain pointers to the session and the catalog's reader, so they go before
        // the base fixture is torn down.
        Views.reset();
        QoGlobalFinalize();
        TxnTest::TTxnFixture::TearDown();
        SetSrvDriverSite(nullptr);
    }

    // The two views as the program makes them, the new-search view linked to a list.
    void Open() {
        // On a second call the assignment destroys the earlier views, and with them every tree
        // node a test still points to, before the new ones are set up.
        Views = std::make_unique<TViews>();
        TViews& v = *Views;
        v.Window.resize(800, 600);
        auto setUp = [&](TCltViewSearch& view, TCltViewKind kind, TAppFolderType root, bool rootShown) {
            view.Catalog = Catalog;
            view.Session = Session.get();
            view.ViewKind = kind;
            // The blanks and the ampersand are there to be stripped: messages and the restriction
            // menu show this name as plain "Search".
            view.ViewName = " &Search ";
            view.ParentControl = &v.Window;
            view.SearchPanel = &v.Window;
            view.SummaryReader = &v.Reader;
            // The lambda keeps a reference to the TViews object, which stays at one address on the
            // heap for as long as its views live.
            view.ShowMessage = [&v](const std::string& text) { v.Messages.push_back(text); };
            TCltViewFolderSpec spec;
            spec.RootKind = root;
            spec.RootShown = rootShown;
            spec.Expanded = true;
            view.SetSpec(spec);
        };
        // The new-search view shows its root, which is itself the result folder. The saved view
        // hides its root, so its tree is empty until a search is saved.
        setUp(*v.New, vkNewSearch, ftCurrentSearch, true);
        setUp(*v.Saved, vkSavedSearch, ftSearchRoot, false);
        v.New->SavedView = v.Saved.get();
        v.List.ParentControl = &v.Window;
        v.List.Session = Session.get();
        v.List.Reader = &v.Reader;
        v.New->LinkedContent = &v.List;
        // All links between the views, the list and the reader are set before any controls are
        // bound.
        v.List.BindControls();
        v.New->BindControls();
        v.Saved->BindControls();
        v.Window.show();
        v.New->Show();
        v.New->Activate();
    }

    TCltViewSearchNew& New() { return *Views->New; }
    TCltViewSearchSaved& Saved() { return *Views->Saved; }

    // Types the phrase and presses Enter; the search runs behind its dialog until it ends.
    void Type(const std::string& phrase) {
        QLineEdit* edit = New().PhraseBox->lineEdit();
        edit->setText(QString::fromStdString(phrase));
        // Emitting the signal runs the search within this call, with the dialog's own event loop
        // inside it. Anything that must happen meanwhile has to be queued or on a timer
        // beforehand.
        emit edit->returnPressed();
    }
    // The subjects the list shows for the result folder.
    std::set<std::string> Listed() {
        Views->New->Reload(TCltDisplayMode::Forced);
        // A set leaves the order of the rows unchecked, which suits messages that all carry the
        // same time. Equal subjects would count once.
        std::set<std::string> subjects;
        for (int i = 0; i < Views->List.Table()->LoadedCount(); ++i)
            subjects.insert(Rtl::Utf16ToUtf8(DbWideFromSlot(Views->List.Table()->GetItem(i)->Texts[dtSubject])));
        return subjects;
    }
    // The store's reads of a search's candidates set reading and wait until released is set.
    void HoldCandidateReads(std::atomic<bool>& reading, std::promise<void>& released) {
        // The shared future lets the hook be copied and called for every read: the first waits,
        // and once the promise is fulfilled later ones pass straight through. A promise gives its
        // future only once, so each call needs a fresh one. The flag is held by reference and must
        // outlive the reads.
        Driver.FailOn("GetMessage", [&reading, done = released.get_future().share()] {
            reading = true;
            done.wait();
        });
    }
    std::unique_ptr<TTxnDataFolderDetail> ReadDetail(const TrQoEid& eid) {
        TTxnFolderRead read;
        read.FolderEid = eid;
        read.Detail = true;
        Run(read);
        // Ownership passes from the transaction to the caller. The result is null if the folder
        // read is not a detail record.
        return std::unique_ptr<TTxnDataFolderDetail>(dynamic_cast<TTxnDataFolderDetail*>(read.Folder.release()));
    }

    // Site is built from Driver, so Driver has to be declared first.
    TFixtureDriver Driver;
    TFixtureDriverSite Site{Driver};
    std::unique_ptr<TViews> Views;
};

TEST_F(CltViewSearchTest, ATypedSearchListsItsHitsAndKeepsItsSavedSearchText) {
    ASSERT_NE(New().SelectedFolder(), nullptr);
    EXPECT_EQ(New().SelectedFolder()->FolderType, ftCurrentSearch);
    EXPECT_FALSE(New().SaveButton()->isEnabled());
    EXPECT_EQ(New().RestrictEdit()->text().toStdString(), "All folders");

    // A phrase is checked against the word order the catalog keeps of each candidate.
    Type("\"alpha bravo\"");
    EXPECT_EQ(New().Context()->Status, sstCompleted);
    EXPECT_EQ(New().Context()->HitCount, 2);
    EXPECT_EQ(Listed(), (std::set<std::string>{"About alpha bravo charlie", "About alpha bravo"}));
    EXPECT_TRUE(New().SaveButton()->isEnabled());
    auto detail = ReadDetail(New().SelectedFolder()->FolderEid);
    // The text starts with a length of eleven digits, 00000000011, for the eleven characters of
    // "All folders". Two digits, both 0 here, and two more fields of eleven zeros follow, then the
    // phrase with its quotes.
    EXPECT_EQ(detail->Text3, "00000000011All folders00" + std::string(22, '0') + "\"alpha bravo\"");

    // A second search replaces the hits; a phrase already in the history is not added again.
    New().SubjectOnlyCheck()->setChecked(true);
    Type("charlie");
    EXPECT_EQ(Listed(), (std::set<std::string>{"About alpha bravo charlie", "About alpha charlie"}));
    Type("\"alpha bravo\"");
    // Two different phrases have been typed by now. The newer one stands first, and repeating the
    // older one neither adds it nor moves it to the top.
    EXPECT_EQ(New().PhraseBox->count(), 2);
    EXPECT_EQ(New().PhraseBox->itemText(0).toStdString(), "charlie");

    // No hits: Save stays off. A phrase that does not compile is reported after the dialog.
    Type("foxtrot");
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(New().SaveButton()->isEnabled());
    // The open parenthesis is never closed, so this phrase fails to compile.
    Type("alpha (bravo");
    ASSERT_EQ(Views->Messages.size(), 1u);
    // rfind from position 0 matches only at the start, so the compiler's own wording after the
    // phrase is left open.
    EXPECT_EQ(Views->Messages[0].rfind("Search : alpha (bravo : ", 0), 0u) << Views->Messages[0];
}

TEST_F(CltViewSearchTest, CancelEndsTheSearchWithoutHitsAndKeepsItsSavedSearchText) {
    // The first candidate read waits until the dialog's Cancel was clicked: a near search of a
    // prefix reads each candidate's text from the store.
    std::atomic<bool> reading{false};
    std::promise<void> cancelled;
    HoldCandidateReads(reading, cancelled);
    QTimer poll;
    bool sawCancelEnabled = false;
    QElapsedTimer sinceReading;
    // This runs on the GUI thread, from the event loop of the dialog that Type opens, while the
    // search thread waits in its read.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TDlgSearchStatus* dialog = TDlgSearchStatus::Current();
        if (!reading || !dialog) return;
        // The dialog shows the thread's last report at its next refresh, which may still be queued.
        if (!sinceReading.isValid()) sinceReading.start();
        sawCancelEnabled = dialog->CancelButton()->isEnabled();
        // After ten seconds the test goes on even if Cancel never became enabled, so that the held
        // read is released and the failure shows below instead of a hang.
        if (!sawCancelEnabled && sinceReading.elapsed() < 10000) return;
        // One pass only: fulfilling the promise a second time would throw.
        poll.stop();
        dialog->close();  // closing a running search is a cancel, and is refused
        EXPECT_TRUE(dialog->isVisible());
        // Released only after the close, so the search cannot have finished by itself before the
        // cancel reached it.
        cancelled.set_value();
    });
    poll.start(5);
    Type("alph* near bravo");
    EXPECT_TRUE(sawCancelEnabled);
    EXPECT_EQ(New().Context()->Status, sstCancelled);
    EXPECT_EQ(New().Context()->HitCount, 0);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(New().SaveButton()->isEnabled());
    // Characters 11 to 21 follow the eleven-digit length and hold the restriction's text, which a
    // cancelled search stores too.
    EXPECT_EQ(ReadDetail(New().SelectedFolder()->FolderEid)->Text3.substr(11, 11), "All folders");
}

TEST_F(CltViewSearchTest, TypingGoesOnIntoThePhraseBoxWhileTheSearchRunsAndTheCountWaitsForTheHits) {
    struct TPanel : TCltStatusPanel {
        void SetText(const std::string& text) override { Texts.push_back(text); }
        std::vector<std::string> Texts;
    } panel;
    // The panel is a local while the view lives until TearDown, so the pointer is cleared again at
    // the end. A check that leaves the test early would skip that.
    New().StatusPanel = &panel;
    // The first candidate read waits until the keys were typed.
    std::atomic<bool> reading{false};
    std::promise<void> typed;
    HoldCandidateReads(reading, typed);
    std::string shownWhileSearching;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TDlgSearchStatus* dialog = TDlgSearchStatus::Current();
        if (!reading || !dialog) return;
        poll.stop();
        shownWhileSearching = panel.Texts.empty() ? "" : panel.Texts.back();
        // Keys go where the window system sends them while the modal dialog shows: to its focused
        // control. A space or Return neither cancels nor starts a search.
        for (auto [key, text] : std::initializer_list<std::pair<int, const char*>>{
                 {Qt::Key_Space, " "}, {Qt::Key_O, "o"}, {Qt::Key_R, "r"}, {Qt::Key_Return, "\r"}}) {
            // The focus is asked for anew for each key, since a key may move it.
            QWidget* to = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(to, &press);
            // The release matters for the space: a Qt button clicks when the space key is let go,
            // not when it is pressed.
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QApplication::sendEvent(to, &release);
        }
        typed.set_value();
    });
    poll.start(5);
    Type("alph* near bravo");
    EXPECT_EQ(shownWhileSearching, "Searching...");
    EXPECT_EQ(New().Context()->Status, sstCompleted);
    // Near takes either order, so "bravo alpha" counts along with the two messages that have
    // "alpha bravo".
    EXPECT_EQ(New().Context()->HitCount, 3);
    // The typed space, o and r are appended to the running phrase, while the history keeps the
    // phrase as it was searched.
    EXPECT_EQ(New().PhraseBox->currentText().toStdString(), "alph* near bravo or");
    EXPECT_GE(New().PhraseBox->findText("alph* near bravo"), 0);
    New().StatusPanel = nullptr;
}

TEST_F(CltViewSearchTest, ASavedSearchRunsAgainAfterTheProgramIsReopened) {
    // Two letters of "charlie" are swapped in the phrase, so its two messages are found only by
    // the fuzzy match.
    New().FuzzyCheck()->setChecked(true);
    Type("charlei");
    ASSERT_EQ(New().Context()->HitCount, 2);
    New().SaveButton()->click();
    TJubTreeViewNode* node = Saved().Tree()->Selected();
    ASSERT_NE(node, nullptr);
    // Copied by value, because Open destroys the tree and the folder this node refers to.
    const TrQoEid saved = TCltTreeUtils::NodeFolder(node)->FolderEid;
    EXPECT_EQ(Rtl::Utf16ToUtf8(TCltTreeUtils::NodeFolder(node)->DisplayName), "charlei");
    EXPECT_EQ(New().SearchPages->currentIndex(), 1);

    // Reopened: the history comes back; the saved search shows its phrase and options and runs again.
    Open();
    EXPECT_EQ(New().PhraseBox->findText("charlei"), 0);
    // Selecting the node is enough to fill the phrase and option controls, which only display the
    // saved search.
    Saved().Tree()->SetSelected(Saved().FindNode(saved));
    EXPECT_EQ(Saved().PhraseEdit()->text().toStdString(), "charlei");
    EXPECT_TRUE(Saved().FuzzyCheck()->isChecked());
    EXPECT_FALSE(Saved().FuzzyCheck()->isEnabled());
    Saved().Activate();
    ASSERT_TRUE(Saved().PrimaryButton()->isEnabled());
    auto& extra = Driver.AddMessage("Inbox");
    extra.Subject = "Later charlie";
    extra.PlainBody = "charlie";
    Saved().PrimaryButton()->click();
    // A saved search runs through the new-search view, so its outcome is read from that view's
    // context.
    EXPECT_EQ(New().Context()->HitCount, 2) << "the store's new message is not in the catalog yet";
    TTxnFolderRead read;
    read.FolderEid = saved;
    Run(read);
    // The count is also stored with the saved folder itself.
    EXPECT_EQ(read.Folder->MessageCount, 2);
}

TEST_F(CltViewSearchTest, ActivatingTheSavedViewShowsTheSavedPage) {
    // As in the main window: the saved searches' tree shows only on the Saved page.
    Saved().OnShowSavedPage = [this] {
        New().SearchPages->setCurrentIndex(1);
        Saved().Tree()->show();
    };
    // Starts from the other page with the tree hidden, so that both checks depend on Activate
    // calling the callback.
    New().SearchPages->setCurrentIndex(0);
    Saved().Tree()->hide();
    Saved().Activate();
    EXPECT_EQ(New().SearchPages->currentIndex(), 1);
    EXPECT_TRUE(Saved().Tree()->isVisible());
}

TEST_F(CltViewSearchTest, TheRestrictionMenuListsTheViewsThereAreAndShowsTheChosenFolderFromItsTop) {
    std::vector<uint8_t> looked;
    TCltViewFolder* savedView = &Saved();
    for (TCltViewSearch* view : {static_cast<TCltViewSearch*>(&New()), static_cast<TCltViewSearch*>(&Saved())}) {
        view->Views = [this] { return std::vector<TCltViewFolder*>{&New(), &Saved()}; };
        view->ViewOfKind = [&](uint8_t kind) {
            looked.push_back(kind);
            return kind == vkSavedSearch ? savedView : nullptr;
        };
    }
    TJubTreeViewNode* chosen = nullptr;
    // Stands in for the folder dialog: it takes the first node of the view it is given and reports
    // a refusal if that tree is empty.
    New().ChooseFolder = [&](TCltViewFolder& view, TJubTreeViewNode*& node, std::string& text) {
        node = chosen = view.Tree()->Items().Count() ? view.Tree()->Items().AllNodes().front() : nullptr;
        text = "Searches\\Somewhere";
        return node != nullptr;
    };
    // A saved search gives the saved view's tree a node to choose.
    Type("charlie");
    New().SaveButton()->click();
    New().BuildRestrictMenu();
    std::vector<std::string> items;
    for (QAction* action : New().RestrictMenu()->actions()) items.push_back(action->text().toStdString());
    // The empty text is the separator. Both views are named Search, yet there is one entry, and
    // choosing it yields the saved view's kind.
    EXPECT_EQ(items, (std::vector<std::string>{"All folders", "All folders except Deleted Items", "", "Search..."}));
    EXPECT_TRUE(looked.empty()) << "the menu looked up views by kind";

    // The chosen folder's text shows from its start, with the folder's icon beside it.
    New().RestrictMenu()->actions().back()->trigger();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(New().RestrictEdit()->text().toStdString(), "Searches\\Somewhere");
    // Setting the text of a line edit leaves the cursor at its end, so 0 shows it was moved back.
    EXPECT_EQ(New().RestrictEdit()->cursorPosition(), 0);
    EXPECT_EQ(New().RestrictViewKind, vkSavedSearch);
}

TEST_F(CltViewSearchTest, ACorruptSavedSearchShowsAsNoSavedSearch) {
    TrQoEid root;
    MakeFolderEidByte(ftSearchRoot, Catalog, root);
    TTxnFolderAdd add;
    add.ParentEid = root;
    add.Name = u"Broken";
    // A restriction length far past the end, as a damaged record may hold.
    add.Text3 = "99999999999All folders11" + std::string(11, '0') + "99999999999";
    Run(add);
    ASSERT_TRUE(add.Folder);
    Saved().Tree()->SetSelected(Saved().FindNode(add.Folder->FolderEid));
    EXPECT_EQ(Saved().PhraseEdit()->text().toStdString(), "");
    EXPECT_EQ(Saved().RestrictEdit()->text().toStdString(), "All folders");
    EXPECT_FALSE(Saved().SubjectOnlyCheck()->isChecked());
    EXPECT_TRUE(Saved().RestrictList.empty());
}

TEST_F(CltViewSearchTest, TheFocusedHitIsPreviewed) {
    // The preview reads through a driver of its own on a copy of the store, entry ids and all.
    auto copy = std::make_unique<TFixtureDriver>();
    copy->SourceName = Driver.SourceName;
    for (const auto& message : Driver.Folder("Inbox").Messages) copy->AddMessage("Inbox") = *message;
    copy->Logon("Fixture", false, false);
    // The opener gives the driver away, so it can serve one opening; a further call would get
    // null.
    TCltSources::SetDriverOpener(
        [&copy](uint8_t, const std::string&, uint8_t) -> std::unique_ptr<TMdoDriver> { return std::move(copy); });
    TCltSources sources(Session.get());
    QWidget pane(&Views->Window);
    pane.setGeometry(0, 300, 800, 300);
    TCltBodyMessage body;
    body.Session = Session.get();
    body.ParentControl = &pane;
    body.MainWindow = &Views->Window;
    body.Sources = &sources;
    body.BindControls();
    Views->List.LinkedContent = &body;
    // Undoes the links even when an ASSERT leaves the test early. Declared last, it is destroyed
    // first, while body and copy still exist; the list and the static opener outlive both.
    struct TUnlink {
        TCltListSummary& List;
        ~TUnlink() {
            List.LinkedContent = nullptr;
            TCltSources::SetDriverOpener({});
        }
    } unlink{Views->List};

    Type("\"alpha bravo\"");
    ASSERT_EQ(Listed(), (std::set<std::string>{"About alpha bravo charlie", "About alpha bravo"}));
    TCltListSummary& list = Views->List;
    auto focused = [&list] {
        return Rtl::Utf16ToUtf8(DbWideFromSlot(list.Table()->GetItem(list.ListBox()->ItemIndex())->Texts[dtSubject]));
    };
    auto shown = [&body] { return body.ShownMessage() ? body.ShownMessage()->Subject : std::string("(none)"); };
    auto shownText = [&body] {
        auto* view = dynamic_cast<TMdoTextMessageView*>(body.MessageView()->ActiveView());
        return view ? view->RichEdit->toPlainText().toStdString() : std::string("(other view)");
    };
    EXPECT_EQ(shown(), focused()) << "the list focuses a hit and the preview shows it at once";
    const std::string first = shown();

    // To the other hit of the two.
    list.ListBox()->setFocus();
    // With two hits, Down from row 0 or Up from row 1 reaches the other one, whichever had the
    // focus.
    QKeyEvent key(QEvent::KeyPress, list.ListBox()->ItemIndex() == 0 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(list.ListBox(), &key);
    ASSERT_NE(focused(), first);
    ASSERT_TRUE(body.DisplayPending());
    // Moving by key only marks the display as pending. Calling the timer's handler directly saves
    // waiting for it.
    body.DelayTimer();
    EXPECT_EQ(shown(), focused());
    // "About alpha bravo" leaves "alpha bravo", which is the message's body.
    const std::string words = focused().substr(std::string("About ").size());
    EXPECT_NE(shownText().find(words), std::string::npos) << shownText();
}

}  // namespace
