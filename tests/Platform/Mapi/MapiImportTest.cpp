#include <gtest/gtest.h>

#include <sys/stat.h>

#include "MapiBuilder.h"
#include "MapiFaults.h"
#include "MapiMailImport.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiStream.h"
#include "MapiTestSupport.h"
#include "MapiUtil.h"
#include "TestSupport.h"

using namespace Mapi;
using namespace MapiTest;

namespace {

class MapiImportTest : public ::testing::Test {
protected:
    void SetUp() override { FStore = NewStore("import"); }
    void TearDown() override {
        FStore->Release();
        TMapiFaults::Reset();
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    // Subject → the message's values as text, for every message of a folder.
    std::map<std::string, std::map<std::string, std::string>> ReadBack(const std::string& path) {
        LPMAPIFOLDER folder = nullptr;
        EXPECT_EQ(OpenFolderByPath(FStore, path, &folder), S_OK);
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(folder->GetContentsTable(0, &table), S_OK);
        SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
        LPSRowSet rows = nullptr;
        EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
        std::map<std::string, std::map<std::string, std::string>> out;
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SBinary& id = rows->aRow[i].lpProps[0].Value.bin;
            ULONG type = 0;
            LPUNKNOWN unknown = nullptr;
            EXPECT_EQ(folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type, &unknown), S_OK);
            auto* message = static_cast<IMessage*>(unknown);
            std::map<std::string, std::string> values = Describe(message);
            out[values["subject"]] = values;
            message->Release();
        }
        FreeProws(rows);
        table->Release();
        folder->Release();
        return out;
    }
    static std::string Text(LPMAPIPROP object, ULONG tag) {
        LPSPropValue v = nullptr;
        if (HrGetOneProp(object, tag, &v) != S_OK) return "";
        std::string s = PROP_TYPE(tag) == PT_LONG || PROP_TYPE(tag) == PT_BOOLEAN ? Rtl::IntToStr(v->Value.l) : v->Value.lpszA;
        MAPIFreeBuffer(v);
        return s;
    }
    static std::string Stream(LPMAPIPROP object, ULONG tag) {
        LPUNKNOWN unknown = nullptr;
        if (object->OpenProperty(tag, &IID_IStream, 0, 0, &unknown) != S_OK) return "";
        std::string content;
        ReadWholeStream(static_cast<IStream*>(unknown), content);
        unknown->Release();
        return content;
    }
    static std::map<std::string, std::string> Describe(IMessage* message) {
        std::map<std::string, std::string> v;
        v["subject"] = Text(message, PR_SUBJECT);
        v["sender"] = Text(message, PR_SENDER_NAME) + " <" + Text(message, PR_SENDER_EMAIL_ADDRESS) + ">";
        v["to"] = Text(message, PR_DISPLAY_TO);
        v["cc"] = Text(message, PR_DISPLAY_CC);
        v["read"] = Rtl::IntToStr(std::stoll(Text(message, PR_MESSAGE_FLAGS)) & MSGFLAG_READ);
        v["flag"] = Text(message, PR_FLAG_STATUS);
        v["body"] = Stream(message, PR_BODY);
        v["html"] = Stream(message, PR_BODY_HTML);
        v["rtf"] = Stream(message, PR_RTF_COMPRESSED).empty() ? "" : "yes";
        v["id"] = Text(message, PR_INTERNET_MESSAGE_ID);
        v["headers"] = Text(message, PR_TRANSPORT_MESSAGE_HEADERS).substr(0, 0);
        v["has headers"] = Text(message, PR_TRANSPORT_MESSAGE_HEADERS).find("Received:") != std::string::npos ? "1" : "0";
        LPSPropValue submit = nullptr;
        v["dated"] = HrGetOneProp(message, PR_CLIENT_SUBMIT_TIME, &submit) == S_OK ? "1" : "0";
        MAPIFreeBuffer(submit);
        LPMAPITABLE table = nullptr;
        message->GetAttachmentTable(0, &table);
        SizedSPropTagArray(3, columns) = {3, {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME, PR_ATTACH_METHOD}};
        LPSRowSet rows = nullptr;
        HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows);
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SPropValue* a = rows->aRow[i].lpProps;
            IAttach* attach = nullptr;
            message->OpenAttach(a[0].Value.ul, nullptr, 0, &attach);
            if (a[2].Value.l == ATTACH_EMBEDDED_MSG) {
                LPUNKNOWN inner = nullptr;
                attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &inner);
                v["attachments"] += "[" + Text(static_cast<IMessage*>(inner), PR_SUBJECT) + "]";
                inner->Release();
            } else {
                v["attachments"] += std::string(a[1].Value.lpszA) + "(" + Rtl::IntToStr(static_cast<int64_t>(Stream(attach, PR_ATTACH_DATA_BIN).size())) + ")";
            }
            attach->Release();
        }
        FreeProws(rows);
        table->Release();
        return v;
    }
    LPMDB FStore = nullptr;
};

}  // namespace

TEST_F(MapiImportTest, TheSampleSetReadsBackPropertyByProperty) {
    std::string sample = TestSupport::DataPath("mail/sample/");
    TMailImportOptions options;
    options.HtmlAsRtf = true;
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {sample + "Inbox"}, options, false, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, 25u);
    LPMAPIFOLDER projects = TMapiBuilder::Folder(FStore, "Projects");
    projects->Release();
    ASSERT_EQ(ImportMail(FStore, "Projects", {sample + "Projects"}, {}, false, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, 6u);

    auto inbox = ReadBack("Inbox");
    ASSERT_EQ(inbox.size(), 25u);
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
        {"Menu de la cantine", "html", "<html><body><p>Lundi&nbsp;: <b>crêpes</b> et salade.</p><p>Mardi&nbsp;: soupe à l'oignon.</p></body></html>"},
        {"Menu de la cantine", "read", "0"},
        {"RE: Lunch on Friday?", "read", "1"},
        {"Status update", "read", "0"},
        {"Invoice 2024-031", "attachments", "invoice-2024-031.txt(36)"},
        {"Inline logo", "attachments", "logo.gif(14)"},
        {"FW: Original question", "attachments", "[Original question]"},
        {"Team dinner", "cc", "Anna Lindqvist; Bruno Ferreira; Chloé Martin"},
    };
    for (const TExpect& e : expected) {
        SCOPED_TRACE(std::string(e.Subject) + " " + e.Field);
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
    auto write = [&](const std::string& name, const std::string& text) {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return dir + name;
    };
    std::string good = write("good.eml", "From: a@example.org\nSubject: Good\n\nfine\n");
    std::string bad = write("bad.eml", std::string("\x01\x02 not mail at all", 18));
    std::string mbox = write("box.mbox", "From a@example.org Mon Jan  1 00:00:00 2024\nFrom: a@example.org\nSubject: M1\n\n"
                                         "one\n\nFrom b@example.org Mon Jan  1 00:00:00 2024\nFrom: b@example.org\nSubject: M2\n\ntwo\n");
    std::string folded = write("folded.eml", "\tby relay.example.org with SMTP\nFrom: c@example.org\nSubject: Folded\n\nbody\n");
    TMailImportResult result;
    // A missing source or folder stops the import before anything is written.
    EXPECT_EQ(ImportMail(FStore, "Nowhere", {good}, {}, false, result), MAPI_E_NOT_FOUND);
    EXPECT_NE(result.Error.find("Nowhere"), std::string::npos);
    EXPECT_EQ(ImportMail(FStore, "Inbox", {good, dir + "missing.eml"}, {}, false, result), MAPI_E_CORRUPT_DATA);
    EXPECT_NE(result.Error.find("missing.eml"), std::string::npos);
    EXPECT_TRUE(ReadBack("Inbox").empty());

    ASSERT_EQ(ImportMail(FStore, "Inbox", {good, bad, mbox, folded}, {}, false, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, 4u);
    ASSERT_EQ(result.Skipped.size(), 1u);
    EXPECT_NE(result.Skipped[0].find("bad.eml: not a mail message"), std::string::npos);
    auto inbox = ReadBack("Inbox");
    EXPECT_EQ(inbox.size(), 4u);
    EXPECT_EQ(inbox["M2"]["body"], "two\n");
    EXPECT_EQ(inbox["Folded"]["sender"], "c@example.org <c@example.org>");
}

TEST_F(MapiImportTest, LargeFoldersAreWrittenInBatches) {
    std::string dir = TestSupport::MakeTempDir("import-batches");
    ::mkdir((dir + "cur").c_str(), 0700);
    const size_t count = kMailImportBatch * 2 + 7;
    for (size_t i = 0; i < count; ++i) {
        std::string name = dir + "cur/" + std::to_string(100000 + i) + ".m:2,S";
        FILE* f = std::fopen(name.c_str(), "wb");
        std::string text = "From: a@example.org\nSubject: Batch " + std::to_string(i) + "\n\nbody\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {dir}, {}, false, result), S_OK) << result.Error;
    EXPECT_EQ(result.Messages, count);
    EXPECT_EQ(ReadBack("Inbox").size(), count);
}
