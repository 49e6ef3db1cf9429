/*
 * Feeds short MIME texts to MimeToMessageDesc through Read and checks fields of the description it
 * fills. One test covers line ends and folded headers, the other 8-bit bytes in a message id.
 */
#include <gtest/gtest.h>

#include "MapiMimeImport.h"

using namespace Mapi;

namespace {

TMapiMessageDesc Read(const std::string& mime) {
    TMapiMessageDesc desc;
    std::string error;
    EXPECT_TRUE(MimeToMessageDesc(mime, {}, desc, error)) << error;
    return desc;
}

TEST(MapiMimeImportTest, LineEndsOfEveryKindAreRead) {
    struct TCase {
        const char* Name;
        const char* Mime;
    } cases[] = {
        {"LF", "From: a@example.org\nSubject: Hello\n there\nTo: b@example.org\n\nBody\n"},
        {"CRLF", "From: a@example.org\r\nSubject: Hello\r\n there\r\nTo: b@example.org\r\n\r\nBody\r\n"},
        {"CR only", "From: a@example.org\rSubject: Hello\r there\rTo: b@example.org\r\rBody\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMapiMessageDesc desc = Read(c.Mime);
        EXPECT_EQ(desc.Subject, "Hello there");
        EXPECT_EQ(desc.SenderAddress, "a@example.org");
        ASSERT_EQ(desc.Recipients.size(), 1u);
        EXPECT_EQ(desc.Recipients[0].Address, "b@example.org");
        // Just the first four characters are compared, so the form of the trailing line end stays
        // open.
        EXPECT_EQ(desc.Body.substr(0, 4), "Body");
    }
}

TEST(MapiMimeImportTest, AMessageIdThatIsNotUtf8IsReadAsWindows1252) {
    // The MIME reader hands a message id's raw 8-bit bytes back as they are.
    TMapiMessageDesc desc =
        Read("From: ann@example.org\nSubject: Id\nMessage-ID: <samp\xf5\xac\x8a\xa5le@example.org>\n\nbody\n");
    // Byte 0x8a shows which code page was used: Windows-1252 makes it U+0160, which is c5 a0 in
    // UTF-8, while Latin-1 would give a control character.
    EXPECT_EQ(desc.InternetMessageId, "<samp\xc3\xb5\xc2\xac\xc5\xa0\xc2\xa5le@example.org>");
}

}  // namespace
