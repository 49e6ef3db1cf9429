/*
 * Checks the two conversions to UTF-8 that mail headers go through: one for a raw header value
 * with its encoded words and folding, one for plain bytes under a charset name. Several cases pin
 * what comes out when the declared charset is empty, unknown or contradicted by the bytes.
 */
#include <gtest/gtest.h>

#include "MapiHeaderText.h"

using namespace Mapi;

namespace {

TEST(MapiHeaderTextTest, EncodedWordsAreDecodedAndJoined) {
    struct TCase {
        const char* Name;
        const char* Raw;
        const char* Text;
    };
    // Neighbouring words must be joined as bytes before conversion: C3 ends one word and A9 begins
    // the next, and together they are é. In Big5, A4 80 becomes one U+FFFD, while A4 30 becomes
    // U+FFFD and keeps the 0.
    const TCase cases[] = {
        {"iso-2022-jp in two words",
         "=?iso-2022-jp?b?UmU6IBskQjswSSkyPTNYJSglcyU4JUslIiVqJXMlME1NJVclbSU4JScbKEI=?=\r\n"
         " =?iso-2022-jp?b?GyRCJS8lSCRON28kSyREJCQkRjNORycbKEI=?=",
         "Re: 三菱化学エンジニアリング様プロジェクトの件について確認"},
        {"UTF-8 character split between words", "=?utf-8?q?caf=C3?= =?utf-8?q?=A9_cr=C3=A8me?=", "café crème"},
        {"charsets mixed", "=?iso-8859-1?q?Gr=FC=DFe?= =?koi8-r?b?8NLJ18XU?=", "GrüßeПривет"},
        {"plain text around words keeps its blanks", "Re: =?utf-8?b?w6l0w6k=?= summer", "Re: été summer"},
        {"language suffix and lower-case encoding", "=?UTF-8*en?b?aGVsbG8=?=", "hello"},
        {"folding undone", "a long\r\n\tsubject\n line", "a long\tsubject line"},
        {"raw 8-bit text as windows-1252", "caf\xE9 \x93quoted\x94", "café “quoted”"},
        {"raw UTF-8 text kept", "Grüße", "Grüße"},
        {"not an encoded word", "=?utf-8?x?abc?= and =?broken", "=?utf-8?x?abc?= and =?broken"},
        {"unknown charset falls back", "=?x-unknown?q?caf=E9?=", "café"},
        {"Big5 pair that is not a character", "=?big5?b?pGqkgK5hpm4=?=", "大\uFFFD家好"},
        {"Big5 lead byte without its trail", "=?big5?b?pGqkMK5hpm4=?=", "大\uFFFD0家好"},
        {"bad word beside good ones",
         "=?big5?b?pm4=?= =?big5?b?pGqkgK5hpm4=?= =?iso-8859-1?q?caf=E9?=", "好大\uFFFD家好café"},
    };
    for (const TCase& c : cases) EXPECT_EQ(DecodeHeaderText(c.Raw), c.Text) << c.Name;
}

TEST(MapiHeaderTextTest, UndeclaredEightBitTextReadsAsMailReadersReadIt) {
    // Bytes that already form UTF-8 win over the declared us-ascii.
    EXPECT_EQ(CharsetToUtf8("Anybody’s", "us-ascii"), "Anybody’s");
    EXPECT_EQ(CharsetToUtf8("Anybody\x92s", "us-ascii"), "Anybody’s");
    EXPECT_EQ(CharsetToUtf8("na\xEFve", ""), "naïve");
    EXPECT_EQ(CharsetToUtf8("\xC1\xE2\xE8", "windows-1251"), "Бви");
    // C3 followed by ( is no UTF-8 sequence, so the text is read as windows-1252, where C3 is Ã.
    EXPECT_EQ(CharsetToUtf8("broken \xC3(", "utf-8"), "broken Ã(");
    EXPECT_EQ(CharsetToUtf8("\xA4\x6A\xA4\x80 \xAE\x61", "big5"), "大\uFFFD 家");
}

}  // namespace
