/*
 * Checks which notifications a message store sends to an advise sink when folders and messages
 * change, through the test's own calls or through another process. The fixture sets up a new
 * store, advises a recording sink on it and takes everything down again. A test makes changes,
 * then calls Delivered, which waits for delivery and drains the sink, and compares the lines of
 * text it gets. Ids turn into short names only at that point, so a test can name an object after
 * its notification has arrived.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>

#include "MapiBuilder.h"
#include "MapiFaults.h"
#include "MapiNotify.h"
#include "MapiObject.h"
#include "MapiTestSupport.h"
#include "TestSupport.h"

extern char** environ;

using namespace Mapi;
using namespace MapiTest;

namespace {

// Records each notification; Take gives them as "<event> <type> <id> <parent> [<old id> <old
// parent>]" with the short names the test gave the ids, resolved when taken.
class TRecordingSink : public TMapiObject<IMAPIAdviseSink> {
public:
    void Name(const std::string& id, const std::string& name) {
        std::lock_guard lock(FLock);
        FNames[id] = name;
    }

    ULONG OnNotify(ULONG count, LPNOTIFICATION notifications) override {
        // The lock lets notifications come in on another thread while the test names ids or takes
        // lines.
        std::lock_guard lock(FLock);
        for (ULONG i = 0; i < count; ++i) {
            const NOTIFICATION& n = notifications[i];
            std::vector<std::string> line;
            // Ids are binary, so each one is copied with its byte count and a zero byte does not
            // cut it short. The copy also keeps the id usable after OnNotify has returned.
            auto id = [&](ULONG cb, LPENTRYID bytes) { line.emplace_back(reinterpret_cast<const char*>(bytes), cb); };
            if (n.ulEventType == fnevNewMail) {
                line.push_back("newmail");
                id(n.info.newmail.cbEntryID, n.info.newmail.lpEntryID);
                id(n.info.newmail.cbParentID, n.info.newmail.lpParentID);
            } else {
                static const std::map<ULONG, const char*> events = {{fnevObjectCreated, "created"},
                                                                    {fnevObjectDeleted, "deleted"},
                                                                    {fnevObjectModified, "modified"},
                                                                    {fnevObjectMoved, "moved"},
                                                                    {fnevObjectCopied, "copied"}};
                const OBJECT_NOTIFICATION& o = n.info.obj;
                line.push_back(std::string(events.at(n.ulEventType)) +
                               (o.ulObjType == MAPI_FOLDER ? " folder" : " message"));
                id(o.cbEntryID, o.lpEntryID);
                id(o.cbParentID, o.lpParentID);
                // Old ids are added when the notification has them, as for a move or a copy. Such
                // a line then has five parts: the event with its type, new id, new parent, old id
                // and old parent.
                if (o.cbOldID) {
                    id(o.cbOldID, o.lpOldID);
                    id(o.cbOldParentID, o.lpOldParentID);
                }
            }
            FSeen.push_back(std::move(line));
        }
        return 0;
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(FLock);
        std::vector<std::string> out;
        for (const std::vector<std::string>& line : FSeen) {
            std::string text = line[0];
            for (size_t i = 1; i < line.size(); ++i) {
                // An id without a name prints as "?". Tests rely on this for objects whose id they
                // never learn, such as the result of a copy.
                auto it = FNames.find(line[i]);
                text += " " + (it == FNames.end() ? std::string("?") : it->second);
            }
            out.push_back(text);
        }
        // Each Take gives just what came in since the one before, so a test can check its changes
        // step by step.
        FSeen.clear();
        return out;
    }

protected:
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IMAPIAdviseSink; }

private:
    std::mutex FLock;
    std::map<std::string, std::string> FNames;
    std::vector<std::vector<std::string>> FSeen;
};

class MapiNotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is kept so that a test can hand the same store to another process.
        FStore = NewStore("notify", &FPath);
        FInbox = TMapiBuilder::Folder(FStore, "Inbox");
        FSink = new TRecordingSink;
        FSink->Name(EntryIdOf(FInbox), "inbox");
        // The null entry id asks for changes in the whole store, so events in folders below the
        // inbox arrive too.
        ASSERT_EQ(FStore->Advise(0, nullptr,
                                 fnevNewMail | fnevObjectCreated | fnevObjectDeleted | fnevObjectModified |
                                     fnevObjectMoved | fnevObjectCopied | fnevExtended,
                                 FSink, &FConnection),
                  S_OK);
    }
    void TearDown() override {
        // Zero means that the test has already ended the advise itself.
        if (FConnection) {
            EXPECT_EQ(FStore->Unadvise(FConnection), S_OK);
        }
        FSink->Release();
        FInbox->Release();
        FStore->Release();
        TMapiNotifications::Shutdown();
        TMapiFaults::Reset();
        // The count comes last, after the fixture has released its own references and shut
        // delivery down. A reference that a test forgot to release shows up here.
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    std::vector<std::string> Delivered() {
        EXPECT_TRUE(TMapiNotifications::WaitForDelivery());
        return FSink->Take();
    }
    std::string Message(LPMAPIFOLDER folder, const std::string& subject, const std::string& name) {
        TMapiMessageDesc desc;
        desc.Subject = subject;
        std::string id;
        EXPECT_EQ(TMapiBuilder::AddMessage(folder, desc, &id), S_OK);
        FSink->Name(id, name);
        return id;
    }

    std::string FPath;
    LPMDB FStore = nullptr;
    LPMAPIFOLDER FInbox = nullptr;
    TRecordingSink* FSink = nullptr;
    ULONG FConnection = 0;
};

}  // namespace

TEST_F(MapiNotifyTest, EveryKindOfChangeIsReportedInOrder) {
    LPMAPIFOLDER sub = nullptr;
    ASSERT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, "Sub", nullptr, nullptr, 0, &sub), S_OK);
    FSink->Name(EntryIdOf(sub), "sub");
    std::string first = Message(FInbox, "One", "m1");
    ASSERT_EQ(TMapiBuilder::DeliverNewMail(FStore, first), S_OK);
    EXPECT_EQ(Delivered(),
              (std::vector<std::string>{"created folder sub inbox", "created message m1 inbox", "newmail m1 inbox"}));

    IMessage* message = nullptr;
    ULONG type = 0;
    ASSERT_EQ(FInbox->OpenEntry(static_cast<ULONG>(first.size()), reinterpret_cast<LPENTRYID>(first.data()), nullptr,
                                MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&message)),
              S_OK);
    // Clearing the read flag is the change behind the "modified" line expected below.
    ASSERT_EQ(message->SetReadFlag(CLEAR_READ_FLAG), S_OK);
    message->Release();
    SBinary bin = Bin(first);
    ENTRYLIST list{1, &bin};
    // The copy has to come before the move: both use the same id, and the move takes that message
    // out of the inbox.
    ASSERT_EQ(FInbox->CopyMessages(&list, nullptr, sub, 0, nullptr, 0), S_OK);
    ASSERT_EQ(FInbox->CopyMessages(&list, nullptr, sub, 0, nullptr, MESSAGE_MOVE), S_OK);
    std::vector<std::string> seen = Delivered();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "modified message m1 inbox");
    // The new ids are unknown to the test, hence "?". What follows is the new parent sub, the old
    // id m1 and the old parent inbox. The cut is at 16 because "copied message ?" has 16
    // characters; "moved message ?" has 15.
    EXPECT_EQ(seen[1].substr(0, 16), "copied message ?");
    EXPECT_EQ(seen[1].substr(16), " sub m1 inbox");
    EXPECT_EQ(seen[2].substr(0, 15), "moved message ?");
    EXPECT_EQ(seen[2].substr(15), " sub m1 inbox");

    std::string id = EntryIdOf(sub);
    SPropValue name{};
    name.ulPropTag = PR_DISPLAY_NAME;
    name.Value.lpszA = const_cast<char*>("Renamed");
    ASSERT_EQ(sub->SetProps(1, &name, nullptr), S_OK);
    ASSERT_EQ(sub->SaveChanges(0), S_OK);
    // The folder still holds the copied and the moved message, so the call passes DEL_MESSAGES.
    // Their removal is expected to give no lines of its own, just the one for the folder.
    ASSERT_EQ(FInbox->DeleteFolder(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), 0, nullptr,
                                   DEL_MESSAGES | DEL_FOLDERS),
              S_OK);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"modified folder sub inbox", "deleted folder sub inbox"}));
    sub->Release();

    // After Unadvise nothing more arrives.
    ASSERT_EQ(FStore->Unadvise(FConnection), S_OK);
    EXPECT_EQ(FStore->Unadvise(FConnection), MAPI_E_NOT_FOUND);
    // Keeps TearDown from calling Unadvise once more, which would give MAPI_E_NOT_FOUND as just
    // checked.
    FConnection = 0;
    Message(FInbox, "Two", "m2");
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(MapiNotifyTest, AChangeByMailstoreInAnotherProcessReachesTheSink) {
    std::string dir = TestSupport::MakeTempDir("notify-mail");
    std::string file = dir + "new.eml";
    FILE* out = std::fopen(file.c_str(), "w");
    std::fputs(
        "From: Anna <anna@example.org>\nTo: sam@example.org\nSubject: Fresh\n"
        "Message-ID: <fresh@example.org>\n\nNew mail.\n",
        out);
    // Closing flushes the buffered text, so the tool finds the complete message when it starts.
    std::fclose(out);
    std::string tool = TestSupport::BinDir() + "mailstore";
    const char* argv[] = {tool.c_str(), "deliver", FPath.c_str(), file.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns zero on success and an error number otherwise. The argument array must
    // end with a null pointer.
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    // Once the tool has exited with code zero, its delivery is done, and Delivered has a finished
    // change to wait for.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> seen = Delivered();
    // The message got its id in the other process, so it has no name here; the inbox was named in
    // SetUp.
    EXPECT_EQ(seen, (std::vector<std::string>{"created message ? inbox", "newmail ? inbox"}));
}
