// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include "CltBodyMessage.h"
#include "CltListSummary.h"
#include "CltSources.h"
#include "CltStatusBarView.h"
#include "CltTableSummary.h"
#include "CltCatalogSummaryReader.h"
#include "CltViewFolder.h"
#include "JubHeader.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "MdoErrorMessageView.h"
#include "MdoFixtureDriver.h"
#include "MdoTextMessageView.h"
#include "MdoRichEditView.h"
#include "MdoViewsResourceString.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "StoreSyncFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>
#include <QWidget>

namespace {

using MdoFixture::TFixtureDriver;

// Mail of a store synchronised into a fresh catalog; My Folders, its list and the preview over it,
// the preview reaching the store through the sources.
class CltBodyMessageTest : public TxnTest::TTxnFixture {
protected:
    // The store is filled before logon and synchronised before any test runs, so the lists read
    // catalog rows while the preview reads message bodies from the driver.
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        QoGlobalInitialize();
        DriverOwner = std::make_unique<TFixtureDriver>();
        // Ownership passes to the sources at the first open, so this plain pointer is what tests
        // use to reach the driver afterwards.
        Driver = DriverOwner.get();
        Driver->SourceName = "Personal Folders";
        for (int day = 1; day <= 3; ++day) {
            auto& m = Driver->AddMessage("Inbox");
            m.Subject = "Day " + std::to_string(day);
            m.SetSender("Ann Able", "ann@work.example").AddTo("Bob", "bob@work.example");
            m.PlainBody = "Notes of day " + std::to_string(day);
            // One day apart, so newest first gives row 0 as Day 3, row 1 as Day 2 and row 2 as Day
            // 1.
            m.SetTime(2024, 5, day, 9);
        }
        Driver->AddMessage("Inbox/Projects").Subject = "Plans";
        Driver->Logon("Fixture", false, false);
        SyncFixtureStore(*Driver, Session.get());

        TCltSources::SetDriverOpener([this](uint8_t, const std::string&, uint8_t) -> std::unique_ptr<TMdoDriver> {
            // Counted before the check, so a refused second open still shows up in the total.
            ++Opens;
            if (!DriverOwner) throw EMdoError("opened twice");
            return std::move(DriverOwner);
        });
    }
    void TearDown() override {
        // The body goes before the sources it reads through, and all three go before the base
        // fixture is taken down.
        Body.reset();
        // View is a reference into ViewOwner, so this is its last use before the reset below.
        View.LinkedContent = nullptr;
        ViewOwner.reset();
        Sources.reset();
        // The opener is static and captures this fixture, so it must not stay behind for the next
        // test.
        TCltSources::SetDriverOpener({});
        QoGlobalFinalize();
        TxnTest::TTxnFixture::TearDown();
    }

    // Wires the chain from view to list to body. Tests call it themselves rather than leaving it
    // to SetUp, so that one can first install a callback such as List.PreviewShown.
    void Bind() {
        Sources = std::make_unique<TCltSources>(Session.get());
        Window.resize(900, 600);
        Pane.setParent(&Window);
        Pane.setGeometry(300, 300, 600, 300);
        View.Catalog = Catalog;
        View.Session = List.Session = Body->Session = Session.get();
        View.ViewKind = vkMyFolders;
        View.ParentControl = List.ParentControl = &Window;
        View.SummaryReader = List.Reader = &Reader;
        View.LinkedContent = &List;
        List.LinkedContent = Body.get();
        Body->ParentControl = &Pane;
        Body->MainWindow = &Window;
        Body->Sources = Sources.get();
        Body->StatusPanel = &Panel;
        // The body knows nothing of the folder tree; it asks for a path by folder id, and the
        // view's nodes answer.
        Body->FolderPathOf = [this](const std::string& id) { return TCltBodyMessage::FolderPathInView(View, id); };
        TCltViewFolderSpec spec;
        spec.RootKind = ftMyFoldersRoot;
        View.SetSpec(spec);
        // Bound from the end of the chain backwards, so each content finds the one it drives
        // already bound.
        Body->BindControls();
        List.BindControls();
        View.BindControls();
        Window.show();
        View.Show();
        View.Activate();
    }

    // Opens a store folder: the list focuses its newest message and, with the preview shown, the
    // preview shows it at once.
    void Open(const std::string& path) {
        for (TJubTreeViewNode* node : View.Tree()->Items().AllNodes())
            if (TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
                folder && folder->FolderEntryId == Driver->Folder(path).EntryId)
                View.Tree()->SetSelected(node);
        // Forced, so the selected folder goes through list and preview without waiting for a
        // display delay.
        View.Reload(TCltDisplayMode::Forced);
    }
    void OpenInbox() {
        Open("Inbox");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(List.ListBox()->ItemCount(), 3);
    }
    void KeyDown() {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        List.ListBox()->setFocus();
        // sendEvent delivers before it returns, so the list has handled the key by the time the
        // test looks.
        QApplication::sendEvent(List.ListBox(), &down);
    }

    // The summary belongs to the list's table, so fetch it again after another folder is opened.
    TTxnDataSummary* Row(int row) { return List.Table()->GetItem(row); }
    std::string Shown() {
        TMdoMessage* message = Body->ShownMessage();
        // A null message becomes a text that no fixture subject uses, so a comparison fails
        // readably instead of crashing.
        return message ? message->Subject : "(none)";
    }
    std::string ViewText(TMdoBaseMessageView* view) {
        // Only the text and error views are read; any other kind yields a marker in which the
        // expected texts are not found.
        if (auto* text = dynamic_cast<TMdoTextMessageView*>(view)) return text->RichEdit->toPlainText().toStdString();
        if (auto* error = dynamic_cast<TMdoErrorMessageView*>(view))
            return error->RichEdit->toPlainText().toStdString();
        return "(other view)";
    }
    // A running total since the driver was made, so tests compare the difference around a step.
    int Reads() { return Driver->Calls("GetMessage"); }

    std::unique_ptr<TFixtureDriver> DriverOwner;
    // Owned by the sources once opened.
    TFixtureDriver* Driver = nullptr;
    int Opens = 0;
    std::unique_ptr<TCltSources> Sources;
    QWidget Window;
    // Declared after Window, its Qt parent, so it is destroyed first and takes itself out of the
    // parent's children. In the other order Window would try to delete a member that is not on the
    // heap.
    QWidget Pane;
    TCltStatusBar Bar;
    // Writes to panel 1 of Bar, which therefore has to be declared first.
    TCltStatusBarPanel Panel{Bar, 1};
    TCltCatalogSummaryReader Reader;
    std::unique_ptr<TCltBodyMessage> Body = std::make_unique<TCltBodyMessage>();
    TCltListSummary List;
    // On the heap, like the body, so that TearDown can free it at a chosen point, ahead of the
    // other members.
    std::unique_ptr<TCltViewFolder> ViewOwner = std::make_unique<TCltViewFolder>();
    TCltViewFolder& View = *ViewOwner;
};

TEST_F(CltBodyMessageTest, ThePreviewShowsTheFocusedMessage) {
    Bind();
    OpenInbox();
    EXPECT_EQ(Shown(), "Day 3") << "the newest message has the focus";
    TMdoMessageView& view = *Body->MessageView();
    EXPECT_EQ(view.ActiveView(), view.TextView());
    EXPECT_NE(ViewText(view.ActiveView()).find("Notes of day 3"), std::string::npos);
    EXPECT_EQ(view.Header()->Message(), Body->ShownMessage());
    EXPECT_EQ(Body->ShownContext()->FolderPath, "My Folders\\Personal Folders\\Inbox");
    EXPECT_EQ(Bar.PanelText(1), kMdoEmptyStatusText) << "the views write to the status bar";

    // The list shows the newest first.
    KeyDown();
    EXPECT_EQ(Shown(), "Day 3") << "the preview waits for its delay";
    ASSERT_TRUE(Body->DisplayPending());
    // Called directly in place of waiting for the timer, which keeps the test free of real delays.
    Body->DelayTimer();
    EXPECT_EQ(Shown(), "Day 2");
    EXPECT_NE(ViewText(view.ActiveView()).find("Notes of day 2"), std::string::npos);
    EXPECT_EQ(Opens, 1) << "the source's driver is opened once";

    // Null data empties the pane: message, current data and header all have to let go together.
    Body->Display(&List, nullptr, 0, TCltDisplayMode::Normal);
    EXPECT_EQ(Body->ShownMessage(), nullptr);
    EXPECT_EQ(Body->GetCurrentData(), nullptr);
    EXPECT_EQ(view.Header()->Message(), nullptr);
}

TEST_F(CltBodyMessageTest, HidingThePreviewDropsADisplayDeferredBeforeIt) {
    bool previewShown = true;
    // Answers from the local flag, so the test can hide the preview later just by changing it.
    List.PreviewShown = [&previewShown] { return previewShown; };
    Bind();
    OpenInbox();
    KeyDown();
    ASSERT_TRUE(Body->DisplayPending());
    // Hidden only after the key press has left a display of Day 2 pending, which is the state
    // under test.
    previewShown = false;
    // Another folder replaces the list's rows, the deferred summary among them.
    Open("Inbox/Projects");
    ASSERT_EQ(List.ListBox()->ItemCount(), 1);
    // A display still pending here would hold a summary from rows that have been replaced.
    EXPECT_FALSE(Body->DisplayPending());
    EXPECT_EQ(Shown(), "Day 3") << "the hidden pane keeps what it showed";
}

TEST_F(CltBodyMessageTest, TheSameMessageIsReadAgainOnlyWhenForced) {
    Bind();
    OpenInbox();
    struct Case {
        TCltDisplayMode Mode;
        // Extra GetMessage calls expected when row 0, which is already shown, is requested again.
        int Reads;
    } cases[] = {{TCltDisplayMode::Normal, 0}, {TCltDisplayMode::Deferred, 0}, {TCltDisplayMode::Forced, 1}};
    for (const Case& c : cases) {
        int before = Reads();
        Body->RequestDisplay(&List, Row(0), 1, c.Mode);
        // Only a deferred request can still be waiting; firing it here lets one loop body serve
        // all three modes.
        if (Body->DisplayPending()) Body->DelayTimer();
        EXPECT_EQ(Reads() - before, c.Reads) << "mode " << static_cast<int>(c.Mode);
        EXPECT_EQ(Shown(), "Day 3");
    }
    // A change of font shows the message again, read anew.
    int before = Reads();
    Body->ToggleFixedFont();
    EXPECT_EQ(Reads() - before, 1);
    EXPECT_EQ(Shown(), "Day 3");
}

TEST_F(CltBodyMessageTest, AMissingOrWaitingMessageShowsItsExplanation) {
    Bind();
    OpenInbox();
    TMdoMessageView& view = *Body->MessageView();
    // Row 2 is the oldest; row 1 waits to be sent.
    Driver->RemoveMessage(Row(2)->GetEntryId());
    Row(1)->Submitted = 1;
    struct Case {
        int Row;
        const char* Text;
        // The removed message costs one read that finds nothing, while the waiting one is
        // recognised from its summary and not read at all.
        int Reads;
    } cases[] = {{2, MdoViewsResourceString::SNotAvailable, 1}, {1, MdoViewsResourceString::SWaitingToBeSent, 0}};
    for (const Case& c : cases) {
        int before = Reads();
        Body->Display(&List, Row(c.Row), 1, TCltDisplayMode::Normal);
        EXPECT_EQ(view.ActiveView(), view.ErrorView()) << c.Row;
        EXPECT_NE(ViewText(view.ActiveView()).find(c.Text), std::string::npos) << c.Row;
        EXPECT_EQ(Reads() - before, c.Reads) << c.Row;
        EXPECT_EQ(Body->ShownMessage(), nullptr) << "the previous message is freed once another view shows";
        EXPECT_EQ(view.Header()->Message(), nullptr);
        EXPECT_EQ(ViewText(view.TextView()), "") << "the hidden view lets go of the message";
        // Back to a readable message, so the next case again starts with something to free and
        // also proves that the pane recovers from the error view.
        Body->Display(&List, Row(0), 1, TCltDisplayMode::Normal);
        EXPECT_EQ(Shown(), "Day 3");
    }
}

TEST_F(CltBodyMessageTest, AMessageOfNoKnownSourceClearsThePaneAndRaises) {
    Bind();
    OpenInbox();
    TTxnDataSummary* summary = Row(1);
    // Changes the key that leads from the summary to its source, so the lookup finds none.
    summary->SourceEid.Key3 += 7;
    try {
        Body->Display(&List, summary, 1, TCltDisplayMode::Normal);
        // Reached only if Display returns without raising.
        ADD_FAILURE() << "no error";
    } catch (const EQoError& e) {
        EXPECT_EQ(e.Message(), "Failure reading message - nil object returned by TMdoSources");
    }
    // The error must not leave Day 3, the message shown before, under a row it does not belong to.
    EXPECT_EQ(Body->ShownMessage(), nullptr);
    EXPECT_EQ(Body->MessageView()->Header()->Message(), nullptr);
    EXPECT_EQ(ViewText(Body->MessageView()->TextView()), "");
}

TEST_F(CltBodyMessageTest, AFolderTheViewDoesNotShowHasNoPath) {
    Bind();
    EXPECT_EQ(TCltBodyMessage::FolderPathInView(View, "no such folder"), "");
    EXPECT_EQ(TCltBodyMessage::FolderPathInView(View, ""), "") << "an empty id matches no folder";
    // The path starts at the view's root node, not at the store, and is joined with backslashes.
    EXPECT_EQ(TCltBodyMessage::FolderPathInView(View, Driver->Folder("Inbox").EntryId),
              "My Folders\\Personal Folders\\Inbox");
}

}  // namespace
