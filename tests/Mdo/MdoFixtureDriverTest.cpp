// The in-memory driver answers as a store's driver does, so that tests built on it hold for the
// real one.

#include "MdoFixtureDriver.h"
#include "MdoOleStream.h"
#include "QoExceptions.h"

#include <gtest/gtest.h>

using namespace MdoFixture;

namespace {

// Holds copies of the name and kind, because the folder objects met on the walk are destroyed as
// it moves on.
struct TWalked {
    std::string Name;
    char Kind;
    int Depth;
};

// Depth first, each folder ahead of its children, so the output reads like an indented tree.
void Walk(TMdoFolderCollection& folders, TMdoFolder* folder, int depth, std::vector<TWalked>& out) {
    // NextSibling gets the current folder before the assignment destroys it, so the pointer is
    // valid during the call.
    for (auto child = folders.FirstChild(folder); child; child = folders.NextSibling(child.get())) {
        out.push_back({child->Name, child->Kind, depth});
        Walk(folders, child.get(), depth + 1, out);
    }
}

// Looks at direct children only and compares names exactly. The caller owns the folder returned;
// null means that there is none of that name.
std::unique_ptr<TMdoFolder> FindChild(TMdoFolderCollection& folders, TMdoFolder* parent, const std::string& name) {
    for (auto child = folders.FirstChild(parent); child; child = folders.NextSibling(child.get()))
        if (child->Name == name) return child;
    return nullptr;
}

// A store-ready list of the ids.
struct TEntryList {
    // Items point into the strings of Ids, and List points into Items, so they are filled in this
    // order. Neither vector may change afterwards, and a copy of the object would still point into
    // the original.
    explicit TEntryList(std::vector<TMdoEntryId> ids) : Ids(std::move(ids)) {
        for (auto& id : Ids) Items.push_back({static_cast<uint32_t>(id.size()), reinterpret_cast<uint8_t*>(id.data())});
        List.cValues = static_cast<uint32_t>(Items.size());
        List.lpbin = Items.data();
    }
    std::vector<TMdoEntryId> Ids;
    std::vector<TMdoEntryListItem> Items;
    TMdoEntryList List;
};

std::string Text(TMdoBody* body) {
    TMemoryStream* copy = body ? body->GetMemoryStream() : nullptr;
    return copy ? copy->ToString() : "<none>";
}

}  // namespace

TEST(MdoFixtureDriver, FolderTreeHasTheStoreLayout) {
    TFixtureDriver driver("Ann");
    // Asking for a path creates the folders on it that do not exist yet.
    driver.Folder("Inbox/Projects");
    driver.AddStore("Archive");
    driver.Logon("Ann", false, false);
    TMdoFolder* root = driver.Folders->Root.get();
    EXPECT_EQ(MdoKindRootOfStores, root->Kind);
    EXPECT_EQ("Ann", root->Name);
    std::vector<TWalked> walked;
    Walk(*driver.Folders, root, 0, walked);
    std::string shape;
    // Entries at depth 0 are kept only if they are one of the two stores. Each level adds a space
    // before the kind letter, so Projects, two levels below its store, comes out as "  HProjects".
    for (const TWalked& w : walked)
        if (w.Depth > 0 || w.Name == "Personal Folders" || w.Name == "Archive")
            shape += std::string(w.Depth, ' ') + w.Kind + w.Name + "\n";
    // Stores and folders in the order of their names, as the store's tables give them.
    const char* standard = " OCalendar\n PContacts\n NDeleted Items\n JDrafts\n KInbox\n";
    // The standard folders are split after Inbox so that Projects can be set between the halves
    // for the default store; Archive has the halves joined.
    const char* rest = " QJournal\n RNotes\n LOutbox\n MSent Items\n STasks\n";
    EXPECT_EQ(std::string("GArchive\n") + standard + rest + "GPersonal Folders\n" + standard + "  HProjects\n" + rest,
              shape);

    // Archive sorts ahead of Personal Folders, so the default store is the second one here and has
    // to be recognised by its flag, not by its place.
    auto archive = driver.Folders->FirstChild(root);
    auto store = driver.Folders->NextSibling(archive.get());
    EXPECT_FALSE(archive->IsDefaultStore);
    EXPECT_TRUE(store->IsDefaultStore);
    EXPECT_EQ(driver.StoreEntryId, store->StoreEntryId);
    EXPECT_EQ(driver.DefaultStore().Top->EntryId, store->EntryId);
    // Entry ids hold zero bytes, so they must be passed and compared with their length, not as C
    // strings.
    EXPECT_NE(std::string::npos, store->EntryId.find('\0'));
}

TEST(MdoFixtureDriver, SummariesAndMessagesReadBackAsLoaded) {
    TFixtureDriver driver;
    auto& model = driver.AddMessage("Inbox");
    model.Subject = "Lunch";
    // Sender and From are the same person here, which is why the From list read back below is
    // empty while the sender list has one entry.
    model.SetSender("Ann", "ann@example.com").SetFrom("Ann", "ann@example.com").AddTo("Bob", "bob@example.com");
    model.PlainBody = "abc";
    model.HtmlBody = "<p>Hello <b>there</b></p>";
    model.AddAttachment("a.txt", "text/plain", "one");
    model.AddAttachment("b.bin", "", "two");
    model.AddEmbedded().Subject = "Inner";
    driver.AddMessage("Inbox").SetSender("Carl", "");

    auto inbox = driver.GetFolder(driver.StoreEntryId, driver.Folder("Inbox").EntryId);
    ASSERT_TRUE(inbox);
    EXPECT_EQ(MdoKindInbox, inbox->Kind);
    auto summaries = driver.CreateSummaries(inbox.get());
    auto first = summaries->Next();
    auto second = summaries->Next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(nullptr, summaries->Next());
    EXPECT_EQ("ann@example.com", first->Sender);
    // This sender has no address, so the summary shows the name in its place.
    EXPECT_EQ("Carl", second->Sender);
    EXPECT_TRUE(first->HasAttach);
    EXPECT_TRUE(first->Unread);

    auto message = summaries->GetMessage(first.get());
    ASSERT_TRUE(message);
    EXPECT_EQ(1, message->Send->Count);
    EXPECT_EQ(0, message->From->Count);
    EXPECT_EQ("bob@example.com", message->To->First()->Address);
    EXPECT_EQ(driver.Folder("Inbox").EntryId, message->ParentEntryId);
    EXPECT_EQ(3, message->Bodies->Count);
    // The bodies come in a fixed order, HTML, plain, RTF, and First and Next walk through them, so
    // the checks below depend on the order of these calls.
    TMdoBody* html = message->Bodies->First();
    EXPECT_EQ("HTML", html->MediaSubtype);
    // The copy of an HTML body is its text without the tags; a space is left at the end.
    EXPECT_EQ("Hello there ", Text(html));
    EXPECT_EQ("abc", Text(message->Bodies->Next()));
    EXPECT_EQ("<none>", Text(message->Bodies->Next()));  // RTF: the model has none
    // The exact value is pinned, because CheckChanged compares it with one kept in a reference:
    // another way of computing it would make unchanged messages look changed.
    EXPECT_EQ(0xCADBBE3Du, message->BodyInfoCrc());

    ASSERT_TRUE(message->Attachments);
    EXPECT_EQ(3, message->Attachments->Count);
    TMdoAttach* a = message->Attachments->First();
    // The reference is the attachment's position as text, counted from 0.
    EXPECT_EQ("0", a->Reference);
    EXPECT_EQ("text", a->MediaType);
    ASSERT_TRUE(a->GetOleStream());
    // Zeroed and larger than the content, so the three bytes read are followed by the zero that
    // the string comparison needs.
    char data[8] = {};
    EXPECT_EQ(3, a->GetOleStream()->Read(data, sizeof data));
    EXPECT_STREQ("one", data);
    // Steps over b.bin to reach the embedded message, the third attachment.
    message->Attachments->Next();
    TMdoAttach* inner = message->Attachments->Next();
    EXPECT_EQ("message", inner->MediaType);
    EXPECT_EQ("x-mapi", inner->MediaSubtype);
    EXPECT_EQ("Inner", inner->Name);
    EXPECT_EQ("Inner", inner->GetEmbeddedMessage()->Subject);

    auto plain = driver.GetMessage(driver.StoreEntryId, second->EntryId);
    // A message without attachments has a null collection, not an empty one, so callers must test
    // the pointer before using it.
    EXPECT_EQ(nullptr, plain->Attachments);
    EXPECT_EQ(0u, plain->AttachInfoCrc());
    // With no body text the value is all ones, whereas the attachment value of a message without
    // attachments is 0.
    EXPECT_EQ(0xFFFFFFFFu, plain->BodyInfoCrc());
}

TEST(MdoFixtureDriver, ChangeValuesFollowTheCatalogCrc) {
    TFixtureDriver driver;
    auto& model = driver.AddMessage("Inbox");
    model.AddAttachment("a", "", "");
    model.AddAttachment("b", "", "");
    auto message = driver.GetMessage(driver.StoreEntryId, model.EntryId);
    EXPECT_EQ(0x30BEDBC9u, message->AttachInfoCrc());
}

TEST(MdoFixtureDriver, MissingMessagesAndStoreErrors) {
    TFixtureDriver driver;
    auto& model = driver.AddMessage("Inbox");
    TMdoEntryId id = model.EntryId;
    auto inbox = driver.GetFolder(driver.StoreEntryId, driver.Folder("Inbox").EntryId);
    auto summaries = driver.CreateSummaries(inbox.get());
    // Taken while the message still exists, so that afterwards the summary names one that is gone.
    auto summary = summaries->Next();
    driver.RemoveMessage(id);
    EXPECT_THROW(driver.GetMessage(driver.StoreEntryId, id), EMdoMapiMissingMessage);
    EXPECT_THROW(summaries->GetMessage(summary.get()), EMdoMapiMissingMessage);
    TMdoChangeFlags flags = 0xFF;
    // The default reference does not agree with the summary, so the message is looked up.
    // CheckChanged turns the missing message into null and cleared flags, where GetMessage throws.
    EXPECT_EQ(nullptr, summaries->CheckChanged(summary.get(), TMdoReference(), false, false, flags));
    EXPECT_EQ(0, flags);
    EXPECT_THROW(driver.GetMessage("no store", id), EMdoError);
    // An unknown folder gives null, while an unknown store, above, is an error.
    EXPECT_EQ(nullptr, driver.GetFolder(driver.StoreEntryId, "no folder"));
    EXPECT_THROW(driver.CreateSummaries(nullptr), EMdoException);

    driver.FailOn("Next", [] { throw EMdoError("MAPI - Call failed"); });
    // The failure is set for Next only, so making the summaries still works and the error comes
    // with the first read.
    auto again = driver.CreateSummaries(inbox.get());
    EXPECT_THROW(again->Next(), EMdoError);
    // The lookup of "no folder" is counted along with the one that found the inbox.
    EXPECT_EQ(2, driver.Calls("GetFolder"));
}

TEST(MdoFixtureDriver, MessageOperationsChangeTheStore) {
    TFixtureDriver driver;
    // The ids are copied out because the operations below take a message out of its folder or give
    // it a new id.
    TMdoEntryId a = driver.AddMessage("Inbox").EntryId;
    TMdoEntryId b = driver.AddMessage("Inbox").EntryId;
    TMdoEntryId inbox = driver.Folder("Inbox").EntryId;
    TMdoEntryId target = driver.Folder("Kept").EntryId;
    TEntryList both({a, b});
    driver.SetUnread(driver.StoreEntryId, inbox, false, &both.List);
    EXPECT_FALSE(driver.FindMessage(a)->Unread);
    driver.SetTag(driver.StoreEntryId, inbox, "Follow up", TMdoTag::Set, &both.List);
    EXPECT_EQ(TMdoTag::Set, driver.FindMessage(b)->Tag);

    TEntryList one({a});
    driver.MoveMessage(driver.StoreEntryId, inbox, &one.List, target);
    // A moved message gets a new entry id, so its old id no longer finds it.
    EXPECT_THROW(driver.GetMessage(driver.StoreEntryId, a), EMdoMapiMissingMessage);
    EXPECT_EQ(1u, driver.Folder("Kept").Messages.size());
    // The list names one message that is gone and one that is there. The call throws, yet the
    // other message is deleted, as the empty inbox below shows.
    EXPECT_THROW(driver.DeleteMessage(driver.StoreEntryId, inbox, &both.List), EMdoError);  // a is gone
    EXPECT_TRUE(driver.Folder("Inbox").Messages.empty());
    // The new id can be had only from the target folder, since the move does not return it.
    TMdoEntryId moved = driver.Folder("Kept").Messages[0]->EntryId;
    TEntryList recycled({moved});
    driver.RecycleMessage(driver.StoreEntryId, target, &recycled.List);
    EXPECT_EQ(1u, driver.Folder("Deleted Items").Messages.size());
}

TEST(MdoFixtureDriver, FolderOperationsRaiseTheCatalogErrors) {
    TFixtureDriver driver;
    TMdoEntryId store = driver.StoreEntryId;
    TMdoEntryId inbox = driver.Folder("Inbox").EntryId;
    TMdoEntryId projects = driver.Folder("Inbox/Projects").EntryId;
    auto made = driver.NewFolder(store, inbox, "Projects");
    ASSERT_TRUE(made);
    // NewFolder gets round a name that is taken by adding a number. RenameFolder, below, refuses
    // it instead, and treats "projects" and "Projects" as the same name.
    EXPECT_EQ("Projects1", made->Name);
    EXPECT_THROW(driver.RenameFolder(store, made->EntryId, "projects"), EQoErrorDuplicateFolderName);
    // The target lies inside the folder to be moved, which would cut both off from the tree.
    EXPECT_THROW(driver.MoveFolder(store, inbox, projects), EQoErrorFolderRecursiveMove);
    driver.DeleteFolder(store, projects);
    EXPECT_EQ(nullptr, driver.GetFolder(store, projects));
    EXPECT_EQ(nullptr, driver.FindFolder(projects));

    // A folder from CreateFolder belongs to no parent at first: SetName gives it a name, trimmed
    // of outer spaces and not blank, and AddFolder then puts it into the tree.
    auto fresh = driver.CreateFolder();
    EXPECT_THROW(fresh->SetName("  "), EMdoException);
    fresh->SetName(" Notes 2 ");
    EXPECT_EQ("Notes 2", fresh->Name);
    auto existing = driver.GetFolder(store, inbox);
    // SetName is for new folders; one already in the store is renamed through RenameFolder.
    EXPECT_THROW(existing->SetName("x"), EMdoException);
    TMdoFolder* root = driver.Folders->Root.get();
    auto storeFolder = driver.Folders->FirstChild(root);
    auto top = driver.Folders->FirstChild(storeFolder.get());
    // The root holds stores, not folders. After the refusal the same object can still be added
    // elsewhere.
    EXPECT_THROW(driver.Folders->AddFolder(fresh.get(), root), EMdoException);
    driver.Folders->AddFolder(fresh.get(), top.get());
    // Looks the folder up again from the root, so the check goes through the store and not through
    // the objects used for adding. The temporary parents live until the whole expression is done.
    EXPECT_TRUE(FindChild(*driver.Folders, driver.Folders->FirstChild(driver.Folders->FirstChild(root).get()).get(),
                          "Notes 2"));
}
