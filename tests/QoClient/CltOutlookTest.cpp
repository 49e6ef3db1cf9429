/*
 * Checks which calls TCltOutlook makes on Outlook's automation objects, in which order and with
 * which arguments, without a real Outlook. A fake application registered as "Outlook.Application"
 * hands out further fakes for the namespace, explorers, items and command bars, and they write the
 * calls they receive to one shared log. Calls() empties that log, so a comparison covers only what
 * happened since the last look. TCltOutlook keeps its references between static calls, so it is
 * cleared before and after each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CltOutlook.h"
#include "JubRegAssoc.h"
#include "QoExceptions.h"
#include "RtlFiles.h"
#include "RtlText.h"
#include "TestSupport.h"
#include "WinFolders.h"

using Auto::TInvokeKind;
using Auto::TOleVariant;

namespace {

using TLog = std::vector<std::string>;

// An automation object that logs every call made on it ("Item.Unread=(false)") and answers from a
// table of members.
class TFake : public Auto::TAutoObject {
public:
    using TMember = std::function<TOleVariant(std::vector<TOleVariant>&)>;
    // All fakes of one Outlook share dead, so a single flag ends them together. The log is held by
    // reference and must outlive the fake.
    TFake(std::string name, TLog& log, std::shared_ptr<bool> dead)
        : FName(std::move(name)), FLog(log), FDead(std::move(dead)) {}
    std::string TypeName() const override { return FName; }
    // Members are stored in lower case and looked up the same way, so their case does not matter.
    // A second answer for a member replaces the first.
    TFake& On(const std::string& member, TMember answer) {
        FMembers[Rtl::LowerCase(member)] = std::move(answer);
        return *this;
    }
    TFake& Returns(const std::string& member, TOleVariant value) {
        return On(member, [value](std::vector<TOleVariant>&) { return value; });
    }

protected:
    // The call is logged before the answer is looked up, so members that raise an error or have no
    // answer still appear in the log; the latter give an empty value.
    TOleVariant DoInvoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) override {
        std::string call = FName + "." + std::string(member) + (kind == TInvokeKind::PropertyPut ? "=" : "") + "(";
        for (size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i].Describe();
        FLog.push_back(call + ")");
        auto found = FMembers.find(Rtl::LowerCase(std::string(member)));
        if (found == FMembers.end()) return {};
        return found->second(args);
    }
    bool IsAlive() const override { return !*FDead; }

private:
    std::string FName;
    TLog& FLog;
    std::shared_ptr<bool> FDead;
    std::map<std::string, TMember> FMembers;
};

// One running fake Outlook: application, namespace, Inbox explorers, items and command bars.
struct TFakeOutlook {
    TLog& Log;
    std::shared_ptr<bool> Dead = std::make_shared<bool>(false);
    std::shared_ptr<TFake> Application;
    std::shared_ptr<TFake> Namespace;
    std::vector<int> ControlIds;
    std::map<std::string, std::shared_ptr<TFake>> Items;  // by hex entry id
    int Explorers = 0;

    // The answers capture this, so the object must live as long as its fakes can be called.
    // ActiveExplorer gives nothing, which leads to an explorer made through the Inbox.
    TFakeOutlook(TLog& log, std::vector<int> controlIds) : Log(log), ControlIds(std::move(controlIds)) {
        Application = Make("Application");
        Namespace = Make("NameSpace");
        Application->Returns("GetNameSpace", TOleVariant(Namespace)).Returns("ActiveExplorer", TOleVariant());
        Application->On("CreateItem", [this](std::vector<TOleVariant>&) { return TOleVariant(NewItem("NewItem")); });
        auto folder = Make("Inbox");
        folder->On("GetExplorer", [this](std::vector<TOleVariant>&) { return TOleVariant(NewExplorer()); });
        Namespace->Returns("GetDefaultFolder", TOleVariant(folder));
        Namespace->On("GetItemFromId", [this](std::vector<TOleVariant>& args) {
            auto found = Items.find(args[0].AsString());
            return found == Items.end() ? TOleVariant() : TOleVariant(found->second);
        });
    }
    std::shared_ptr<TFake> Make(const std::string& name) { return std::make_shared<TFake>(name, Log, Dead); }
    std::shared_ptr<TFake> NewExplorer() {
        // Each call makes a new explorer, and the number tells them apart in the log: Explorer1 is
        // the program's own, later ones are temporary.
        auto explorer = Make("Explorer" + std::to_string(++Explorers));
        explorer->Returns("Parent", TOleVariant(Application));
        auto bars = Make("CommandBars");
        // The second argument is the control id. ControlIds is read on each call, so a test can
        // change the set of controls while Outlook runs.
        bars->On("FindControl", [this](std::vector<TOleVariant>& args) {
            int id = static_cast<int>(args[1].AsInt());
            if (std::find(ControlIds.begin(), ControlIds.end(), id) == ControlIds.end()) return TOleVariant();
            return TOleVariant(Make("Control" + std::to_string(id)));
        });
        explorer->Returns("CommandBars", TOleVariant(bars));
        return explorer;
    }
    std::shared_ptr<TFake> NewItem(const std::string& name) {
        auto item = Make(name);
        auto recipients = Make("Recipients");
        auto attachments = Make("Attachments");
        item->Returns("Recipients", TOleVariant(recipients)).Returns("Attachments", TOleVariant(attachments));
        return item;
    }
    // A stored item by its hex entry id.
    std::shared_ptr<TFake> AddItem(const std::string& hexId, bool unread, const std::string& messageClass) {
        auto item = Make("Item");
        item->Returns("Unread", unread).Returns("MessageClass", messageClass);
        item->On("Reply", [this](std::vector<TOleVariant>&) { return TOleVariant(Make("Reply")); });
        item->On("ReplyAll", [this](std::vector<TOleVariant>&) { return TOleVariant(Make("ReplyAll")); });
        // The return type is spelled out because the body only raises an error; deduced as void,
        // it would not fit TMember.
        item->On("Forward",
                 [](std::vector<TOleVariant>&) -> TOleVariant { Auto::RaiseOleError("Forwarding is blocked."); });
        Items[hexId] = item;
        return item;
    }
};

class CltOutlookTest : public ::testing::Test {
protected:
    void SetUp() override {
        TCltOutlook::Clear();
        // The system command true does nothing and succeeds, so opening an attachment starts no
        // viewer.
        OpenDocumentProgram = "true";
        Start({5488, 1910});
    }
    void TearDown() override {
        // The references and the registered class are dropped while FLog, which the fakes write
        // to, still exists.
        TCltOutlook::Clear();
        Auto::RegisterOleClass("Outlook.Application", {});
        OpenDocumentProgram = "xdg-open";
    }
    void Start(std::vector<int> controlIds) {
        FOutlook = std::make_shared<TFakeOutlook>(FLog, std::move(controlIds));
        auto outlook = FOutlook;
        Auto::RegisterOleClass("Outlook.Application", [outlook] { return TOleVariant(outlook->Application); });
    }
    // The calls logged since the last look.
    TLog Calls() {
        TLog calls;
        calls.swap(FLog);
        return calls;
    }
    TLog FLog;
    std::shared_ptr<TFakeOutlook> FOutlook;
    // Entry ids are raw bytes here and hex text in the calls: these two appear as "01AB" and
    // "10FF".
    const std::string FStore = std::string("\x01\xAB", 2);
    const std::string FItemId = std::string("\x10\xFF", 2);
};

// Outlook started and the program's own explorer made.
const TLog kStart = {"Application.GetNameSpace(\"MAPI\")", "Application.ActiveExplorer()",
                     "NameSpace.GetDefaultFolder(6)", "Inbox.GetExplorer(omitted)"};

TEST_F(CltOutlookTest, OpeningAnUnreadItemMarksItReadShowsItAndEndsSilently) {
    FOutlook->AddItem("10FF", true, "IPM.Note");
    // The display action ends with EAbort even when all went well; replying does not.
    EXPECT_THROW(TCltOutlook::OpenItem(FStore, FItemId, TCltOutlook::oiDisplay), Rtl::EAbort);
    TLog expected = kStart;
    expected.insert(expected.end(), {"NameSpace.GetItemFromId(\"10FF\", \"01AB\")", "Item.Unread()",
                                     "Item.Unread=(false)", "Item.Save()", "Item.MessageClass()", "Item.Display()"});
    EXPECT_EQ(Calls(), expected);
}

TEST_F(CltOutlookTest, ActionsOnReadItemsAndReports) {
    FOutlook->AddItem("10FF", false, "IPM.Note");
    FOutlook->AddItem("20", false, "Report.IPM.Note.NDR");
    TCltOutlook::GetExplorer();
    // Throws away the starting calls, so the lists below begin with the action itself.
    Calls();
    TCltOutlook::OpenItem(FStore, FItemId, TCltOutlook::oiReplyAll);
    EXPECT_EQ(Calls(), (TLog{"Explorer1.Parent()", "NameSpace.GetItemFromId(\"10FF\", \"01AB\")", "Item.Unread()",
                             "Item.MessageClass()", "Item.ReplyAll()", "ReplyAll.Display()"}));
    // A report is displayed instead of forwarded: Forward is not called, so its error does not
    // arise.
    TCltOutlook::OpenItem(FStore, std::string("\x20", 1), TCltOutlook::oiForward);
    EXPECT_EQ(Calls(), (TLog{"Explorer1.Parent()", "NameSpace.GetItemFromId(\"20\", \"01AB\")", "Item.Unread()",
                             "Item.MessageClass()", "Item.Display()"}));
    try {
        TCltOutlook::OpenItem(FStore, FItemId, TCltOutlook::oiForward);
        FAIL() << "forward refused";
    } catch (const EQoError& e) {
        EXPECT_EQ(e.Message(), "Outlook cannot forward the message: Forwarding is blocked.");
    }
    EXPECT_THROW(TCltOutlook::OpenItem(FStore, FItemId, 7), Rtl::EAssertionFailed);
    EXPECT_THROW(TCltOutlook::OpenItem(FStore, "missing", TCltOutlook::oiDisplay), Rtl::EAssertionFailed);
}

TEST_F(CltOutlookTest, OutlookClosedByTheUserIsStartedAgain) {
    TCltOutlook::GetExplorer();
    // first keeps the old fake Outlook alive after Start replaces it, as its own fakes still refer
    // to it.
    auto first = FOutlook;
    *first->Dead = true;
    Start({5488});
    FOutlook->AddItem("10FF", false, "IPM.Note");
    TCltOutlook::CloseItem(FStore, FItemId);
    // The dead references answer nothing, so they log nothing: Outlook is simply started again.
    TLog expected = kStart;
    // The starting calls are expected twice, once for GetExplorer and once for CloseItem, which
    // finds the first Outlook gone.
    expected.insert(expected.end(), kStart.begin(), kStart.end());
    expected.insert(expected.end(), {"NameSpace.GetItemFromId(\"10FF\", \"01AB\")", "Item.Close(1)"});
    EXPECT_EQ(Calls(), expected);
}

TEST_F(CltOutlookTest, CommandBarControlsPresentAndAbsent) {
    TCltOutlook::SendReceive();
    TLog calls = Calls();
    // Only the last three calls are compared, because the first command also starts Outlook.
    EXPECT_EQ(TLog(calls.end() - 3, calls.end()),
              (TLog{"Explorer1.CommandBars()", "CommandBars.FindControl(omitted, 5488)", "Control5488.Execute()"}));
    TCltOutlook::ChooseForm();
    // A second explorer is shown for the command and closed afterwards, while the control is
    // looked up through Explorer1.
    EXPECT_EQ(Calls(), (TLog{"Explorer1.Parent()", "NameSpace.GetDefaultFolder(6)", "Inbox.GetExplorer(omitted)",
                             "Explorer2.Display()", "Explorer1.CommandBars()", "CommandBars.FindControl(omitted, 1910)",
                             "Control1910.Execute()", "Explorer2.Close()"}));

    // Of the controls tried for Send/Receive only the third exists now, so three lookups are
    // logged before 1677 is executed.
    FOutlook->ControlIds = {1677};
    TCltOutlook::SendReceive();
    calls = Calls();
    EXPECT_EQ(calls.back(), "Control1677.Execute()");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.find("FindControl") != std::string::npos; }),
              3);

    FOutlook->ControlIds = {};
    try {
        TCltOutlook::SendReceive();
        FAIL() << "no control";
    } catch (const EQoClientOutlookControlNotFound& e) {
        EXPECT_EQ(e.Message(), "Outlook command not found: Send/Receive.");
    }
    Calls();
    EXPECT_THROW(TCltOutlook::ChooseForm(), EQoClientOutlookControlNotFound);
    // The temporary explorer is closed even when the command is not found. It is number 3 because
    // the program's own is 1 and the earlier ChooseForm made 2.
    EXPECT_EQ(Calls().back(), "Explorer3.Close()");
}

TEST_F(CltOutlookTest, AttachedMessageSavedInThePrivateFolderAndOpened) {
    auto item = FOutlook->AddItem("10FF", false, "IPM.Note");
    std::string savedTo;
    auto attachment = FOutlook->Make("Attachment");
    // The fake writes a real file at the given path and remembers the path, so the test can check
    // where it went and that its content is there after the opening.
    attachment->On("SaveAsFile", [&](std::vector<TOleVariant>& args) {
        savedTo = args[0].AsString();
        Rtl::WriteFileAtomic(savedTo, "message");
        return TOleVariant();
    });
    item->Returns("Attachments", TOleVariant(attachment));
    TCltOutlook::OpenAttachment(FStore, FItemId, 2);
    // Opening the same attachment again must work too, after a first copy has been saved; savedTo
    // then holds the second path.
    TCltOutlook::OpenAttachment(FStore, FItemId, 2);
    TLog calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Item.Attachments(2)"), calls.end());
    std::string folder = Rtl::IncludeTrailingPathDelimiter(Win::PrivateTempFolder());
    EXPECT_EQ(Rtl::ExtractFilePath(savedTo), folder);
    EXPECT_TRUE(Rtl::StartsText("Attachmsg_", Rtl::ExtractFileName(savedTo)));
    EXPECT_EQ(Rtl::ExtractFileExt(savedTo), ".msg");
    EXPECT_EQ(Rtl::ReadFileText(savedTo), "message");
}

TEST_F(CltOutlookTest, PrintingClosesAnHtmlEditorFirst) {
    auto html = FOutlook->AddItem("01", false, "IPM.Note");
    auto htmlInspector = FOutlook->Make("HtmlInspector");
    htmlInspector->Returns("EditorType", 2);
    html->Returns("GetInspector", TOleVariant(htmlInspector));
    auto plain = FOutlook->AddItem("02", false, "IPM.Note");
    auto plainInspector = FOutlook->Make("TextInspector");
    plainInspector->On("EditorType",
                       [](std::vector<TOleVariant>&) -> TOleVariant { Auto::RaiseOleError("no editor"); });
    plain->Returns("GetInspector", TOleVariant(plainInspector));
    TCltOutlook::GetExplorer();
    Calls();
    TCltOutlook::PrintItem(FStore, std::string("\x01", 1));
    // The first print also makes an HTML item, which is kept: the second print makes none, and
    // CloseAll closes it. With EditorType 2 the inspector is closed before PrintOut.
    EXPECT_EQ(Calls(),
              (TLog{"Explorer1.Parent()", "Application.CreateItem(0)", "NewItem.HTMLBody=(\"<H1>HTML</H1>\")",
                    "NewItem.GetInspector()", "NameSpace.GetItemFromId(\"01\", \"01AB\")", "Item.GetInspector()",
                    "HtmlInspector.EditorType()", "HtmlInspector.Close(1)", "Item.PrintOut()"}));
    TCltOutlook::PrintItem(FStore, std::string("\x02", 1));
    // When asking for the editor type fails, the error does not come out of PrintItem; printing
    // goes on and the inspector is closed only afterwards.
    EXPECT_EQ(Calls(), (TLog{"Explorer1.Parent()", "NameSpace.GetItemFromId(\"02\", \"01AB\")", "Item.GetInspector()",
                             "TextInspector.EditorType()", "Item.PrintOut()", "TextInspector.Close(1)"}));
    TCltOutlook::CloseAll();
    EXPECT_EQ(Calls(), (TLog{"NewItem.Close(1)", "Explorer1.Close()"}));
}

TEST_F(CltOutlookTest, NewMessagesWithTheAttachmentsThatExist) {
    std::string file = TestSupport::MakeTempDir("outlook") + "Support.log";
    Rtl::WriteFileAtomic(file, "log");
    // Only the first file exists on disk; the name ending in .missing is passed over without an
    // error, so the log has a single Attachments.Add.
    TCltOutlook::NewMessageWithAttachments("support@example.org", "Support log", {file, file + ".missing"});
    EXPECT_EQ(Calls(), (TLog{"Application.GetNameSpace(\"MAPI\")", "Application.ActiveExplorer()",
                             "NameSpace.GetDefaultFolder(6)", "Inbox.GetExplorer(omitted)", "Application.CreateItem(0)",
                             "NewItem.Recipients()", "Recipients.Add(\"support@example.org\")",
                             "NewItem.Subject=(\"Support log\")", "NewItem.Attachments()",
                             "Attachments.Add(\"" + file + "\")", "NewItem.Display()"}));
}

}  // namespace
