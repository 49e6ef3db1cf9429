/*
 * Checks the rules behind the message summary list without painting anything: which header
 * sections exist, how a click changes the sort order, what each cell and row shows, and what a
 * deletion does. The header tests build a TJubHeaderModel and read it back through section tags,
 * which are the same numbers as the sort orders. The cell tests run on summaries made from one
 * fixture message that is altered between the two builds.
 */
#include "CltSummaryLayout.h"

#include "CltTableSummary.h"
#include "JubHeaderModel.h"
#include "SummaryFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace CltSummaryLayout;

// Returns the tags in section order, so a single comparison catches a missing, misplaced or
// doubled section.
std::vector<int> Tags(const TJubHeaderModel& header) {
    std::vector<int> tags;
    for (int i = 0; i < header.GetSectionCount(); ++i) tags.push_back(header.GetSection(i)->Tag());
    return tags;
}

TEST(CltSummaryLayout, SectionsAndTheDueDateColumn) {
    TJubHeaderModel header;
    BuildSections(header, false);
    EXPECT_EQ(Tags(header), (std::vector<int>{2, 3, 4, 5, 9, 10, 11, 0}));
    EXPECT_FALSE(header.GetSection(0)->Resizable()) << "icon sections keep their width";
    EXPECT_FALSE(header.GetSection(4)->Stretch()) << "the To column does not stretch";
    EXPECT_EQ(header.GetSection(7)->Caption(), "Date/Time");

    ShowDueDate(header, true);
    // The due date column, tag 8, goes in between 5 and 9 and is not appended at the end.
    EXPECT_EQ(Tags(header), (std::vector<int>{2, 3, 4, 5, 8, 9, 10, 11, 0}));
    ShowDueDate(header, true);
    EXPECT_EQ(header.GetSectionCount(), 9) << "shown once";
    ShowDueDate(header, false);
    EXPECT_EQ(Tags(header), (std::vector<int>{2, 3, 4, 5, 9, 10, 11, 0}));

    // Building again replaces the sections already there: 9 tags result, not 17. With true,
    // sections 6 and 7 stand in the place of 5.
    BuildSections(header, true);
    EXPECT_EQ(Tags(header), (std::vector<int>{2, 3, 4, 6, 7, 9, 10, 11, 0}));

    MarkSortSection(header, soSubject, 1);
    for (int i = 0; i < header.GetSectionCount(); ++i)
        EXPECT_EQ(header.GetSection(i)->SortDirection(),
                  header.GetSection(i)->Tag() == soSubject ? sdDescending : sdNone);
}

TEST(CltSummaryLayout, HeaderClicksAndTheOpenedRow) {
    struct Case {
        // Clicking the current order flips its direction. Clicking another order starts at
        // direction 0, except the date, which starts at 1: from soSubject/0 a click on the date
        // gives soDate/1.
        int tag;
        uint8_t order, direction, newOrder, newDirection;
    } cases[] = {
        {soSubject, soDate, 0, soSubject, 0},    {soSubject, soSubject, 0, soSubject, 1},
        {soSubject, soSubject, 1, soSubject, 0}, {soDate, soSubject, 0, soDate, 1},
        {soDate, soDate, 1, soDate, 0},
    };
    for (auto& c : cases) {
        auto [order, direction] = ClickedSortOrder(c.tag, c.order, c.direction);
        EXPECT_EQ(order, c.newOrder);
        EXPECT_EQ(direction, c.newDirection) << c.tag << " from " << int(c.order) << "/" << int(c.direction);
    }
    // With 50 rows sorted by ascending date the newest is the last one, 50 - 1 = 49. The other
    // orders tried open on row 0, and an empty list gives -1 so that no row is focused.
    EXPECT_EQ(OpenedFocusRow(soDate, 0, 50), 49) << "the newest message of the default order";
    EXPECT_EQ(OpenedFocusRow(soDate, 1, 50), 0);
    EXPECT_EQ(OpenedFocusRow(soSubject, 0, 50), 0);
    EXPECT_EQ(OpenedFocusRow(soDate, 0, 0), -1);
}

TEST(CltSummaryLayout, CellsOfARow) {
    TFixtureMessage message;
    message.Number = 3;
    message.Subject = u"Re: Plans";
    message.Name = u"Ann";
    message.Direction = 1;
    auto sent = MakeFixtureSummary(message);
    sent->TotalSize = 2048;
    sent->KeepCode = dcKeep;
    sent->StateCode = dcNone;
    TCellOptions options;
    EXPECT_EQ(CellText(*sent, soDirection, options), u"To:");
    EXPECT_EQ(CellText(*sent, soName, options), u"Ann");
    EXPECT_EQ(CellText(*sent, soSubject, options), u"Re: Plans") << "the whole subject is shown";
    EXPECT_EQ(CellText(*sent, soAttachSize, options), u"2 KB");
    EXPECT_EQ(CellText(*sent, soDate, options), u"") << "no date, no text";
    EXPECT_EQ(CellImage(*sent, soKeep), dcKeep);
    // -1 means no image, both for a dcNone code and for a column that shows text.
    EXPECT_EQ(CellImage(*sent, soState), -1);
    EXPECT_EQ(CellImage(*sent, soSubject), -1);

    message.Direction = 2;
    message.Unread = 1;
    auto received = MakeFixtureSummary(message);
    EXPECT_EQ(CellText(*received, soDirection, options), u"");
    // The highlight needs selection and focus together. A selected row without focus keeps the
    // text colour of its direction on a button face, and focus alone changes nothing.
    struct Case {
        TTxnDataSummary* summary;
        bool selected, focused;
        TRowBackground background;
        TRowTextColor text;
    } cases[] = {
        {received.get(), false, false, rbWindow, rtReceived},
        {sent.get(), false, true, rbWindow, rtSent},
        {received.get(), true, true, rbHighlight, rtHighlightText},
        {received.get(), true, false, rbButtonFace, rtReceived},
    };
    for (auto& c : cases) {
        TRowLook look = RowLook(*c.summary, c.selected, c.focused);
        EXPECT_EQ(look.Background, c.background);
        EXPECT_EQ(look.Text, c.text);
    }
    // Only the second summary was built after Unread was set; the first keeps the fixture's
    // default.
    EXPECT_TRUE(RowLook(*received, false, false).Bold);
    EXPECT_FALSE(RowLook(*sent, false, false).Bold);
}

TEST(CltSummaryLayout, CellEdgesFollowTheSectionWidths) {
    TJubHeaderModel header;
    BuildSections(header, false);
    auto cells = CellLayout(header);
    ASSERT_EQ(cells.size(), 8u);
    // The row starts with a margin of 2. Each later cell begins where the previous one ends, so a
    // changed section width moves all cells to its right.
    EXPECT_EQ(cells[0].Left, 2);
    EXPECT_EQ(cells[0].Right, 2 + header.GetSection(0)->Width());
    for (size_t i = 1; i < cells.size(); ++i) EXPECT_EQ(cells[i].Left, cells[i - 1].Right);
}

TEST(CltSummaryLayout, DeletionOfASelection) {
    // The first argument counts messages to delete for good, the second those to recycle.
    EXPECT_EQ(DeleteAction(0, 0), daNothing);
    EXPECT_EQ(DeleteAction(2, 0), daPermanent);
    EXPECT_EQ(DeleteAction(0, 3), daRecycle);
    EXPECT_EQ(DeleteAction(1, 1), daBoth);
    EXPECT_EQ(PermanentDeleteQuestion(1),
              "1 message has been selected for permanent deletion.\r\n\r\nContinue with PERMANENT deletion?");
    EXPECT_EQ(PermanentDeleteQuestion(4),
              "4 messages have been selected for permanent deletion.\r\n\r\nContinue with PERMANENT deletion?");
    // The arguments are the total and its two parts, 5 = 3 + 2.
    EXPECT_EQ(MixedDeleteQuestion(5, 3, 2),
              "Of the 5 message you have selected for deletion, 3 will be moved to the Deleted Items folder, and 2 "
              "will be permanently deleted. Continue with deletion?");
}

}  // namespace
