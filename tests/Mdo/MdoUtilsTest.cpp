// Entry-id lists, URL routines and the wrapped header text.

#include "MdoEntryIdList.h"
#include "MdoUtils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fields other than Kind and Key1 stay zero, so two sources differ only by their key.
TrQoEid Source(int32_t key) {
    TrQoEid eid{};
    eid.Kind = eidSource;
    eid.Key1 = key;
    return eid;
}

// Copies exactly cb bytes, so an id with zeros inside, such as "\0a", compares in full instead of
// ending at the first zero.
std::string Entry(const TMdoEntryListItem& item) {
    return std::string(reinterpret_cast<const char*>(item.lpb), item.cb);
}

// Every character is 10 pixels wide and lines are 12 high; records what is drawn.
class TFakeCanvas : public TMdoCanvas {
public:
    struct TDrawn {
        int X, Y;
        std::string Text;
    };
    std::vector<TDrawn> Drawn;
    // Start values that drawing is expected to replace; the wrapping test reads them back as bold
    // and black.
    TMdoFontStyles Style = 0xFF;
    uint32_t Color = 0xFFFFFF;

    void SetFontStyle(TMdoFontStyles style) override { Style = style; }
    void SetFontColor(uint32_t color) override { Color = color; }
    int TextWidth(const std::string& text) override { return 10 * static_cast<int>(text.size()); }
    int TextHeight(const std::string&) override { return 12; }
    void TextOut(int x, int y, const std::string& text) override { Drawn.push_back({x, y, text}); }
};

}  // namespace

TEST(MdoEntryIdList, GroupsBySourceAndFolderInFirstOrder) {
    TMdoEntryIdList list;
    // The length is passed because the id starts with four zero bytes: four zeros plus "F1" make
    // 6, where a plain C string would end at once.
    const TMdoEntryId folder("\0\0\0\0F1", 6);
    const TMdoEntryId other("\0\0\0\0F2", 6);
    list.AddEntryId(Source(1), folder, std::string("\0a", 2));
    list.AddEntryId(Source(2), folder, "b");  // same folder, another source: a group of its own
    list.AddEntryId(Source(1), other, "c");
    list.AddEntryId(Source(1), folder, "dd");
    list.AddEntryId(Source(1), folder, "eee");
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ(5, list.TotalCount());
    EXPECT_EQ(nullptr, list.Items(3));
    EXPECT_EQ(nullptr, list.Items(-1));
    TMdoFolderEntry* first = list.Items(0);
    EXPECT_EQ(folder, first->FolderId);
    EXPECT_EQ(1, first->SourceKey.Key1);
    EXPECT_EQ(3, first->Count);
    EXPECT_EQ(2, list.Items(1)->SourceKey.Key1);
    EXPECT_EQ(other, list.Items(2)->FolderId);

    // The entry list points straight into the Items storage of the group, without a copy. Adding
    // to the group or clearing the list can therefore invalidate it, which is why its contents are
    // checked before Clear.
    TMdoEntryList* entries = TMdoEntryIdList::GetEntryList(*first);
    ASSERT_EQ(3u, entries->cValues);
    EXPECT_EQ(first->Items.data(), entries->lpbin);
    EXPECT_EQ(std::string("\0a", 2), Entry(entries->lpbin[0]));
    EXPECT_EQ("dd", Entry(entries->lpbin[1]));
    EXPECT_EQ("eee", Entry(entries->lpbin[2]));
    list.Clear();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(0, list.TotalCount());
}

// With a slash, the base runs up to and including the last one. Without a slash it is just the
// first character, so "logo.gif" gives "l" and "cid:logo@sample" gives "c"; an empty URL gives an
// empty base. A scheme comes back in lower case, whatever the case in the URL.
TEST(MdoUtils, UrlParts) {
    struct TCase {
        const char* Url;
        const char* Base;
        bool Relative;
        const char* Scheme;  // "-": left as it was
    } cases[] = {
        {"http://example.com/images/logo.gif", "http://example.com/images/", false, "http"},
        {"HTTPS://Example.com/a", "HTTPS://Example.com/", false, "https"},
        {"images/logo.gif", "images/", true, "-"},
        {"logo.gif", "l", true, "-"},
        {"cid:logo@sample", "c", false, "cid"},
        {"", "", true, "-"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.Base, UrlBase(c.Url)) << c.Url;
        EXPECT_EQ(c.Relative, IsRelativeUrl(c.Url)) << c.Url;
        // The mark shows whether GetUrlScheme wrote to its output, since a relative URL must leave
        // the string untouched.
        std::string scheme = "-";
        GetUrlScheme(c.Url, scheme);
        EXPECT_EQ(c.Scheme, scheme) << c.Url;
    }
}

TEST(MdoUtils, WrappedTextFillsLinesAndIndentsTheRest) {
    TFakeCanvas canvas;
    int x = 50, y = 10;
    // The first line starts with the pending blank: "  aaa bbb " is 100 pixels; "ccc" goes on.
    DrawWrappedText(canvas, x, y, true, 100, "aaa bbb ccc", mfsBold);
    EXPECT_EQ(mfsBold, canvas.Style);
    EXPECT_EQ(kMdoColorBlack, canvas.Color);
    ASSERT_EQ(2u, canvas.Drawn.size());
    EXPECT_EQ("aaa bbb", canvas.Drawn[0].Text);
    EXPECT_EQ(50, canvas.Drawn[0].X);
    EXPECT_EQ(10, canvas.Drawn[0].Y);
    EXPECT_EQ("ccc", canvas.Drawn[1].Text);
    EXPECT_EQ(kMdoWrapIndent, canvas.Drawn[1].X);
    EXPECT_EQ(22, canvas.Drawn[1].Y);
    // Both coordinates are passed by reference and end behind the last text drawn: "ccc" takes 3 *
    // 10 = 30 pixels from the indent, and the one wrap moves y from 10 to 10 + 12 = 22.
    EXPECT_EQ(kMdoWrapIndent + 30, x);
    EXPECT_EQ(22, y);

    TFakeCanvas plain;
    x = 5;
    y = 0;
    // With the flag false the width of 10 is ignored: all 22 characters go out in one call, x
    // moves on by 220 and y would stay on its line.
    DrawWrappedText(plain, x, y, false, 10, "too long for the width", 0);
    ASSERT_EQ(1u, plain.Drawn.size());
    EXPECT_EQ("too long for the width", plain.Drawn[0].Text);
    EXPECT_EQ(5 + 220, x);

    // A word wider than the line is never drawn; the walk gives up after seven lines.
    TFakeCanvas wide;
    x = 0;
    y = 0;
    // The word needs 12 * 10 = 120 pixels but a line has 40, so each attempt puts out an empty
    // text and moves down. The seventh attempt is at y = 6 * 12 = 72, and the limit is what ends
    // the loop.
    DrawWrappedText(wide, x, y, true, 40, "enormousword", 0);
    ASSERT_EQ(7u, wide.Drawn.size());
    for (const auto& drawn : wide.Drawn) EXPECT_EQ("", drawn.Text);
    EXPECT_EQ(kMdoWrapIndent, wide.Drawn[6].X);
    EXPECT_EQ(6 * 12, wide.Drawn[6].Y);
}
