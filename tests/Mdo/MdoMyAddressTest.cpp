/*
 * Tests how the user's own address is found, either in the transport headers of received mail or
 * in the sender of sent mail. The finder answers with lines made of an address type, a space and
 * the address in lower case. The same header files are read twice, once straight from disk and
 * once after a round through a real store, and must give the same lines. Shorter texts written in
 * the tests cover the order of the fields, missing line ends and the stream position.
 */
#include "MdoMyAddress.h"
#include "MdoTestFakes.h"
#include "MapiBuilder.h"
#include "MapiMimeImport.h"
#include "MapiTags.h"
#include "MapiMemory.h"
#include "MapiUtil.h"
#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace MdoTest;

namespace {

std::string WithLineFeeds(std::string text) {
    // After the erase the position is that of the line feed, so the search goes on from there. A
    // carriage return without a line feed behind it stays.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// PR_TRANSPORT_MESSAGE_HEADERS of a stored message.
std::string StoredHeaders(Mapi::LPMDB store, const std::string& entryId) {
    using namespace Mapi;
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    // The id is passed with its size because it is binary and may hold zero bytes. If the entry
    // cannot be opened the result is empty text, the same as for a message without the property.
    if (store->OpenEntry(static_cast<ULONG>(entryId.size()),
                         reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())), nullptr, 0, &type,
                         &unknown) != S_OK)
        return {};
    auto* message = static_cast<IMessage*>(unknown);
    LPSPropValue value = nullptr;
    std::string text;
    // The text is copied into the string before the buffer that holds it is freed.
    if (HrGetOneProp(message, PR_TRANSPORT_MESSAGE_HEADERS, &value) == S_OK) text = value->Value.lpszA;
    MAPIFreeBuffer(value);
    message->Release();
    return text;
}

// The container must stay declared ahead of the finder, which is constructed with it.
struct MyAddressFixture : ::testing::Test {
    TExpContainer container;
    TMdoMyAddress finder{container};

    Rtl::TStringList FromText(const std::string& text) {
        auto stream = Stream(text);
        // FromHeaders reads from the current position, so the stream is set to its start first.
        stream->SetPosition(0);
        return finder.FromHeaders(*stream, stream->Size());
    }
};

TEST_F(MyAddressFixture, RealHeaders) {
    struct Case {
        const char* file;
        Rtl::TStringList lines;
    } cases[] = {
        {"relay-chain.txt", {"SMTP pat.doe@example.com", "SMTP ", "SMTP "}},
        // The "for" of the second field stands after clauses out of their order: it is passed over.
        {"exchange-folded.txt", {"SMTP ", "SMTP "}},
        {"from-first.txt", {"SMTP pat@example.com"}},
        {"to-first.txt", {}},
        {"no-fields.txt", {}},
        {"broken.txt", {"SMTP ", "SMTP quoted user@example.com", "SMTP me@example.com"}},
    };
    for (const Case& c : cases) {
        std::string text = Rtl::ReadFileText(TestSupport::DataPath(std::string("headers/") + c.file));
        // Some cases expect no lines at all; without this check an empty file would pass them.
        ASSERT_FALSE(text.empty()) << c.file;
        EXPECT_EQ(FromText(text), c.lines) << c.file;
        // Files and some stores give bare line feeds: the same fields come out.
        EXPECT_EQ(FromText(WithLineFeeds(text)), c.lines) << c.file << " with line feeds";
    }
}

// A message of the fixture's header lines, stored through the store's import and read back as
// the store hands its transport headers out.
TEST_F(MyAddressFixture, HeadersAsTheStoreDeliversThem) {
    std::string folder = TestSupport::MakeTempDir("myaddress-store");
    Mapi::LPMDB store = Mapi::TMapiBuilder::NewStore(folder + "store.pst");
    ASSERT_NE(store, nullptr);
    Mapi::LPMAPIFOLDER inbox = Mapi::TMapiBuilder::Folder(store, "Inbox");
    struct Case {
        const char* file;
        Rtl::TStringList lines;
    } cases[] = {
        {"relay-chain.txt", {"SMTP pat.doe@example.com", "SMTP ", "SMTP "}},
        {"from-first.txt", {"SMTP pat@example.com"}},
        {"to-first.txt", {}},
    };
    for (const Case& c : cases) {
        std::string headers = Rtl::ReadFileText(TestSupport::DataPath(std::string("headers/") + c.file));
        while (headers.ends_with("\r\n\r\n")) headers.resize(headers.size() - 2);
        // The loop leaves at most one line end after the headers, so the one added here makes the
        // blank line that separates them from the body.
        const std::string message = headers + "\r\nBody.\r\n";
        for (const std::string& mime : {message, WithLineFeeds(message)}) {
            SCOPED_TRACE(std::string(c.file) + (mime == message ? " with CRLF" : " with LF"));
            Mapi::TMapiMessageDesc desc;
            std::string error;
            ASSERT_TRUE(Mapi::MimeToMessageDesc(mime, {}, desc, error)) << error;
            std::string entryId;
            ASSERT_EQ(Mapi::TMapiBuilder::AddMessage(inbox, desc, &entryId), Mapi::S_OK);
            std::string delivered = StoredHeaders(store, entryId);
            // WithLineFeeds drops one byte for each CR LF pair, and the right side subtracts one
            // for each line feed. They agree only if each line feed has its carriage return: with
            // ten line feeds and nine pairs, 100 bytes would give 91 against 90.
            EXPECT_EQ(WithLineFeeds(delivered).size(),
                      delivered.size() - std::count(delivered.begin(), delivered.end(), '\n'))
                << "every line ends with CR LF";
            EXPECT_EQ(FromText(delivered), c.lines);
        }
    }
    // The folder is released before the store it was opened from.
    inbox->Release();
    store->Release();
}

TEST_F(MyAddressFixture, ReceivedFieldsBeforeFromOrTo) {
    // Each Received field read gives one line, and one without a usable "for" address still gives
    // "SMTP " with nothing after it. A From or To field with addresses ends the scan. If From
    // comes first its address is the answer, but only when a Received field follows later.
    struct Case {
        // A std::string and not a C string, since one case holds a zero byte: 19 bytes before it,
        // the zero itself and 17 after it make the 37 given there.
        std::string text;
        Rtl::TStringList lines;
    } cases[] = {
        {"Received: by a; x\r\nReceived: by b for <Me@Y.ORG>; x\r\nReceived: by c; x\r\n"
         "From: ann@x.org\r\nTo: me@y.org\r\n",
         {"SMTP ", "SMTP me@y.org", "SMTP "}},
        {"To: me@y.org\r\nFrom: ann@x.org\r\n", {}},
        // A To or From field without addresses does not end the scan.
        {"To:\r\nReceived: by b for <me@y.org>; x\r\nFrom: ann@x.org\r\n", {"SMTP ", "SMTP me@y.org"}},
        // The text may end without a line end.
        {"Subject: x\r\nFrom: Ann <Ann@X.org>\r\nReceived: by b; x", {"SMTP ann@x.org"}},
        // Mail that passed no server names its author in From, not the user: list mail as
        // stores keep it, with or without fields that only look like Received ones.
        {"Subject: x\r\nFrom: Ann <Ann@X.org>", {}},
        {"From: list@x.org\r\nX-Received: by b for <me@y.org>; x\r\nTo: all@x.org\r\n", {}},
        {"Received: by b for <me@y.org>; x", {"SMTP me@y.org"}},
        // A byte 0 inside the headers ends them.
        {std::string("Received: by b; x\r\n\0From: ann@x.org\r\n", 37), {"SMTP "}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FromText(c.text), c.lines) << c.text;
}

TEST_F(MyAddressFixture, TakesTheGivenBytesFromThePosition) {
    std::string headers = "junk line\r\nReceived: by a for <ann@x.org>; x\r\nReceived: by b for <bob@x.org>; x\r\n";
    auto stream = Stream(headers);
    // The junk line takes 11 bytes and the first Received field 35, so the call reads exactly that
    // field and the second one begins at 46.
    stream->SetPosition(11);
    EXPECT_EQ(finder.FromHeaders(*stream, 35), (Rtl::TStringList{"SMTP ann@x.org"}));
    // A length beyond the stream takes what is there.
    stream->SetPosition(46);
    EXPECT_EQ(finder.FromHeaders(*stream, 1000), (Rtl::TStringList{"SMTP bob@x.org"}));
    // The call before left the stream at its end, so nothing remains to be read.
    EXPECT_EQ(finder.FromHeaders(*stream, 1000), (Rtl::TStringList{}));
}

TEST_F(MyAddressFixture, SentMessageGivesItsSingleSender) {
    TFakeMessage message;
    message.Direction = TMdoDirection::Send;
    message.Send = Addresses({{"Pat", "Pat@Example.COM"}}, "EX");
    // The type is taken over from the sender's entry; only the address is put into lower case. An
    // entry without an address gives NONE and the name, as below.
    EXPECT_EQ(finder.FromSender(message), (Rtl::TStringList{"EX pat@example.com"}));
    message.Send = Addresses({{"Pat Doe", ""}});
    EXPECT_EQ(finder.FromSender(message), (Rtl::TStringList{"NONE pat doe"}));

    // With two senders there is no telling which one is the user, so neither is returned.
    message.Send = Addresses({{"Pat", "pat@x"}, {"Lee", "lee@x"}});
    EXPECT_EQ(finder.FromSender(message), (Rtl::TStringList{}));
    message.Send = Addresses({});
    EXPECT_EQ(finder.FromSender(message), (Rtl::TStringList{}));
    message.Send = Addresses({{"Pat", "pat@x"}});
    // A single sender counts only for a message marked as sent; with an unknown direction it may
    // be anybody.
    message.Direction = TMdoDirection::Unknown;
    EXPECT_EQ(finder.FromSender(message), (Rtl::TStringList{}));
}

}  // namespace
