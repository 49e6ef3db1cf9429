/*
 * Tests messages on a real store file: computed properties, contents and recipient tables,
 * streams, copying and moving, read flags, and the file's layout beneath. The MapiMessageTest
 * fixture opens a store with an Inbox and a folder inside it; its tests mostly build messages with
 * TMapiBuilder, open them by entry id and read them back through Text, Number and StreamText. The
 * MapiStoreReadTest and MapiStoreFileTest cases use TOneMessageFile instead, since they need the
 * path to reach the file from outside the store. Objects are reference counted, and a test has to
 * release what it opens.
 */
#include <gtest/gtest.h>

#include "MapiBuilder.h"
#include "MapiEntryId.h"
#include "MapiFaults.h"
#include "MapiMemory.h"
#include "MapiMsgStore.h"
#include "MapiObject.h"
#include "MapiRtf.h"
#include "MapiStoreFile.h"
#include "MapiStream.h"
#include "MapiTestSupport.h"
#include "MapiUtil.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

using namespace Mapi;
using namespace MapiTest;

namespace {

class MapiMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        FStore = NewStore("messages");
        FInbox = TMapiBuilder::Folder(FStore, "Inbox");
        FOther = TMapiBuilder::Folder(FStore, "Inbox/Other");
        ASSERT_TRUE(FInbox && FOther);
    }
    // TMapiFaults is reset first, so nothing a test set there is still in force during the
    // releases or in the next test. The final count of zero catches references that a test did not
    // release.
    void TearDown() override {
        TMapiFaults::Reset();
        FOther->Release();
        FInbox->Release();
        FStore->Release();
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    // Tests count on these details: attachment 0 is the 5000-byte file and attachment 1 the
    // embedded message, two recipients are To, and Flags of 0 leaves the message unread. A change
    // here shifts the strings, sizes and flags expected in several tests.
    static TMapiMessageDesc Fixture() {
        TMapiMessageDesc desc;
        desc.Subject = "RE: Plans";
        desc.Body = "Plain body";
        desc.Html = "<p>Hi <b>there</b> &amp; ünïcode</p>";
        desc.HtmlAsRtf = true;
        desc.SenderName = "Anna";
        desc.SenderAddress = "anna@example.org";
        desc.Recipients = {{MAPI_TO, "Ben", "ben@example.org"},
                           {MAPI_TO, "Cleo", "cleo@example.org"},
                           {MAPI_CC, "Dan", "dan@example.org"},
                           {MAPI_BCC, "Eve", "eve@example.org"}};
        TMapiAttachmentDesc file;
        file.FileName = "notes.txt";
        file.MimeTag = "text/plain";
        file.Data = std::string(5000, 'x');
        TMapiAttachmentDesc embedded;
        embedded.Embedded = std::make_shared<TMapiMessageDesc>();
        embedded.Embedded->Subject = "Inner";
        embedded.Embedded->Body = "inner body";
        desc.Attachments = {file, embedded};
        desc.Flags = 0;
        return desc;
    }
    IMessage* Open(const std::string& id) { return OpenMessage(FStore, id); }
    // Gives only the result of opening, for ids that are expected to be gone. An object that does
    // open is released at once, so the live count in TearDown stays right.
    HRESULT OpenResult(const std::string& id) {
        ULONG type = 0;
        LPUNKNOWN unknown = nullptr;
        HRESULT hr =
            FStore->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                              nullptr, 0, &type, &unknown);
        if (unknown) unknown->Release();
        return hr;
    }
    // Returns "<missing>" when the property cannot be had in one piece. Binary values are copied
    // by their count, as they may hold zero bytes; the rest are read as 8-bit strings, so a tag
    // has to be PT_BINARY or PT_STRING8. The copy is taken before the buffer is freed.
    static std::string Text(LPMAPIPROP object, ULONG tag) {
        LPSPropValue v = nullptr;
        if (HrGetOneProp(object, tag, &v) != S_OK) return "<missing>";
        std::string s = PROP_TYPE(tag) == PT_BINARY
                            ? std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb)
                            : std::string(v->Value.lpszA);
        MAPIFreeBuffer(v);
        return s;
    }
    // -999 stands for a property that could not be read, a value none of the tests expects. Times
    // come back as the full 64-bit FILETIME so that they can be compared with each other.
    static int64_t Number(LPMAPIPROP object, ULONG tag) {
        LPSPropValue v = nullptr;
        if (HrGetOneProp(object, tag, &v) != S_OK) return -999;
        int64_t n =
            PROP_TYPE(tag) == PT_SYSTIME ? static_cast<int64_t>(Rtl::FileTimeToUInt64(v->Value.ft)) : v->Value.l;
        MAPIFreeBuffer(v);
        return n;
    }
    static std::string StreamText(LPMAPIPROP object, ULONG tag) {
        LPUNKNOWN unknown = nullptr;
        if (object->OpenProperty(tag, &IID_IStream, 0, 0, &unknown) != S_OK) return "<none>";
        std::string content;
        EXPECT_EQ(ReadWholeStream(static_cast<IStream*>(unknown), content), S_OK);
        unknown->Release();
        return content;
    }
    // Flags of 0 copy and MESSAGE_MOVE moves. The list takes the address of the vector's storage
    // only after the last push_back, because growth would move the items.
    HRESULT CopyOrMove(LPMAPIFOLDER from, LPMAPIFOLDER to, std::vector<std::string> ids, ULONG flags) {
        std::vector<SBinary> items;
        for (const std::string& id : ids) items.push_back(Bin(id));
        ENTRYLIST list{static_cast<ULONG>(items.size()), items.data()};
        return from->CopyMessages(&list, nullptr, to, 0, nullptr, flags);
    }

    LPMDB FStore = nullptr;
    LPMAPIFOLDER FInbox = nullptr;
    LPMAPIFOLDER FOther = nullptr;
};

}  // namespace

TEST_F(MapiMessageTest, EveryComputedPropertyOfAFixtureMessage) {
    std::string id;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, Fixture(), &id), S_OK);
    IMessage* message = Open(id);
    TMapiEntryId parsed;
    ASSERT_TRUE(ParseEntryId(id.data(), static_cast<ULONG>(id.size()), parsed));
    EXPECT_EQ(parsed.ObjectType, MAPI_MESSAGE);
    EXPECT_EQ(Text(message, PR_ENTRYID), id);
    EXPECT_EQ(Text(message, PR_PARENT_ENTRYID), EntryIdOf(FInbox));
    EXPECT_EQ(Text(message, PR_STORE_ENTRYID), EntryIdOf(FStore));
    EXPECT_EQ(Number(message, PR_OBJECT_TYPE), MAPI_MESSAGE);
    EXPECT_EQ(Number(message, PR_ACCESS), MAPI_ACCESS_MODIFY | MAPI_ACCESS_READ | MAPI_ACCESS_DELETE);
    // The attachment alone is 5000 bytes, so the message as a whole must be larger.
    EXPECT_GT(Number(message, PR_MESSAGE_SIZE), 5000);
    EXPECT_EQ(Number(message, PR_HASATTACH), 1);
    // The fixture passes Flags of 0, so the attachment bit comes from the attachments themselves,
    // and the message counts as unread.
    EXPECT_EQ(Number(message, PR_MESSAGE_FLAGS), MSGFLAG_HASATTACH);
    // The subject "RE: Plans" splits into the prefix "RE: ", blank included, and the rest "Plans";
    // joined again they give the subject.
    EXPECT_EQ(Text(message, PR_NORMALIZED_SUBJECT), "Plans");
    EXPECT_EQ(Text(message, PR_SUBJECT_PREFIX), "RE: ");
    EXPECT_EQ(Text(message, PR_DISPLAY_TO), "Ben; Cleo");
    EXPECT_EQ(Text(message, PR_DISPLAY_CC), "Dan");
    EXPECT_EQ(Text(message, PR_DISPLAY_BCC), "Eve");
    EXPECT_GT(Number(message, PR_CREATION_TIME), 0);
    EXPECT_GE(Number(message, PR_LAST_MODIFICATION_TIME), Number(message, PR_CREATION_TIME));
    // Computed values cannot be set.
    SPropValue size{};
    size.ulPropTag = PR_MESSAGE_SIZE;
    LPSPropProblemArray problems = nullptr;
    // SetProps as a whole succeeds; the refusal of the single property is found in the problem
    // array, which the caller has to free.
    ASSERT_EQ(message->SetProps(1, &size, &problems), S_OK);
    ASSERT_NE(problems, nullptr);
    EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COMPUTED);
    MAPIFreeBuffer(problems);

    // The contents table carries what the message says.
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(FInbox->GetContentsTable(0, &table), S_OK);
    SizedSPropTagArray(4, columns) = {4, {PR_DISPLAY_TO, PR_HASATTACH, PR_MESSAGE_SIZE, PR_MESSAGE_FLAGS}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Ben; Cleo");
    EXPECT_EQ(rows->aRow[0].lpProps[1].Value.b, 1);
    EXPECT_EQ(rows->aRow[0].lpProps[2].Value.l, Number(message, PR_MESSAGE_SIZE));
    EXPECT_EQ(rows->aRow[0].lpProps[3].Value.ul, MSGFLAG_HASATTACH);
    FreeProws(rows);
    table->Release();
    message->Release();
}

TEST_F(MapiMessageTest, ContentsTableRowsHoldEachMessagesOwnValuesWithLongOnesAsTheirHeads) {
    // Bodies short, out of line, beyond what GetProps hands out, empty; messages of
    // another folder in between, so the folder's objects and their values do not line up one to one.
    const std::vector<std::string> bodies = {"short", std::string(6000, 'b'), std::string(40000, 'c'), "",
                                             std::string(5000, 'e')};
    // Holds the entry ids in the order of adding, which the rows are expected to follow: row i is
    // compared with ids[i] and bodies[i].
    std::vector<std::string> ids(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        TMapiMessageDesc desc;
        desc.Subject = "Message " + std::to_string(i);
        desc.Body = bodies[i];
        ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, desc, &ids[i]), S_OK);
        desc.Subject = "Elsewhere";
        if (i % 2 == 0) {
            ASSERT_EQ(TMapiBuilder::AddMessage(FOther, desc, nullptr), S_OK);
        }
    }
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(FInbox->GetContentsTable(0, &table), S_OK);
    SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_SUBJECT, PR_BODY}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, bodies.size());
    for (ULONG i = 0; i < rows->cRows; ++i) {
        SCOPED_TRACE(i);
        const SPropValue* props = rows->aRow[i].lpProps;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(props[0].Value.bin.lpb), props[0].Value.bin.cb), ids[i]);
        EXPECT_STREQ(props[1].Value.lpszA, ("Message " + std::to_string(i)).c_str());
        // A column without a value has a different tag, of type PT_ERROR. That is accepted only
        // where the body is empty, as for message 3.
        if (props[2].ulPropTag == PR_BODY) {
            // substr cuts nothing off a body shorter than kRowHeadBytes, so one expression covers
            // both short and long bodies.
            EXPECT_EQ(props[2].Value.lpszA, bodies[i].substr(0, TMapiStoreFile::kRowHeadBytes));
        } else {
            EXPECT_TRUE(bodies[i].empty());
        }
    }
    FreeProws(rows);
    table->Release();
}

TEST_F(MapiMessageTest, GetPropsOfNamedTagsAnswersAsTheWholeListDoes) {
    // Bodies inline, stored apart, at the limit of what GetProps hands out, and beyond it.
    for (size_t size : {size_t(10), size_t(5000), TMapiStoreFile::kGetPropsLimit, TMapiStoreFile::kGetPropsLimit + 1}) {
        SCOPED_TRACE(size);
        TMapiMessageDesc desc;
        desc.Subject = "Sized";
        desc.Body = std::string(size, 'b');
        desc.Html = std::string(size + 3, 'h');
        std::string id;
        ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, desc, &id), S_OK);
        IMessage* message = Open(id);
        // The HTML body, three bytes longer, is past the limit first, but the named tags leave it out.
        const auto errorsPast = [](size_t length) {
            return length > TMapiStoreFile::kGetPropsLimit ? MAPI_W_ERRORS_RETURNED : S_OK;
        };
        ULONG allCount = 0, namedCount = 0;
        LPSPropValue all = nullptr, named = nullptr;
        SizedSPropTagArray(3, tags) = {3, {PR_SUBJECT, PR_BODY, PR_MESSAGE_FLAGS}};
        // The two calls part where the body is exactly at the limit: the HTML is then limit + 3
        // bytes, so the full list returns MAPI_W_ERRORS_RETURNED while the three named tags return
        // S_OK.
        EXPECT_EQ(message->GetProps(nullptr, 0, &allCount, &all), errorsPast(size + 3));
        EXPECT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &namedCount, &named),
                  errorsPast(size));
        message->Release();
        ASSERT_EQ(namedCount, 3u);
        for (ULONG i = 0; i < namedCount; ++i) {
            const SPropValue* whole = nullptr;
            // Values are matched by property id, not by full tag, because a value too large to
            // hand out keeps its id but has type PT_ERROR.
            for (ULONG k = 0; k < allCount; ++k)
                if (PROP_ID(all[k].ulPropTag) == PROP_ID(tags.aulPropTag[i])) whole = &all[k];
            ASSERT_NE(whole, nullptr) << i;
            EXPECT_EQ(named[i].ulPropTag, whole->ulPropTag) << i;
            if (PROP_TYPE(whole->ulPropTag) == PT_STRING8) {
                EXPECT_STREQ(named[i].Value.lpszA, whole->Value.lpszA) << i;
            } else if (PROP_TYPE(whole->ulPropTag) == PT_LONG) {
                EXPECT_EQ(named[i].Value.l, whole->Value.l) << i;
            }
        }
        EXPECT_EQ(PROP_TYPE(named[1].ulPropTag), size > TMapiStoreFile::kGetPropsLimit ? PT_ERROR : PT_STRING8);
        MAPIFreeBuffer(all);
        MAPIFreeBuffer(named);
    }
}

TEST_F(MapiMessageTest, ANewMessageExistsOnlyOnceSavedAndADeletedOneIsNotFound) {
    IMessage* message = nullptr;
    ASSERT_EQ(FInbox->CreateMessage(nullptr, 0, &message), S_OK);
    // The entry id is assigned before the first save, which allows the check that it leads nowhere
    // once the unsaved message is released.
    std::string id = EntryIdOf(message);
    EXPECT_EQ(Text(message, PR_PARENT_ENTRYID), EntryIdOf(FInbox));
    EXPECT_TRUE(MessageIds(FInbox).empty());
    message->Release();
    EXPECT_EQ(OpenResult(id), MAPI_E_NOT_FOUND);

    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, Fixture(), &id), S_OK);
    // This handle is opened before the deletion and outlives it: its calls must fail with
    // MAPI_E_NOT_FOUND, and it still has to be released.
    IMessage* kept = Open(id);
    SBinary bin = Bin(id);
    ENTRYLIST list{1, &bin};
    ASSERT_EQ(FInbox->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    EXPECT_EQ(OpenResult(id), MAPI_E_NOT_FOUND);
    ULONG count = 0;
    LPSPropValue values = nullptr;
    EXPECT_EQ(kept->GetProps(nullptr, 0, &count, &values), MAPI_E_NOT_FOUND);
    EXPECT_EQ(kept->SetReadFlag(0), MAPI_E_NOT_FOUND);
    LPMAPITABLE table = nullptr;
    EXPECT_EQ(kept->GetRecipientTable(0, &table), MAPI_E_NOT_FOUND);
    kept->Release();
}

TEST_F(MapiMessageTest, CopyAndMoveGiveNewEntryIds) {
    std::string first, second;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, Fixture(), &first), S_OK);
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, Fixture(), &second), S_OK);
    // Both calls put a message with a new id into the other folder. What differs is the source,
    // where the copied message keeps its id and the moved one can no longer be opened.
    ASSERT_EQ(CopyOrMove(FInbox, FOther, {first}, 0), S_OK);
    ASSERT_EQ(CopyOrMove(FInbox, FOther, {second}, MESSAGE_MOVE), S_OK);
    std::vector<std::string> inOther = MessageIds(FOther);
    ASSERT_EQ(inOther.size(), 2u);
    for (const std::string& id : inOther) {
        EXPECT_NE(id, first);
        EXPECT_NE(id, second);
    }
    EXPECT_EQ(MessageIds(FInbox), std::vector<std::string>{first});
    EXPECT_EQ(OpenResult(second), MAPI_E_NOT_FOUND);
    // The copy is whole: recipients, attachments, bodies and the embedded message came along.
    IMessage* copy = Open(inOther[0]);
    EXPECT_EQ(Text(copy, PR_DISPLAY_TO), "Ben; Cleo");
    EXPECT_EQ(StreamText(copy, PR_BODY), "Plain body");
    IAttach* attach = nullptr;
    // Attachment 1 of the fixture is the embedded message, which is opened as an object of its own
    // and so needs its own release.
    ASSERT_EQ(copy->OpenAttach(1, nullptr, 0, &attach), S_OK);
    LPUNKNOWN inner = nullptr;
    ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &inner), S_OK);
    EXPECT_EQ(Text(static_cast<IMessage*>(inner), PR_SUBJECT), "Inner");
    inner->Release();
    attach->Release();
    copy->Release();
    // A message of another folder is left alone and reported.
    EXPECT_EQ(CopyOrMove(FOther, FInbox, {first}, MESSAGE_MOVE), MAPI_W_PARTIAL_COMPLETION);
    EXPECT_EQ(MessageIds(FInbox), std::vector<std::string>{first});

    // Into another store, with the named properties carried over by name.
    LPMDB other = NewStore("messages-other");
    LPMAPIFOLDER otherInbox = TMapiBuilder::Folder(other, "Inbox");
    // An unrelated name is registered in the target store first. It takes an id there, so
    // "Keywords" ends up under different ids in the two stores, and a move that copied the raw ids
    // would be caught below.
    MAPINAMEID name{const_cast<GUID*>(&PSETID_Common), MNID_ID, {0x8530}};
    LPMAPINAMEID names[] = {&name};
    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(other->GetIDsFromNames(1, names, MAPI_CREATE, &tags), S_OK);  // takes 0x8000 there
    MAPIFreeBuffer(tags);
    IMessage* original = Open(first);
    MAPINAMEID keywords{const_cast<GUID*>(&PS_PUBLIC_STRINGS), MNID_STRING, {}};
    keywords.Kind.lpwstrName = const_cast<char16_t*>(u"Keywords");
    LPMAPINAMEID keywordNames[] = {&keywords};
    ASSERT_EQ(original->GetIDsFromNames(1, keywordNames, MAPI_CREATE, &tags), S_OK);
    SPropValue value{};
    // GetIDsFromNames answers with an id but no settled type, so the type is put in before the tag
    // is used to set or read a value.
    value.ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_STRING8);
    value.Value.lpszA = const_cast<char*>("blue");
    MAPIFreeBuffer(tags);
    ASSERT_EQ(original->SetProps(1, &value, nullptr), S_OK);
    ASSERT_EQ(original->SaveChanges(0), S_OK);
    original->Release();
    ASSERT_EQ(CopyOrMove(FInbox, otherInbox, {first}, MESSAGE_MOVE), S_OK);
    EXPECT_TRUE(MessageIds(FInbox).empty());
    std::vector<std::string> moved = MessageIds(otherInbox);
    ASSERT_EQ(moved.size(), 1u);
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    ASSERT_EQ(other->OpenEntry(static_cast<ULONG>(moved[0].size()), reinterpret_cast<LPENTRYID>(moved[0].data()),
                               nullptr, 0, &type, &unknown),
              S_OK);
    // Flags of 0 only look the name up. That it is found shows that the move itself created it in
    // the target store.
    ASSERT_EQ(other->GetIDsFromNames(1, keywordNames, 0, &tags), S_OK);
    EXPECT_NE(PROP_ID(tags->aulPropTag[0]), PROP_ID(value.ulPropTag));
    EXPECT_EQ(Text(static_cast<IMessage*>(unknown), CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_STRING8)), "blue");
    MAPIFreeBuffer(tags);
    unknown->Release();
    otherInbox->Release();
    other->Release();
}

TEST_F(MapiMessageTest, ReadFlagsChangeOnlyTheReadState) {
    std::string id;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, Fixture(), &id), S_OK);
    IMessage* message = Open(id);
    // Taken before the first flag change and compared after the third: marking as read must not
    // count as a modification.
    int64_t modified = Number(message, PR_LAST_MODIFICATION_TIME);
    ASSERT_EQ(message->SetReadFlag(0), S_OK);
    EXPECT_EQ(Number(message, PR_MESSAGE_FLAGS), MSGFLAG_READ | MSGFLAG_HASATTACH);
    // GENERATE_RECEIPT_ONLY must leave the read state as it is: the message was marked read just
    // before and stays so.
    ASSERT_EQ(message->SetReadFlag(GENERATE_RECEIPT_ONLY), S_OK);
    EXPECT_EQ(Number(message, PR_MESSAGE_FLAGS) & MSGFLAG_READ, MSGFLAG_READ);
    ASSERT_EQ(message->SetReadFlag(CLEAR_READ_FLAG), S_OK);
    EXPECT_EQ(Number(message, PR_MESSAGE_FLAGS), MSGFLAG_HASATTACH);
    EXPECT_EQ(Number(message, PR_LAST_MODIFICATION_TIME), modified);
    EXPECT_EQ(message->SetReadFlag(0x1000), MAPI_E_UNKNOWN_FLAGS);
    // The folder's counts follow; without a list every message of the folder is marked.
    EXPECT_EQ(Number(FInbox, PR_CONTENT_UNREAD), 1);
    ASSERT_EQ(FInbox->SetReadFlags(nullptr, 0, nullptr, 0), S_OK);
    EXPECT_EQ(Number(FInbox, PR_CONTENT_UNREAD), 0);
    // The message was open all along, so flags set through the folder must reach existing handles.
    EXPECT_EQ(Number(message, PR_MESSAGE_FLAGS) & MSGFLAG_READ, MSGFLAG_READ);
    message->Release();
}

TEST_F(MapiMessageTest, StreamsOfEachBodyKindAndOfAttachments) {
    std::string id;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, Fixture(), &id), S_OK);
    IMessage* message = Open(id);
    EXPECT_EQ(StreamText(message, PR_BODY), "Plain body");
    EXPECT_EQ(StreamText(message, PR_BODY_HTML), "<p>Hi <b>there</b> &amp; ünïcode</p>");
    LPUNKNOWN unknown = nullptr;
    ASSERT_EQ(message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, &unknown), S_OK);
    IStream* rtf = nullptr;
    // The property holds compressed RTF, which the wrapper decompresses while reading. It reads
    // from the stream under it, so it is released first.
    ASSERT_EQ(WrapCompressedRTFStream(static_cast<IStream*>(unknown), 0, &rtf), S_OK);
    std::string text;
    ASSERT_EQ(ReadWholeStream(rtf, text), S_OK);
    EXPECT_EQ(text, EncapsulateHtmlInRtf("<p>Hi <b>there</b> &amp; ünïcode</p>"));
    EXPECT_NE(text.find("\\fromhtml1"), std::string::npos);
    EXPECT_NE(text.find("{\\*\\htmltag64 <b>}"), std::string::npos);
    // Characters outside ASCII become RTF Unicode escapes with their code in decimal and a ? for
    // readers that do not know them: ü is 252 and ï is 239.
    EXPECT_NE(text.find("{\\u252?}n{\\u239?}code"), std::string::npos);
    rtf->Release();
    unknown->Release();
    // A body larger than GetProps hands out is only a stream.
    SPropValue big{};
    std::string large(100000, 'y');
    big.ulPropTag = PR_BODY;
    big.Value.lpszA = large.data();
    ASSERT_EQ(message->SetProps(1, &big, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    LPSPropValue body = nullptr;
    // The size refusal arrives as MAPI_E_NOT_ENOUGH_MEMORY, which tells a caller to turn to
    // OpenProperty; the stream then gives all 100000 bytes.
    EXPECT_EQ(HrGetOneProp(message, PR_BODY, &body), MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(StreamText(message, PR_BODY), large);

    IAttach* attach = nullptr;
    ASSERT_EQ(message->OpenAttach(0, nullptr, 0, &attach), S_OK);
    EXPECT_EQ(StreamText(attach, PR_ATTACH_DATA_BIN), std::string(5000, 'x'));
    EXPECT_EQ(Number(attach, PR_ATTACH_NUM), 0);
    EXPECT_GE(Number(attach, PR_ATTACH_SIZE), 5000);
    attach->Release();
    EXPECT_EQ(message->OpenAttach(7, nullptr, 0, &attach), MAPI_E_NOT_FOUND);
    message->Release();
}

TEST_F(MapiMessageTest, EmptyValuesAreKeptAndReadBackAsEmpty) {
    // Stream values live out of line beside a head of their own, written for an empty value too.
    TMapiMessageDesc desc;
    desc.Subject = "Empty parts";
    TMapiAttachmentDesc attachment;
    attachment.FileName = "a.txt";
    desc.Attachments = {attachment};
    std::string id;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, desc, &id), S_OK);
    IMessage* message = Open(id);
    const ULONG streams[] = {PR_BODY, PR_BODY_HTML, PR_RTF_COMPRESSED};
    for (ULONG tag : streams) {
        LPUNKNOWN unknown = nullptr;
        // MAPI_CREATE lets the stream open for a property that has no value yet. Committing
        // without writing a byte has to leave an empty value behind, not a missing one.
        ASSERT_EQ(message->OpenProperty(tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, &unknown), S_OK);
        EXPECT_EQ(static_cast<IStream*>(unknown)->Commit(0), S_OK);
        unknown->Release();
    }
    SPropValue values[2]{};
    values[0].ulPropTag = PR_SUBJECT;
    values[0].Value.lpszA = const_cast<char*>("");
    values[1].ulPropTag = PR_TRANSPORT_MESSAGE_HEADERS;
    values[1].Value.lpszA = const_cast<char*>("");
    ASSERT_EQ(message->SetProps(2, values, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    message->Release();

    // A fresh object is opened after the save, so the values come from the store and not from what
    // the first object held.
    message = Open(id);
    for (ULONG tag : {PR_SUBJECT, PR_TRANSPORT_MESSAGE_HEADERS, PR_BODY, PR_BODY_HTML, PR_RTF_COMPRESSED}) {
        SCOPED_TRACE(tag);
        LPSPropValue value = nullptr;
        ASSERT_EQ(HrGetOneProp(message, tag, &value), S_OK);
        EXPECT_EQ(PROP_TYPE(tag) == PT_BINARY ? value->Value.bin.cb : std::strlen(value->Value.lpszA), 0u);
        MAPIFreeBuffer(value);
    }
    for (ULONG tag : streams) EXPECT_EQ(StreamText(message, tag), "") << tag;
    IAttach* attach = nullptr;
    ASSERT_EQ(message->OpenAttach(0, nullptr, 0, &attach), S_OK);
    EXPECT_EQ(StreamText(attach, PR_ATTACH_DATA_BIN), "");
    attach->Release();
    message->Release();
    // Table rows give the heads of the values.
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(FInbox->GetContentsTable(0, &table), S_OK);
    SizedSPropTagArray(3, columns) = {3, {PR_SUBJECT, PR_BODY, PR_BODY_HTML}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    for (ULONG i = 0; i < 3; ++i) {
        // Equal tags mean that the column holds a value; a missing property would come back with
        // type PT_ERROR.
        EXPECT_EQ(rows->aRow[0].lpProps[i].ulPropTag, columns.aulPropTag[i]);
        if (i < 2) {
            EXPECT_STREQ(rows->aRow[0].lpProps[i].Value.lpszA, "");
        }
    }
    FreeProws(rows);
    table->Release();
}

TEST_F(MapiMessageTest, AnOpenBodyStreamKeepsTheVersionItOpenedWhileTheMessageChangesAndGoes) {
    // Larger than a reader's slice, with every position telling its own byte.
    std::string original(3 * 1024 * 1024 + 17, '\0');
    // Seven shares no factor with 26, so 26 neighbouring positions hold 26 different letters: a,
    // h, o, v, c and so on. A slice of 1 MiB skipped or repeated is noticed too, because 1048576
    // leaves 22 when divided by 26 and the letters no longer line up.
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>('a' + (i * 7) % 26);
    TMapiMessageDesc desc;
    desc.Subject = "Large";
    desc.Html = original;
    std::string id;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, desc, &id), S_OK);
    IMessage* reader = Open(id);
    LPUNKNOWN unknown = nullptr;
    ASSERT_EQ(reader->OpenProperty(PR_BODY_HTML, &IID_IStream, 0, MAPI_DEFERRED_ERRORS, &unknown), S_OK);
    auto* stream = static_cast<IStream*>(unknown);
    std::string head(1024 * 1024, '\0');
    ULONG got = 0;
    // Moves the stream to 1 MiB, so that the rewrite and the deletion below meet it partway
    // through its reading.
    ASSERT_EQ(stream->Read(head.data(), static_cast<ULONG>(head.size()), &got), S_OK);
    ASSERT_EQ(got, head.size());

    // Another handle rewrites the body, then the message is deleted.
    IMessage* writer = Open(id);
    std::string replaced(2 * 1024 * 1024, 'Z');
    SPropValue body{};
    body.ulPropTag = PR_BODY_HTML;
    body.Value.lpszA = replaced.data();
    ASSERT_EQ(writer->SetProps(1, &body, nullptr), S_OK);
    ASSERT_EQ(writer->SaveChanges(0), S_OK);
    writer->Release();
    // The same open message gives the new body to a stream opened now; only the earlier stream
    // stays with the old version.
    EXPECT_EQ(StreamText(reader, PR_BODY_HTML), replaced);
    IStream* clone = nullptr;
    // The clone is made after the rewrite but from the old stream, so it has to carry over that
    // stream's version as well as its position of 1 MiB.
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    SBinary bin = Bin(id);
    ENTRYLIST list{1, &bin};
    ASSERT_EQ(FInbox->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    EXPECT_EQ(StreamText(reader, PR_BODY_HTML), "<none>");

    // The open stream and its clone go on with the bytes of the version that was opened.
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The size covers the full original, including the part already read, and not the 2 MiB of the
    // replacement.
    EXPECT_EQ(stat.cbSize.QuadPart, original.size());
    for (IStream* open : {stream, clone}) {
        std::string rest;
        // Reading one to its end does not move the other, as a clone has a position of its own.
        // Both therefore yield the bytes after the first MiB, and head completes them.
        ASSERT_EQ(ReadWholeStream(open, rest), S_OK);
        EXPECT_TRUE(head + rest == original) << rest.size();
    }
    clone->Release();
    stream->Release();
    reader->Release();
}

TEST_F(MapiMessageTest, RecipientsAreAddedModifiedAndRemovedByRowId) {
    std::string id;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, Fixture(), &id), S_OK);
    IMessage* message = Open(id);
    // Lists the recipients as row id, colon, name and a blank, in the order of the table, so one
    // string checks ids, names and order.
    auto names = [&] {
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(message->GetRecipientTable(0, &table), S_OK);
        SizedSPropTagArray(2, columns) = {2, {PR_ROWID, PR_DISPLAY_NAME}};
        LPSRowSet rows = nullptr;
        EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
        std::string out;
        for (ULONG i = 0; i < rows->cRows; ++i)
            out += Rtl::IntToStr(rows->aRow[i].lpProps[0].Value.l) + ":" + rows->aRow[i].lpProps[1].Value.lpszA + " ";
        FreeProws(rows);
        table->Release();
        return out;
    };
    EXPECT_EQ(names(), "0:Ben 1:Cleo 2:Dan 3:Eve ");
    SPropValue values[2]{};
    values[0].ulPropTag = PR_ROWID;
    values[0].Value.l = 1;
    values[1].ulPropTag = PR_DISPLAY_NAME;
    values[1].Value.lpszA = const_cast<char*>("Cleo B.");
    ADRLIST list{1, {{0, 2, values}}};
    // Row 1 does not keep its number: with 3 as the highest id in use, the changed recipient comes
    // back at the end as row 4.
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_MODIFY, &list), S_OK);
    values[0].Value.l = 0;
    // Removal needs the row id alone, so the count leaves the display name out of the entry.
    list.aEntries[0].cValues = 1;
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_REMOVE, &list), S_OK);
    EXPECT_EQ(names(), "2:Dan 3:Eve 4:Cleo B. ");
    values[0].Value.l = 42;
    EXPECT_EQ(message->ModifyRecipients(MODRECIP_REMOVE, &list), MAPI_E_NOT_FOUND);
    // Recipients added together are numbered on from the highest number there is.
    SPropValue added[2]{};
    added[0].ulPropTag = added[1].ulPropTag = PR_DISPLAY_NAME;
    added[0].Value.lpszA = const_cast<char*>("Fay");
    added[1].Value.lpszA = const_cast<char*>("Gus");
    // ADRLIST is declared with one entry, so a struct of the same layout, a count followed by the
    // entries, holds two and is cast for the call.
    struct {
        ULONG cEntries = 2;
        ADRENTRY aEntries[2];
    } two{2, {{0, 1, &added[0]}, {0, 1, &added[1]}}};
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, reinterpret_cast<LPADRLIST>(&two)), S_OK);
    EXPECT_EQ(names(), "2:Dan 3:Eve 4:Cleo B. 5:Fay 6:Gus ");
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    // Fay and Gus were added with a name and no recipient type and count as To; Ben, removed as
    // row 0, is gone.
    EXPECT_EQ(Text(message, PR_DISPLAY_TO), "Cleo B.; Fay; Gus");
    message->Release();
}

namespace {

// A store file holding one message in its Inbox; the folder and the store are released again.
struct TOneMessageFile {
    // Leaves the store open in Store. The object number is taken out of the entry id so that tests
    // can find the message's rows in the tables.
    TOneMessageFile(const std::string& hint, const TMapiMessageDesc& desc) {
        Store = NewStore(hint, &Path);
        LPMAPIFOLDER inbox = TMapiBuilder::Folder(Store, "Inbox");
        EXPECT_EQ(TMapiBuilder::AddMessage(inbox, desc, &Id), S_OK);
        inbox->Release();
        TMapiEntryId entry;
        EXPECT_TRUE(ParseEntryId(Id.data(), static_cast<ULONG>(Id.size()), entry));
        Object = entry.Object;
    }
    ~TOneMessageFile() {
        if (Store) Store->Release();
    }
    // A copy would release the same store twice.
    TOneMessageFile(const TOneMessageFile&) = delete;
    TOneMessageFile& operator=(const TOneMessageFile&) = delete;
    // For tests that rewrite the file with SQLite: the store is let go first, and the null pointer
    // tells the destructor that nothing is left to release. Store must still be set when this is
    // called.
    void CloseStore() {
        Store->Release();
        Store = nullptr;
    }

    std::string Path, Id;
    LPMDB Store = nullptr;
    int64_t Object = 0;
};

}  // namespace

TEST(MapiStoreReadTest, AMessageReadInsideAReadBlockLeavesTheBlocksOneState) {
    TMapiMessageDesc desc;
    desc.Subject = "Before";
    desc.Body = "body";
    desc.Recipients = {{MAPI_TO, "Ben", "ben@example.org"}};
    TOneMessageFile one("reads", desc);
    const std::string& path = one.Path;
    std::string id = one.Id;
    LPMDB store = one.Store;
    std::shared_ptr<TMapiStoreFile> file;
    ASSERT_EQ(TMapiStoreFile::Open(path, file), S_OK);
    // Reads straight from the file object, so the answer depends on whether a read block is open
    // on it.
    auto subject = [&] {
        TMapiValue value;
        EXPECT_EQ(file->ReadValue(one.Object, PROP_ID(PR_SUBJECT), value), S_OK);
        return value.Bytes;
    };
    {
        std::lock_guard lock(file->Lock());
        // Holds one read state until the end of the scope. The message reads that follow open and
        // close blocks of their own, and none of them may end this one.
        TMapiStoreRead outer(*file);
        ASSERT_EQ(outer.Started(), S_OK);
        EXPECT_EQ(subject(), "Before");
        // Every read of an opened message, each a block of its own.
        ULONG type = 0;
        LPUNKNOWN unknown = nullptr;
        ASSERT_EQ(store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0,
                                   &type, &unknown),
                  S_OK);
        auto* message = static_cast<IMessage*>(unknown);
        LPSPropValue value = nullptr;
        ASSERT_EQ(HrGetOneProp(message, PR_SUBJECT, &value), S_OK);
        MAPIFreeBuffer(value);
        LPMAPITABLE recipients = nullptr;
        ASSERT_EQ(message->GetRecipientTable(0, &recipients), S_OK);
        recipients->Release();
        LPUNKNOWN body = nullptr;
        ASSERT_EQ(message->OpenProperty(PR_BODY, &IID_IStream, 0, 0, &body), S_OK);
        body->Release();
        message->Release();
        // Another connection changes the subject; the outer block still sees the state it began with.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(other, "UPDATE props SET value = 'After' WHERE object = ? AND id = ?", -1, &update,
                                     nullptr),
                  SQLITE_OK);
        sqlite3_bind_int64(update, 1, one.Object);
        sqlite3_bind_int64(update, 2, PROP_ID(PR_SUBJECT));
        // The write goes through while the outer block is still reading: with SQLite's write-ahead
        // log a reader does not hold up a writer.
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        sqlite3_finalize(update);
        sqlite3_close(other);
        // Had an inner block ended the outer one, this read would start from the current file and
        // give "After".
        EXPECT_EQ(subject(), "Before");
    }
    // The block ended with the scope, so the next read sees the other connection's change.
    EXPECT_EQ(subject(), "After");
}

TEST(MapiStoreReadTest, AFileWithLargeValuesInTheKeysOwnTreeAnswersAsANewOne) {
    TMapiMessageDesc desc;
    desc.Subject = "Layout";
    desc.Body = std::string(9000, 'b');
    desc.Html = "<p>" + std::string(40000, 'h') + "</p>";
    desc.TransportHeaders = "Received: " + std::string(5000, 'r') + "\r\n";
    TOneMessageFile one("layout", desc);
    one.CloseStore();
    const std::string& path = one.Path;
    // Opens the file anew on each call, so the second call meets the rebuilt table. The lock is
    // declared after file and is therefore released first, while the file object it came from
    // still exists.
    auto read = [&](TMapiPropBag& bag, TMapiValue& body) {
        std::shared_ptr<TMapiStoreFile> file;
        ASSERT_EQ(TMapiStoreFile::Open(path, file), S_OK);
        std::lock_guard lock(file->Lock());
        ASSERT_EQ(file->LoadProps(one.Object, bag), S_OK);
        ASSERT_EQ(file->ReadValue(one.Object, PROP_ID(PR_BODY_HTML), body), S_OK);
    };
    TMapiPropBag now, before;
    TMapiValue nowHtml, beforeHtml;
    read(now, nowHtml);
    // The layout of files made before large values had rowids of their own.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The data moves into a table keyed by object and id WITHOUT ROWID, which then takes over the
    // old name. Dropping the old table also drops the triggers on it, so the next opening starts
    // without them.
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE old(object INTEGER NOT NULL, id INTEGER NOT NULL, tag INTEGER NOT NULL,"
                           " data BLOB NOT NULL, PRIMARY KEY(object, id)) WITHOUT ROWID;"
                           "INSERT INTO old SELECT object, id, tag, data FROM largeprops; DROP TABLE largeprops;"
                           "ALTER TABLE old RENAME TO largeprops",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    read(before, beforeHtml);
    EXPECT_EQ(beforeHtml.Bytes, nowHtml.Bytes);
    EXPECT_EQ(nowHtml.Bytes, desc.Html);
    // Equal sizes, together with each id of now being found in before, mean that both bags hold
    // the same properties.
    ASSERT_EQ(before.size(), now.size());
    for (const auto& [propId, value] : now) {
        SCOPED_TRACE(propId);
        ASSERT_TRUE(before.count(propId));
        EXPECT_EQ(before.at(propId).Tag, value.Tag);
        EXPECT_EQ(before.at(propId).Bytes, value.Bytes);
        EXPECT_EQ(before.at(propId).Int, value.Int);
    }
    EXPECT_EQ(now.at(PROP_ID(PR_BODY)).Bytes, desc.Body);
}

TEST(MapiStoreReadTest, AFileWhoseHeadsFailOnEmptyValuesTakesThemOnceOpened) {
    TMapiMessageDesc desc;
    desc.Subject = "Old file";
    desc.Body = "body";
    TOneMessageFile one("old-heads", desc);
    one.CloseStore();
    // The triggers of files made before an empty value had a head.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(one.Path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP TRIGGER largeheads_insert; CREATE TRIGGER largeheads_insert AFTER INSERT ON largeprops"
                           " BEGIN INSERT OR REPLACE INTO largeheads(object, id, tag, head) VALUES(new.object, new.id,"
                           " new.tag, substr(CAST(new.data AS BLOB), 1, 256)); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    LPMDB store = nullptr;
    // Opening is the step under test: it has to replace the trigger put in above, as otherwise
    // storing an empty value further down would fail.
    ASSERT_EQ(OpenMsgStoreFile(one.Path, &store), S_OK);
    LPMAPIFOLDER inbox = TMapiBuilder::Folder(store, "Inbox");
    TMapiMessageDesc empty;
    empty.Subject = "Empty attachment";
    // A file name without Data makes the builder store an empty value for the attachment.
    empty.Attachments.emplace_back().FileName = "a.txt";
    EXPECT_EQ(TMapiBuilder::AddMessage(inbox, empty, nullptr), S_OK);
    inbox->Release();
    store->Release();
}

TEST(MapiStoreFileTest, ANewStoreFileAndItsJournalAreTheirOwnersAlone) {
    TMapiMessageDesc desc;
    desc.Subject = "Private";
    TOneMessageFile one("private", desc);
    // The store is kept open during the checks, as SQLite removes the -wal file when the last
    // connection closes cleanly.
    for (const std::string& path : {one.Path, one.Path + "-wal"}) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask leaves the nine permission bits. 0600 is read and write for the owner alone;
        // 0644, which a umask of 022 commonly gives, would fail.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}
