/*
 * Imports mail from single files, mbox files and directories with a cur folder into a store that
 * the fixture makes for each test, then reads the folders back through MAPI calls and compares
 * plain strings. ReadBack keys messages by subject and so merges equal subjects, while Subjects
 * keeps one entry for each message and serves for exact counts. Faults set through TMapiFaults
 * stay in this process; the kill test instead runs the mailstore program on the same store file.
 * Every MAPI reference a test takes must be released before TearDown, which expects a live object
 * count of zero. The date test at the end works on message descriptions alone and needs no store.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "MapiBuilder.h"
#include "MapiFaults.h"
#include "MapiMailImport.h"
#include "MapiMimeImport.h"
#include "RtlDateTime.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiStoreFile.h"
#include "MapiStream.h"
#include "MapiTestSupport.h"
#include "MapiUtil.h"
#include "TestSupport.h"

using namespace Mapi;
using namespace MapiTest;

namespace {

// Binary mode keeps \r, NUL and raw 8-bit bytes as the case gives them. The path comes back so
// that a call can stand directly in a list of sources.
std::string WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

// Starts mailstore with its output to /dev/null; 0 when it cannot start.
pid_t StartMailstore(std::vector<std::string> arguments) {
    // posix_spawn does not search PATH, so the full path goes in front, where it serves both as
    // argv[0] and as the file to run.
    arguments.insert(arguments.begin(), TestSupport::BinDir() + "mailstore");
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, which must not change from here until
    // the spawn has returned. The closing null marks the end of the list.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns an error number and leaves pid unspecified on failure, so pid is set
    // back to 0 for the callers that test for it.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs mailstore to its end; its exit status.
int RunMailstore(const std::vector<std::string>& arguments) {
    pid_t pid = StartMailstore(arguments);
    int status = 0;
    // -1 stands for a tool that did not start or could not be waited for, which no exit status can
    // be mistaken for.
    if (pid == 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    // A death by signal is reported the way shells do it, as 128 plus the signal: SIGKILL, 9,
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts mailstore and kills it (SIGKILL) once it opens `fifo` to read it; the signal that ended it.
int KillMailstoreAt(const std::string& fifo, const std::vector<std::string>& arguments) {
    pid_t pid = StartMailstore(arguments);
    if (pid == 0) return -1;
    // Should the tool end before it reaches the fifo, a reader of our own lets the open below return.
    std::thread watcher([&] {
        // WNOWAIT reports the end of the child but leaves it unreaped. The pid therefore stays
        // reserved until the kill below has been sent, and the last waitpid still finds the
        // status.
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    });
    // Opening a fifo for writing blocks until somebody opens it for reading, so the return of this
    // call is the signal that the tool has reached the fifo. Nothing is written to it, so the tool
    // gets no data from it before the kill.
    int writer = ::open(fifo.c_str(), O_WRONLY);
    ::kill(pid, SIGKILL);
    // The kill ends the child, which lets the watcher's waitid return and its non-blocking open
    // finish. The join has to come before the waitpid, since a reaped child would no longer be
    // there for the watcher to wait on.
    watcher.join();
    ::close(writer);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool that ended by itself yields -1 here, so a test that expects SIGKILL also proves that
    // the import was still running.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Gives each test its own store, along with the path of its file for the tests that read the file
// directly or hand it to mailstore.
class MapiImportTest : public ::testing::Test {
protected:
    void SetUp() override { FStore = NewStore("import", &FPath); }
    void TearDown() override {
        // The store has to go before the count is taken, as it is a live object itself. A table,
        // message or folder that a test or helper forgot to release shows up here as a failure of
        // that test.
        FStore->Release();
        TMapiFaults::Reset();
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    // One value of every message of a folder, as rows for FreeProws.
    static LPSRowSet Column(LPMAPIFOLDER folder, ULONG tag) {
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(folder->GetContentsTable(0, &table), S_OK);
        // SizedSPropTagArray declares a structure with room for one tag and the layout of
        // SPropTagArray, which is why the cast in the next call works.
        SizedSPropTagArray(1, columns) = {1, {tag}};
        LPSRowSet rows = nullptr;
        // A row limit of 0 asks for all rows. They are allocated apart from the table and outlive
        // its release; the caller frees them with FreeProws.
        EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
        table->Release();
        return rows;
    }
    // Subject → the message's values as text, for every message of a folder.
    std::map<std::string, std::map<std::string, std::string>> ReadBack(const std::string& path) {
        LPMAPIFOLDER folder = nullptr;
        EXPECT_EQ(OpenFolderByPath(FStore, path, &folder), S_OK);
        LPSRowSet rows = Column(folder, PR_ENTRYID);
        // A later message with the same subject replaces an earlier one. The size of the map
        // therefore equals the number of messages only where the subjects differ, as the tests
        // that compare it arrange.
        std::map<std::string, std::map<std::string, std::string>> out;
        for (ULONG i = 0; i < rows->cRows; ++i) {
            // The entry ID points into the row set, so the rows are freed only after the loop has
            // opened the messages.
            const SBinary& id = rows->aRow[i].lpProps[0].Value.bin;
            ULONG type = 0;
            LPUNKNOWN unknown = nullptr;
            EXPECT_EQ(folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type, &unknown), S_OK);
            // With no interface named, OpenEntry returns the standard one for the object, which is
            // IMessage for an entry of a contents table.
            auto* message = static_cast<IMessage*>(unknown);
            std::map<std::string, std::string> values = Describe(message);
            out[values["subject"]] = values;
            message->Release();
        }
        FreeProws(rows);
        folder->Release();
        return out;
    }
    // Reads one small property as text. Types other than long and boolean are taken as 8-bit
    // strings, so a binary or time tag must not be passed here; Describe reads the submit time on
    // its own for that reason.
    static std::string Text(LPMAPIPROP object, ULONG tag) {
        LPSPropValue v = nullptr;
        // A property that is missing and one that is empty both read as "", so a case that expects
        // "" accepts either.
        if (HrGetOneProp(object, tag, &v) != S_OK) return "";
        std::string s =
            PROP_TYPE(tag) == PT_LONG || PROP_TYPE(tag) == PT_BOOLEAN ? Rtl::IntToStr(v->Value.l) : v->Value.lpszA;
        // The value has been copied into the string by now; freeing it earlier would leave lpszA
        // dangling.
        MAPIFreeBuffer(v);
        return s;
    }
    // Reads a value through IStream, which carries its length with it. A body with a NUL inside,
    // such as "one\0two\n", comes back with all 8 bytes, where Text would stop after "one".
    static std::string Stream(LPMAPIPROP object, ULONG tag) {
        LPUNKNOWN unknown = nullptr;
        if (object->OpenProperty(tag, &IID_IStream, 0, 0, &unknown) != S_OK) return "";
        std::string content;
        ReadWholeStream(static_cast<IStream*>(unknown), content);
        unknown->Release();
        return content;
    }
    // Flattens a message into named strings so that the tables of expectations can compare any
    // field in the same way. Its MAPI calls are made without expectations of their own: a property
    // that cannot be read appears as an empty value and fails the comparison of the test.
    static std::map<std::string, std::string> Describe(IMessage* message) {
        std::map<std::string, std::string> v;
        v["subject"] = Text(message, PR_SUBJECT);
        v["sender"] = Text(message, PR_SENDER_NAME) + " <" + Text(message, PR_SENDER_EMAIL_ADDRESS) + ">";
        v["to"] = Text(message, PR_DISPLAY_TO);
        v["cc"] = Text(message, PR_DISPLAY_CC);
        // Masks the flags down to the read bit, giving "1" or "0". std::stoll throws on an empty
        // string, so this relies on the store providing PR_MESSAGE_FLAGS for each message.
        v["read"] = Rtl::IntToStr(std::stoll(Text(message, PR_MESSAGE_FLAGS)) & MSGFLAG_READ);
        v["flag"] = Text(message, PR_FLAG_STATUS);
        v["body"] = Stream(message, PR_BODY);
        v["html"] = Stream(message, PR_BODY_HTML);
        // Only the presence of compressed RTF is recorded, as its bytes are not text that an
        // expectation could spell out.
        v["rtf"] = Stream(message, PR_RTF_COMPRESSED).empty() ? "" : "yes";
        v["id"] = Text(message, PR_INTERNET_MESSAGE_ID);
        v["headers"] = Text(message, PR_TRANSPORT_MESSAGE_HEADERS).substr(0, 0);
        v["has headers"] =
            Text(message, PR_TRANSPORT_MESSAGE_HEADERS).find("Received:") != std::string::npos ? "1" : "0";
        // Starts as null because the property may be missing, and MAPIFreeBuffer accepts null.
        LPSPropValue submit = nullptr;
        v["dated"] = HrGetOneProp(message, PR_CLIENT_SUBMIT_TIME, &submit) == S_OK ? "1" : "0";
        MAPIFreeBuffer(submit);
        LPMAPITABLE table = nullptr;
        message->GetAttachmentTable(0, &table);
        // The order of these tags is the order of the values in a row: a[0] is the number, a[1]
        // the long file name and a[2] the method.
        SizedSPropTagArray(3, columns) = {3, {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME, PR_ATTACH_METHOD}};
        LPSRowSet rows = nullptr;
        HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows);
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SPropValue* a = rows->aRow[i].lpProps;
            IAttach* attach = nullptr;
            message->OpenAttach(a[0].Value.ul, nullptr, 0, &attach);
            // An embedded message is stored as an object rather than as bytes, so it is opened as
            // IMessage and shown by its subject in brackets, for example "[Original question]".
            if (a[2].Value.l == ATTACH_EMBEDDED_MSG) {
                LPUNKNOWN inner = nullptr;
                attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &inner);
                v["attachments"] += "[" + Text(static_cast<IMessage*>(inner), PR_SUBJECT) + "]";
                inner->Release();
            } else {
                // A file is shown as its name and its size in bytes, and the entries follow one
                // another without a separator, as in "ausflug-1.png(49)ausflug-2.png(72)". A
                // message without attachments gets no such key at all; looking it up later with []
                // yields "".
                v["attachments"] += std::string(a[1].Value.lpszA) + "(" +
                                    Rtl::IntToStr(static_cast<int64_t>(Stream(attach, PR_ATTACH_DATA_BIN).size())) +
                                    ")";
            }
            attach->Release();
        }
        FreeProws(rows);
        table->Release();
        return v;
    }
    // The subjects of a folder's messages, sorted, one for each message.
    std::vector<std::string> Subjects(const std::string& path) {
        LPMAPIFOLDER folder = nullptr;
        EXPECT_EQ(OpenFolderByPath(FStore, path, &folder), S_OK);
        LPSRowSet rows = Column(folder, PR_SUBJECT);
        std::vector<std::string> subjects;
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SPropValue& subject = rows->aRow[i].lpProps[0];
            // A column that a message lacks comes back with type PT_ERROR, and its lpszA must not
            // be read then. Such a message still counts, with an empty subject.
            subjects.emplace_back(PROP_TYPE(subject.ulPropTag) == PT_STRING8 ? subject.Value.lpszA : "");
        }
        FreeProws(rows);
        folder->Release();
        // This is byte order, not number order: "Mail 10" comes before "Mail 2". Expected lists
        // have to be sorted in the same way before they are compared.
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }
    // The objects of a type in the store file, as another reader of the file sees them.
    int64_t CountObjects(ULONG type) const {
        sqlite3* db = nullptr;
        sqlite3_stmt* q = nullptr;
        // Stays -1 when the file cannot be opened or queried, so that such a failure is not taken
        // for a count of zero.
        int64_t count = -1;
        // A second, read-only connection sees just what has been committed to the file, not what
        // the store still holds in an open transaction.
        if (sqlite3_open_v2(FPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM objects WHERE type = ?", -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(q, 1, type);
            if (sqlite3_step(q) == SQLITE_ROW) count = sqlite3_column_int64(q, 0);
        }
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one. Both calls accept null, and a failed open can still leave a handle that needs
        // closing.
        sqlite3_finalize(q);
        sqlite3_close(db);
        return count;
    }
    LPMDB FStore = nullptr;
    std::string FPath;
};

}  // namespace

TEST_F(MapiImportTest, TheSampleSetReadsBackPropertyByProperty) {
    std::string sample = TestSupport::DataPath("mail/sample/");
    TMailImportOptions options;
    options.HtmlAsRtf = true;
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {sample + "Inbox"}, options, TMailImportMode::Import, result), S_OK)
        << result.Error;
    EXPECT_EQ(result.Messages, 24u);
    // The folder has to exist before the import, which answers MAPI_E_NOT_FOUND for an unknown
    // path. The reference is dropped at once because ImportMail finds the folder by its path.
    LPMAPIFOLDER projects = TMapiBuilder::Folder(FStore, "Projects");
    projects->Release();
    ASSERT_EQ(ImportMail(FStore, "Projects", {sample + "Projects"}, {}, TMailImportMode::Import, result), S_OK)
        << result.Error;
    // The same result object was used for the Inbox. The count is 6 and not 30, so each import
    // starts its counts again.
    EXPECT_EQ(result.Messages, 6u);

    auto inbox = ReadBack("Inbox");
    // The map merges equal subjects, so 24 entries also show that no two messages of the sample
    // share one.
    ASSERT_EQ(inbox.size(), 24u);
    for (auto& [subject, v] : inbox) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(v["has headers"], "1");
        EXPECT_EQ(v["dated"], "1");
        EXPECT_FALSE(v["id"].empty());
    }
    struct TExpect {
        const char* Subject;
        const char* Field;
        const char* Value;
    } expected[] = {
        {"Lunch on Friday?", "sender", "Anna Lindqvist <anna@lindqvist.example>"},
        {"Lunch on Friday?", "to", "Sam Reader"},
        {"Lunch on Friday?", "body", "Hi Sam,\n\nshall we have lunch on Friday at the usual place?\n\nAnna\n"},
        {"Réunion de lundi", "cc", "Anna Lindqvist"},
        {"Réunion de lundi", "sender", "Chloé Martin <chloe@martin.example>"},
        {"Встреча в четверг", "body", "Привет, Сэм!\n\nВстреча переносится на четверг, 10:00.\n\nДмитрий\n"},
        {"Καλημέρα από την Αθήνα", "body", "Γεια σου Sam,\n\nστέλνω τις φωτογραφίες αύριο.\n\nΕλένη\n"},
        {"会議の資料について", "body", "サムさん\n\n明日の会議の資料を送ります。よろしくお願いします。\n\n田中\n"},
        {"项目进度", "body", "Sam，你好：\n\n项目进展顺利，下周交付第一版。\n\n李伟\n"},
        {"Grüße aus München", "sender", "Jonas Weber <jonas@weber.example>"},
        {"Newsletter March", "rtf", "yes"},
        {"Newsletter March", "body", "March news\n\nOur spring sale starts today.\n"},
        {"Menu de la cantine", "html",
         "<html><body><p>Lundi&nbsp;: <b>crêpes</b> et salade.</p><p>Mardi&nbsp;: soupe à l'oignon.</p></body></html>"},
        {"Menu de la cantine", "read", "0"},
        {"Lunch on Friday?", "read", "1"},
        {"Status update", "read", "0"},
        {"Invoice 2024-031", "attachments", "invoice-2024-031.txt(36)"},
        {"Inline logo", "attachments", "logo.gif(14)"},
        {"FW: Original question", "attachments", "[Original question]"},
        {"Team dinner", "cc", "Anna Lindqvist; Bruno Ferreira; Chloé Martin"},
    };
    for (const TExpect& e : expected) {
        SCOPED_TRACE(std::string(e.Subject) + " " + e.Field);
        // The check comes before the lookup because [] would add an empty entry for a missing
        // subject and hide the cause behind a wrong value.
        ASSERT_TRUE(inbox.count(e.Subject));
        EXPECT_EQ(inbox[e.Subject][e.Field], e.Value);
    }
    auto other = ReadBack("Projects");
    EXPECT_EQ(other["Fotos vom Ausflug"]["attachments"], "ausflug-1.png(49)ausflug-2.png(72)");
    EXPECT_EQ(other["Отчёт.csv"]["attachments"], "Отчёт.csv(35)");
    EXPECT_EQ(other["Отчёт.csv"]["flag"], "2");
}

TEST_F(MapiImportTest, FilesThatAreNotMailAreSkippedAndNamed) {
    std::string dir = TestSupport::MakeTempDir("import-bad");
    auto write = [&](const std::string& name, const std::string& text) { return WriteFile(dir + name, text); };
    std::string good = write("good.eml", "From: a@example.org\nSubject: Good\n\nfine\n");
    // The length counts the two control bytes and the 16 characters after them, without the
    // closing NUL.
    std::string bad = write("bad.eml", std::string("\x01\x02 not mail at all", 18));
    std::string mbox =
        write("box.mbox",
              "From a@example.org Mon Jan  1 00:00:00 2024\nFrom: a@example.org\nSubject: M1\n\n"
              "one\n\nFrom b@example.org Mon Jan  1 00:00:00 2024\nFrom: b@example.org\nSubject: M2\n\ntwo\n");
    // Begins with a continuation line that has no header before it. The file must still count as
    // mail, since proper headers follow.
    std::string folded =
        write("folded.eml", "\tby relay.example.org with SMTP\nFrom: c@example.org\nSubject: Folded\n\nbody\n");
    TMailImportResult result;
    // A missing source or folder stops the import before anything is written.
    EXPECT_EQ(ImportMail(FStore, "Nowhere", {good}, {}, TMailImportMode::Import, result), MAPI_E_NOT_FOUND);
    EXPECT_NE(result.Error.find("Nowhere"), std::string::npos);
    // The good file comes first in the list, yet it must not be written either: the empty Inbox
    // checked below shows that the sources are examined before the first message goes in.
    EXPECT_EQ(ImportMail(FStore, "Inbox", {good, dir + "missing.eml"}, {}, TMailImportMode::Import, result),
              MAPI_E_CORRUPT_DATA);
    EXPECT_NE(result.Error.find("missing.eml"), std::string::npos);
    EXPECT_TRUE(ReadBack("Inbox").empty());

    ASSERT_EQ(ImportMail(FStore, "Inbox", {good, bad, mbox, folded}, {}, TMailImportMode::Import, result), S_OK)
        << result.Error;
    // One each from good.eml and folded.eml and two from box.mbox; bad.eml is passed over without
    // stopping the others.
    EXPECT_EQ(result.Messages, 4u);
    ASSERT_EQ(result.Skipped.size(), 1u);
    EXPECT_NE(result.Skipped[0].find("bad.eml: not a mail message"), std::string::npos);
    auto inbox = ReadBack("Inbox");
    EXPECT_EQ(inbox.size(), 4u);
    EXPECT_EQ(inbox["M2"]["body"], "two\n");
    // An address without a display name serves as the name as well.
    EXPECT_EQ(inbox["Folded"]["sender"], "c@example.org <c@example.org>");
}

TEST_F(MapiImportTest, MailWithEmptyPartsIsImportedWhole) {
    const std::string dir = TestSupport::MakeTempDir("import-empty");
    ::mkdir((dir + "cur").c_str(), 0700);
    // The blank line at the end closes the message headers, so what a case adds after this starts
    // with the first boundary.
    const std::string mixed = "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n";
    struct TCase {
        const char* Subject;
        std::string Rest;  // after the Subject line
        // The line break before a boundary belongs to the boundary, so "hello\n--b" gives "hello".
        // A body outside a multipart keeps its last line break, as in "body\n".
        const char* Body;
        const char* Attachments;
    } cases[] = {
        {"zero-byte attachment",
         mixed + "--b\nContent-Type: text/plain\n\nhello\n--b\nContent-Type: text/plain\n"
                 "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a.txt\"\n\n--b--\n",
         "hello", "a.txt(0)"},
        {"no body", "\n", "", ""},
        {"empty text part", mixed + "--b\nContent-Type: text/plain\n\n--b--\n", "", ""},
        {"empty fields", "To:\nCc: \nX-Empty:\nContent-Type: text/plain; charset=\"\"\n\nbody\n", "body\n", ""},
        {"", "\nno subject\n", "no subject\n", ""},
    };
    // The names follow the maildir form, where the letters after ":2," are flags and S means seen.
    // The number in front only keeps the names apart.
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteFile(dir + "cur/" + std::to_string(i) + ":2,S",
                  std::string("From: a@example.org\nSubject: ") + cases[i].Subject + "\n" + cases[i].Rest);
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {dir}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, std::size(cases));
    EXPECT_TRUE(result.Skipped.empty());
    auto inbox = ReadBack("Inbox");
    ASSERT_EQ(inbox.size(), std::size(cases));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Subject);
        // One case has an empty subject, so "" is a key like the others here.
        ASSERT_TRUE(inbox.count(c.Subject));
        EXPECT_EQ(inbox[c.Subject]["body"], c.Body);
        EXPECT_EQ(inbox[c.Subject]["attachments"], c.Attachments);
    }
    // The rows that a pass reads carry every message too.
    EXPECT_EQ(Subjects("Inbox").size(), std::size(cases));
}

TEST_F(MapiImportTest, UntidyMailKeepsItsContent) {
    const std::string dir = TestSupport::MakeTempDir("import-untidy");
    ::mkdir((dir + "cur").c_str(), 0700);
    const std::string mixed = "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n";
    struct TCase {
        const char* Subject;
        std::string Rest;  // after the Subject line
        // A std::string rather than a char pointer, because the case with NUL bytes needs its
        // length: "one\0two\n" is 8 bytes and would otherwise compare as "one".
        std::string Body;
        // With no closing boundary the attachment runs to the end of the file and keeps its line
        // break, so "data\n" counts as 5 bytes. With a boundary after it the same text would count
        // as 4.
        const char* Attachments;
    } cases[] = {
        {"unknown charset", "Content-Type: text/plain; charset=x-nonesuch\n\ncaf\xe9 au lait\n", "café au lait\n", ""},
        {"nul bytes", std::string("\none\0two\n", 9), std::string("one\0two\n", 8), ""},
        {"no closing boundary",
         mixed + "--b\nContent-Type: text/plain\n\ntext\n--b\nContent-Type: application/octet-stream\n"
                 "Content-Disposition: attachment; filename=\"d.bin\"\n\ndata\n",
         "text", "d.bin(5)"},
        {"part without headers", mixed + "--b\n\nplain words\n--b--\n", "plain words", ""},
        {"bare cr in body", "\nline one\rline two\r\n", "line one\rline two\r\n", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteFile(dir + "cur/" + std::to_string(i) + ":2,S",
                  std::string("From: a@example.org\nSubject: ") + cases[i].Subject + "\n" + cases[i].Rest);
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {dir}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
    EXPECT_TRUE(result.Skipped.empty());
    auto inbox = ReadBack("Inbox");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Subject);
        ASSERT_TRUE(inbox.count(c.Subject));
        EXPECT_EQ(inbox[c.Subject]["body"], c.Body);
        EXPECT_EQ(inbox[c.Subject]["attachments"], c.Attachments);
    }
}

TEST_F(MapiImportTest, UntidyMboxFilesKeepEveryMessage) {
    const std::string dir = TestSupport::MakeTempDir("import-untidy-mbox");
    const std::string envelope = "From a@example.org Mon Jan  1 00:00:00 2024\n";
    // The line "From the desk of Bob" follows a blank line and starts with "From ", but lacks the
    // address and date of an envelope line, so it must stay in the body of M1. In the second case
    // the whole file uses \r as its line end, and the body comes back with \n; a lone \r in a
    // single message file is kept instead.
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<std::string> Bodies;  // by subject order
    } cases[] = {
        {"from line in a body",
         envelope + "From: a@example.org\nSubject: M1\n\nfirst\n\nFrom the desk of Bob\nmore\n\n" + envelope +
             "From: a@example.org\nSubject: M2\n\nsecond\n",
         {"first\n\nFrom the desk of Bob\nmore\n", "second\n"}},
        {"bare cr",
         "From a@example.org Mon Jan  1 00:00:00 2024\rFrom: a@example.org\rSubject: M1\r\rcr body\r",
         {"cr body\n"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case has its own folder because ReadBack returns whatever a folder holds, including
        // messages of an earlier case.
        const std::string folder = std::string("Inbox/") + c.Name;
        LPMAPIFOLDER made = TMapiBuilder::Folder(FStore, folder);
        made->Release();
        TMailImportResult result;
        ASSERT_EQ(ImportMail(FStore, folder, {WriteFile(dir + c.Name, c.Text)}, {}, TMailImportMode::Import, result),
                  S_OK)
            << result.Error;
        EXPECT_TRUE(result.Skipped.empty());
        std::vector<std::string> bodies;
        // The map is ordered by subject, so M1 comes before M2 whatever the order of the rows in
        // the folder.
        for (auto& [subject, values] : ReadBack(folder)) bodies.push_back(values["body"]);
        EXPECT_EQ(bodies, c.Bodies);
    }
}

TEST_F(MapiImportTest, AMessageTheStoreCannotTakeIsLeftOutAndNamed) {
    // Five messages of one batch; the third has an attachment, whose writing is made to fail after
    // the message's own rows exist.
    const std::string dir = TestSupport::MakeTempDir("import-refused");
    ::mkdir((dir + "cur").c_str(), 0700);
    for (int i = 0; i < 5; ++i) {
        std::string parts = i == 2 ? "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                                     "Content-Type: text/plain\n\nbody\n--b\nContent-Type: text/plain\n"
                                     "Content-Disposition: attachment; filename=\"a.txt\"\n\ndata\n--b--\n"
                                   : "\nbody\n";
        WriteFile(dir + "cur/" + std::to_string(i) + ":2,S",
                  "From: a@example.org\nTo: b@example.org\nSubject: M" + std::to_string(i) + "\n" + parts);
    }
    const std::string refused = dir + "cur/2:2,S";
    // Import must run first: the object counts below cover the whole store file and would change
    // once the deliver pass had added its messages. That pass uses a folder of its own and stops
    // before the counts.
    for (TMailImportMode mode : {TMailImportMode::Import, TMailImportMode::Deliver}) {
        const bool deliver = mode == TMailImportMode::Deliver;
        SCOPED_TRACE(deliver ? "deliver" : "import");
        const std::string folder = deliver ? "Inbox/Delivered" : "Inbox";
        LPMAPIFOLDER made = TMapiBuilder::Folder(FStore, folder);
        made->Release();
        TMailImportResult result;
        // The fault stays on until ClearFaults, but only M2 has an attachment, so the other four
        // messages never reach the failing call.
        TMapiFaults::FailEvery("IMessage::CreateAttach", MAPI_E_CALL_FAILED);
        ASSERT_EQ(ImportMail(FStore, folder, {dir}, {}, mode, result), S_OK) << result.Error;
        TMapiFaults::ClearFaults();
        EXPECT_EQ(result.Messages, 4u);
        ASSERT_EQ(result.Skipped.size(), 1u);
        // The message names the source file and the MAPI result; 0x80004005 is MAPI_E_CALL_FAILED.
        EXPECT_EQ(result.Skipped[0], refused + ": the store cannot take it (result 0x80004005)");
        EXPECT_EQ(Subjects(folder), (std::vector<std::string>{"M0", "M1", "M3", "M4"}));
        if (deliver) continue;
        // Nothing of the message stays behind (its recipient and attachment rows), and a run again
        // adds only it.
        EXPECT_EQ(CountObjects(MAPI_MAILUSER), 4);
        // M2 has the only attachment, so one row here would be a remnant of it. The recipients in
        // the line above come to 4 for the same reason: five messages with one each, less the
        // refused one.
        EXPECT_EQ(CountObjects(MAPI_ATTACH), 0);
        ASSERT_EQ(ImportMail(FStore, folder, {dir}, {}, mode, result), S_OK) << result.Error;
        // The four messages already there are recognized and counted as present, and M2 goes in
        // now that the fault is cleared.
        EXPECT_EQ(result.Messages, 1u);
        EXPECT_EQ(result.Present, 4u);
        EXPECT_TRUE(result.Skipped.empty());
        EXPECT_EQ(ReadBack(folder)["M2"]["attachments"], "a.txt(4)");
    }
}

TEST_F(MapiImportTest, ACopyOfAMessageTheStoreRefusedIsNotCountedAsPresent) {
    // The same message twice in one source, its copy in the same batch or a later one; the store
    // refuses both, so neither is in the folder.
    const std::string refusedMail =
        "From: a@example.org\nSubject: R\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
        "Content-Type: text/plain\n\nbody\n--b\nContent-Type: text/plain\n"
        "Content-Disposition: attachment; filename=\"a.txt\"\n\ndata\n--b--\n";
    // A distance of 1 puts the copy in the batch of the first message, and kMailImportBatch + 1
    // puts it in the next one. Both matter because the importer has to forget a refused message
    // within a batch as well as across batches.
    for (size_t between : {size_t{1}, kMailImportBatch + 1}) {
        SCOPED_TRACE("the copy " + std::to_string(between) + " messages later");
        const std::string dir = TestSupport::MakeTempDir("import-refused-copy");
        ::mkdir((dir + "cur").c_str(), 0700);
        char name[32];
        for (size_t i = 0; i <= between; ++i) {
            // The number is padded with zeros so that the names sort in the order of the numbers;
            // without that, 10 would come before 2 and the copy would not lie at the intended
            // distance.
            std::snprintf(name, sizeof name, "cur/%04zu:2,S", i);
            const bool copy = i == 0 || i == between;
            WriteFile(dir + name,
                      copy ? refusedMail : "From: a@example.org\nSubject: M" + std::to_string(i) + "\n\nbody\n");
        }
        const std::string folder = "Copies" + std::to_string(between);
        LPMAPIFOLDER made = TMapiBuilder::Folder(FStore, folder);
        made->Release();
        TMailImportResult result;
        TMapiFaults::FailEvery("IMessage::CreateAttach", MAPI_E_CALL_FAILED);
        ASSERT_EQ(ImportMail(FStore, folder, {dir}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
        TMapiFaults::ClearFaults();
        // There are between + 1 files, and the first and last are refused. A distance of 1
        // therefore leaves nothing to write.
        EXPECT_EQ(result.Messages, between - 1);
        EXPECT_EQ(result.Present, 0u);
        EXPECT_EQ(result.Skipped.size(), 2u);
        // Once the store takes it, a run again writes it once.
        ASSERT_EQ(ImportMail(FStore, folder, {dir}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
        EXPECT_EQ(result.Messages, 1u);
        // The between - 1 other messages are already in the folder, and the second copy is
        // recognized from the first one just written, which makes `between` in all.
        EXPECT_EQ(result.Present, between);
    }
}

TEST_F(MapiImportTest, AFailureOfTheWholeStoreStopsTheImportAndSaysSo) {
    const std::string dir = TestSupport::MakeTempDir("import-full");
    const std::string file = WriteFile(dir + "one.eml", "From: a@example.org\nSubject: S\n\nbody\n");
    // Running out of disk concerns the store and not this one message, so it must end the import
    // with that result instead of adding the file to Skipped, as MAPI_E_CALL_FAILED does in the
    // tests above.
    TMapiFaults::FailNext("IMessage::SaveChanges", MAPI_E_NOT_ENOUGH_DISK);
    TMailImportResult result;
    EXPECT_EQ(ImportMail(FStore, "Inbox", {file}, {}, TMailImportMode::Import, result), MAPI_E_NOT_ENOUGH_DISK);
    EXPECT_EQ(result.Error, "the store could not be written (result 0x8004010D)");
    EXPECT_EQ(result.Messages, 0u);
    EXPECT_TRUE(result.Skipped.empty());
    EXPECT_TRUE(Subjects("Inbox").empty());
}

TEST_F(MapiImportTest, LargeFoldersAreWrittenInBatches) {
    std::string dir = TestSupport::MakeTempDir("import-batches");
    ::mkdir((dir + "cur").c_str(), 0700);
    // Two full batches and a rest of 7, so that the last batch, which is not full, is checked to
    // be committed too.
    const size_t count = kMailImportBatch * 2 + 7;
    for (size_t i = 0; i < count; ++i) {
        // Starting at 100000 gives all names six digits, so their text order is the order of the
        // numbers.
        std::string name = dir + "cur/" + std::to_string(100000 + i) + ".m:2,S";
        FILE* f = std::fopen(name.c_str(), "wb");
        std::string text = "From: a@example.org\nSubject: Batch " + std::to_string(i) + "\n\nbody\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {dir}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, count);
    // The subjects all differ, so the map has one entry for each message. Together with the count
    // above this shows that nothing was lost or merged at the edges of the batches.
    EXPECT_EQ(ReadBack("Inbox").size(), count);
}

TEST_F(MapiImportTest, AnImportKilledAnywhereIsCompletedExactlyByARerun) {
    // Messages 0-449 with a Message-ID on the even ones; the kill comes where a fifo sits among
    // them: before anything is written, in the middle of a batch, and just after a batch committed.
    const size_t count = kMailImportBatch * 2 + 50;
    std::vector<std::string> expected;
    // With the batch of 200 that the numbers above imply, the kills fall before messages 0, 250
    // and 400. Integer division then gives what must survive: 250 / 200 * 200 is 200, and 400 /
    // 200 * 200 is 400.
    for (size_t kill : {size_t{0}, kMailImportBatch + 50, kMailImportBatch * 2}) {
        SCOPED_TRACE("killed before message " + std::to_string(kill));
        const std::string folder = "Killed" + std::to_string(kill);
        LPMAPIFOLDER made = TMapiBuilder::Folder(FStore, folder);
        made->Release();
        const std::string dir = TestSupport::MakeTempDir("import-kill");
        ::mkdir((dir + "cur").c_str(), 0700);
        expected.clear();
        for (size_t i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "cur/%04zu.mail:2,S", i);
            // The rerun has to recognize messages both by their ID and, for the odd ones, without
            // any ID.
            std::string id = i % 2 ? "" : "Message-ID: <m" + std::to_string(i) + "@example.org>\n";
            expected.push_back("Mail " + std::to_string(i));
            WriteFile(dir + name, "From: a@example.org\nSubject: " + expected.back() + "\n" + id + "\nbody\n");
        }
        std::sort(expected.begin(), expected.end());
        char fifo[32];
        // "0250.fifo" sorts just before "0250.mail:2,S", so an import that goes by name meets the
        // fifo right before that message.
        std::snprintf(fifo, sizeof fifo, "cur/%04zu.fifo", kill);
        ASSERT_EQ(::mkfifo((dir + fifo).c_str(), 0600), 0);
        // mailstore works on the store file that this process holds open through FStore, so
        // Subjects reads what the other process committed.
        const std::vector<std::string> import{"import", FPath, folder, dir};
        ASSERT_EQ(KillMailstoreAt(dir + fifo, import), SIGKILL);
        // Whole batches stay; the one under way is gone.
        EXPECT_EQ(Subjects(folder).size(), kill / kMailImportBatch * kMailImportBatch);
        ::unlink((dir + fifo).c_str());
        // The fifo has been removed by now. Left in place, it would make the rerun wait for a
        // writer that does not come.
        EXPECT_EQ(RunMailstore(import), 0);
        // Comparing the sorted lists catches both a missing message and one written twice, which a
        // count alone could let cancel out.
        EXPECT_EQ(Subjects(folder), expected);
        if (kill == 0) {
            // A finished import run again adds nothing.
            EXPECT_EQ(RunMailstore(import), 0);
            EXPECT_EQ(Subjects(folder).size(), count);
        }
    }
}

TEST_F(MapiImportTest, AMessageTheFolderHoldsIsLeftOut) {
    const std::string dir = TestSupport::MakeTempDir("import-again");
    const std::string withId =
        "From: a@example.org\nSubject: S\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n"
        "Message-ID: <one@example.org>\n\nbody\n";
    const std::string withoutId = "From: a@example.org\nSubject: S\n\nbody without id\n";
    TMailImportResult result;
    ASSERT_EQ(
        ImportMail(FStore, "Inbox",
                   {WriteFile(dir + "base.mbox", "From a@example.org Mon Jan  1 00:00:00 2024\n" + withId +
                                                     "\nFrom a@example.org Mon Jan  1 00:00:00 2024\n" + withoutId)},
                   {}, TMailImportMode::Import, result),
        S_OK)
        << result.Error;
    ASSERT_EQ(result.Messages, 2u);
    // Replaces the first occurrence only. The text must contain `from`: otherwise find gives npos
    // and replace throws std::out_of_range.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // With a Message-ID, a message counts as held when ID, date and size agree, and its text is
    // not compared: "bodY" has the length of "body" and is left out, while "body!" is one byte
    // longer and is written. Without an ID the text itself decides, so there "bodY" is a new
    // message.
    struct TCase {
        const char* Name;
        std::string Mime;
        size_t Written;
    } cases[] = {
        {"the same message", withId, 0},
        {"the same id, date and size, other text", replace(withId, "body", "bodY"), 0},
        {"the same id and date, other size", replace(withId, "body", "body!"), 1},
        {"the same id, other date", replace(withId, "10:00:00", "11:00:00"), 1},
        {"another id", replace(withId, "<one@", "<two@"), 1},
        {"the same message without id", withoutId, 0},
        {"other text without id", replace(withoutId, "body", "bodY"), 1},
    };
    // The cases build on one another, as each import goes into the same Inbox and what it writes
    // stays for the later ones.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        std::string file = WriteFile(dir + std::to_string(i) + ".eml", cases[i].Mime);
        ASSERT_EQ(ImportMail(FStore, "Inbox", {file}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
        EXPECT_EQ(result.Messages, cases[i].Written);
        EXPECT_EQ(result.Present, 1 - cases[i].Written);
    }
    // Two from the base file and four from the cases that expect to be written.
    EXPECT_EQ(Subjects("Inbox").size(), 6u);
    // A source that holds a message twice gives it once; other folders do not count; deliver always writes.
    std::string twice =
        WriteFile(dir + "twice.mbox", "From a@example.org Mon Jan  1 00:00:00 2024\n" + withoutId +
                                          "\nFrom a@example.org Mon Jan  1 00:00:00 2024\n" + withoutId);
    LPMAPIFOLDER other = TMapiBuilder::Folder(FStore, "Other");
    other->Release();
    ASSERT_EQ(ImportMail(FStore, "Other", {twice}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, 1u);
    EXPECT_EQ(result.Present, 1u);
    ASSERT_EQ(ImportMail(FStore, "Inbox", {twice}, {}, TMailImportMode::Deliver, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, 2u);
    // The 6 from before and both copies, since deliver does not look for messages already there.
    EXPECT_EQ(Subjects("Inbox").size(), 8u);
}

TEST_F(MapiImportTest, NamesThatAreNotUtf8AreReadAsWindows1252) {
    // Raw 8-bit text in names, and a percent-encoded name with a raw byte in it, which the MIME
    // reader gives back as bytes that are not UTF-8.
    const std::string dir = TestSupport::MakeTempDir("import-names");
    // The literal is split after \xd6 because a hex escape takes as many hex digits as follow, and
    // the D1 would become part of it.
    std::string mime =
        "From: Ren\xe9 <rene@example.org>\nTo: Zo\xeb <zoe@example.org>\nSubject: Names\n"
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody\n"
        "--b\nContent-Type: text/csv\nContent-Disposition: attachment; filename*=utf-8''%D0%9E%\xd6"
        "D1%91.csv\n\n"
        "1;2\n--b\nContent-Type: text/csv\nContent-Disposition: attachment; filename=\"caf\xe9.csv\"\n\n"
        "3;4\n--b--\n";
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {WriteFile(dir + "names.eml", mime)}, {}, TMailImportMode::Import, result),
              S_OK)
        << result.Error;
    auto inbox = ReadBack("Inbox");
    EXPECT_EQ(inbox["Names"]["sender"], "René <rene@example.org>");
    EXPECT_EQ(inbox["Names"]["to"], "Zoë");
    // The first name arrives as the bytes D0 9E 25 C3 96 44 31 91, where C3 96 is the raw D6
    // already turned into UTF-8 and "%" stays because no two hex digits follow it. The lone 91
    // makes the whole invalid as UTF-8, so it is read as windows-1252 byte by byte, and C3 96
    // shows as two characters.
    EXPECT_EQ(inbox["Names"]["attachments"], "Ðž%Ã–D1‘.csv(3)café.csv(3)");
}

TEST_F(MapiImportTest, ASinglePartIsTheBodyUnlessItIsAnAttachment) {
    const std::string dir = TestSupport::MakeTempDir("import-single");
    struct TCase {
        const char* Subject;
        // Goes directly behind "Content-Type: " and may bring further header lines with it, as the
        // case with folded CRLF lines does.
        const char* Type;
        // An empty string leaves the header out altogether, which is not the same as an empty
        // Content-Disposition.
        const char* Disposition;
        const char* Html;
        const char* Body;
        // An attachment keeps the bytes of the mail: "<p>Caf\xe9</p>\n" is 12 bytes with é as the
        // single byte E9. As a body the same text is converted to UTF-8, where é takes two bytes,
        // although the mail declares us-ascii.
        const char* Attachments;
    } cases[] = {
        {"inline named", "text/html; charset=us-ascii", "inline; filename=\"filename.html\"", "<p>Caf\xc3\xa9</p>\n",
         "", ""},
        {"inline", "text/html; charset=us-ascii", "inline", "<p>Caf\xc3\xa9</p>\n", "", ""},
        {"named", "text/html; charset=us-ascii", "", "<p>Caf\xc3\xa9</p>\n", "", ""},
        {"attached", "text/html; charset=us-ascii", "attachment; filename=\"page.html\"", "", "", "page.html(12)"},
        {"folded crlf", "text/html;\r\n charset=us-ascii\r\nContent-Transfer-Encoding: 8bit",
         "inline;\r\n filename=\"filename.html\"", "<p>Caf\xc3\xa9</p>\n", "", ""},
        {"plain inline named", "text/plain; charset=us-ascii", "inline; filename=\"note.txt\"", "",
         "<p>Caf\xc3\xa9</p>\n", ""},
    };
    for (const TCase& c : cases) {
        std::string mime = std::string("From: a@example.org\nSubject: ") + c.Subject +
                           "\nMIME-Version: 1.0\nContent-Type: " + c.Type + "\n" +
                           (*c.Disposition ? std::string("Content-Disposition: ") + c.Disposition + "\n" : "") +
                           "\n<p>Caf\xe9</p>\n";
        TMailImportResult result;
        ASSERT_EQ(ImportMail(FStore, "Inbox", {WriteFile(dir + c.Subject + ".eml", mime)}, {}, TMailImportMode::Import,
                             result),
                  S_OK)
            << result.Error;
    }
    // Read once after all imports; the subjects differ, so each case finds its own message in the
    // shared Inbox.
    auto inbox = ReadBack("Inbox");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Subject);
        EXPECT_EQ(inbox[c.Subject]["html"], c.Html);
        EXPECT_EQ(inbox[c.Subject]["body"], c.Body);
        EXPECT_EQ(inbox[c.Subject]["attachments"], c.Attachments);
    }
}

TEST_F(MapiImportTest, AHugeSubjectIsKeptCutToWhatTheStoreHandsOut) {
    const std::string dir = TestSupport::MakeTempDir("import-huge");
    struct TCase {
        const char* Start;
        const char* Piece;  // repeated after the start, past what the store hands out
    } cases[] = {
        {"Line", " word"},
        {"Folded", "\n word"},
        {"Folded CRLF", "\r\n word"},
    };
    std::vector<std::string> files;
    for (const TCase& c : cases) {
        // Grown to at least twice the limit, so that the cut is certain to fall inside the
        // repeated pieces and not near the end.
        std::string subject = c.Start;
        while (subject.size() < 2 * TMapiStoreFile::kGetPropsLimit) subject += c.Piece;
        files.push_back(WriteFile(dir + c.Start + ".eml", "From: a@example.org\nSubject: " + subject + "\n\nBody\n"));
    }
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", files, {}, TMailImportMode::Import, result), S_OK) << result.Error;
    auto inbox = ReadBack("Inbox");
    EXPECT_EQ(inbox.size(), std::size(cases));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Start);
        const std::string start = std::string(c.Start) + " word";
        // The subject comes back cut, so its full text cannot serve as the key and the entry is
        // found by its start. "Folded word" does not match the CRLF case, whose subject goes on
        // with " CRLF".
        auto found =
            std::find_if(inbox.begin(), inbox.end(), [&](const auto& m) { return m.first.rfind(start, 0) == 0; });
        ASSERT_NE(found, inbox.end());
        const std::string& subject = found->first;
        EXPECT_LE(subject.size(), TMapiStoreFile::kGetPropsLimit);
        // The cut may come a few bytes short of the limit, but by no more than 7.
        EXPECT_GT(subject.size(), TMapiStoreFile::kGetPropsLimit - 8);
        // The second argument is a set of characters: after the start only blanks and the letters
        // of "word" may follow. A line break left over from the folding would be found here.
        EXPECT_EQ(subject.find_first_not_of(" word", start.size()), std::string::npos);
        // The headers were far longer than usual, and the body must still be split off at the
        // right place.
        EXPECT_EQ(found->second["body"], "Body\n");
    }
}

namespace {

TEST(MapiMimeImportDates, MailWithoutAUsableDateTakesItsNewestReceivedTime) {
    // The topmost Received line is the newest, 11:30 against 10:00 in the line below. Mail servers
    // add theirs at the top.
    const std::string received =
        "Received: from relay.example by mx.example for <sam@example.org>;\n Wed, 4 Dec 2002 11:30:00 +0000\n"
        "Received: from desk.example by relay.example; Wed, 4 Dec 2002 10:00:00 +0000\n";
    struct TCase {
        const char* Name;
        std::string Headers;
        Rtl::TDateTime Expected;  // 0: no time
    } cases[] = {
        {"a date of year 0102", received + "Date: Wed, 04 Dec 0102 10:00:00 +0000\n",
         Rtl::EncodeDate(2002, 12, 4) + Rtl::EncodeTime(11, 30, 0, 0)},
        {"no date", received, Rtl::EncodeDate(2002, 12, 4) + Rtl::EncodeTime(11, 30, 0, 0)},
        {"an unreadable date", received + "Date: sometime\n",
         Rtl::EncodeDate(2002, 12, 4) + Rtl::EncodeTime(11, 30, 0, 0)},
        {"a usable date", received + "Date: Tue, 3 Dec 2002 09:00:00 +0100\n",
         Rtl::EncodeDate(2002, 12, 3) + Rtl::EncodeTime(8, 0, 0, 0)},
        {"neither", "Date: Wed, 04 Dec 0102 10:00:00 +0000\n", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new description for each case, so that the times of an earlier one cannot pass for the
        // result of the case that expects none.
        TMapiMessageDesc desc;
        std::string error;
        ASSERT_TRUE(MimeToMessageDesc(c.Headers + "From: a@example.org\nSubject: Dates\n\nbody\n", {}, desc, error))
            << error;
        // With neither a usable date nor a Received line, both times stay 0 and no current time is
        // put in their place. The year 0102 cannot be stored in any case, as FILETIME counts from
        // 1601.
        if (c.Expected == 0) {
            EXPECT_EQ(desc.SubmitTime, 0u);
            EXPECT_EQ(desc.DeliveryTime, 0u);
            continue;
        }
        // TDateTime counts in days, so 0.5 / 86400 allows half a second for rounding in the
        // floating-point value. The times are compared in UTC: 09:00 +0100 is expected as 08:00.
        EXPECT_NEAR(Rtl::FileTimeToDateTime(Rtl::UInt64ToFileTime(desc.SubmitTime)), c.Expected, 0.5 / 86400);
        // The delivery time equals the submit time even in the case with a usable date, although
        // its Received lines are from the following day.
        EXPECT_EQ(desc.DeliveryTime, desc.SubmitTime);
    }
}

}  // namespace
