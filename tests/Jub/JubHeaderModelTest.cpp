/*
 * Drives the model of a column header with sections through simulated mouse input and size
 * changes, without a window. The fixture connects a recording view to the model, and its helpers
 * build sections, drag a right edge or click at a point. Each helper sends a complete gesture,
 * move, press and release, so the tests can check the resulting widths, selection and callbacks
 * directly. Expected widths are mostly worked out by hand from the client width, the limits of the
 * sections and their stored proportions.
 */
#include "JubHeaderModel.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct RecordingView : TJubHeaderView {
    int Invalidations = 0;
    bool Captured = false;
    void Invalidate() override { ++Invalidations; }
    void SetCapture(bool capture) override { Captured = capture; }
};

class HeaderModelTest : public testing::Test {
protected:
    void SetUp() override { Header.SetView(&View); }
    void AddSections(std::vector<int> widths) {
        for (int w : widths) Header.Sections().Add()->SetWidth(w);
    }
    std::vector<int> Widths() const {
        std::vector<int> result;
        for (int i = 0; i < Header.GetSectionCount(); ++i) result.push_back(Header.GetSection(i)->Width());
        return result;
    }
    int Sum() const {
        std::vector<int> w = Widths();
        return std::accumulate(w.begin(), w.end(), 0);
    }
    // A drag of the right edge of section `index` by dx pixels.
    void DragEdge(int index, int dx) {
        int edge = 2;
        for (int i = 0; i <= index; ++i) edge += Header.GetSection(i)->Width();
        // The two pixels cancel out: for a first section of 100 the drag starts at x = 100.
        int x = edge - 2;  // on the section's own right edge: no grab offset
        // The model works out what lies under the mouse on a move, so one is sent before the
        // button goes down.
        Header.MouseMove(x, 5);
        Header.MouseDown(true, x, 5);
        Header.MouseMove(x + dx, 5);
        // The last argument bounds the release in height: y = 5 lies within 20, so it counts as
        // inside the header.
        Header.MouseUp(true, x + dx, 5, 20);
    }
    void Click(int x, int y = 5) {
        Header.MouseMove(x, y);
        Header.MouseDown(true, x, y);
        Header.MouseUp(true, x, y, 20);
    }
    TJubHeaderModel Header;
    RecordingView View;
};

}  // namespace

TEST_F(HeaderModelTest, SectionWidthsTextAndProportions) {
    AddSections({100, 50, 50});
    EXPECT_EQ(Header.GetSectionWidths(), "100,50,50,");
    Header.SetSectionWidths("120,abc,30");
    // "abc" is not a number, so the second section keeps its 50.
    EXPECT_EQ(Widths(), (std::vector<int>{120, 50, 30}));
    // Proportions are shares of the total in ten-thousandths: of 200 pixels, 120 give 6000, 50
    // give 2500 and 30 give 1500. Loading widths stores them as well.
    EXPECT_EQ(Header.Proportions(), "6000,2500,1500,");
    // A missing number keeps the width; a width from the settings stays within the limits.
    Header.GetSection(0)->SetMinWidth(10);
    Header.SetSectionWidths("-5");
    EXPECT_EQ(Widths(), (std::vector<int>{10, 50, 30}));
}

TEST_F(HeaderModelTest, ProportionsOfZeroWidthsAreKept) {
    AddSections({60, 40});
    Header.StoreProportions();
    ASSERT_EQ(Header.Proportions(), "6000,4000,");
    Header.GetSection(0)->SetWidth(0);
    Header.GetSection(1)->SetWidth(0);
    // With a total of zero no share can be worked out, so the stored ones must survive; otherwise
    // the sections could not regain their widths.
    Header.StoreProportions();
    EXPECT_EQ(Header.Proportions(), "6000,4000,");
}

TEST_F(HeaderModelTest, ProportionalWidthsFollowTheClientWidth) {
    AddSections({60, 40, 30});
    Header.GetSection(1)->SetStretch(false);
    Header.SetSectionWidths("50,30,20,");  // proportions 5000,3000,2000
    // 400 pixels give 200 for the share of 5000 and 80 for 2000, while the section that does not
    // stretch stays at 30. Without AutoFit the sum of 310 may fall short of the client width.
    Header.SetClientWidth(400);
    // Only resizable stretching sections take their share.
    EXPECT_EQ(Widths(), (std::vector<int>{200, 30, 80}));
}

TEST_F(HeaderModelTest, AutoFitMakesTheWidthsAddUpToTheClientWidth) {
    Header.AutoFit = true;
    AddSections({50, 50, 50});
    Header.GetSection(0)->SetStretch(false);
    // After the fixed 50, the widths 161, 333 and 1001 leave odd remainders for two sections, so a
    // pixel lost in rounding would show in the sum.
    for (int width : {400, 161, 333, 100, 1001}) {
        Header.SetClientWidth(width);
        EXPECT_EQ(Sum(), width) << width;
        EXPECT_EQ(Header.GetSection(0)->Width(), 50);
    }
    // Without a stretching section nothing changes.
    Header.GetSection(1)->SetStretch(false);
    Header.GetSection(2)->SetStretch(false);
    std::vector<int> before = Widths();
    Header.SetClientWidth(700);
    EXPECT_EQ(Widths(), before);
}

TEST_F(HeaderModelTest, DragRespectsLimits) {
    Header.SetClientWidth(300);
    AddSections({100, 100});
    Header.GetSection(0)->SetMinWidth(40);
    // 100 - 90 would be 10, so the minimum of 40 stops the drag.
    DragEdge(0, -90);
    EXPECT_EQ(Header.GetSection(0)->Width(), 40);
    // Not past the client width minus the grab offset and 2 pixels.
    DragEdge(1, 500);
    // The drag starts exactly on the edge, so the grab offset is 0 and the edge stops at 298,
    // leaving 258 for this section.
    EXPECT_EQ(40 + Header.GetSection(1)->Width(), 300 - 2);
    EXPECT_FALSE(View.Captured);
}

TEST_F(HeaderModelTest, FixedWidthSectionCannotBeSized) {
    AddSections({100, 100});
    Header.GetSection(0)->SetMinWidth(100);
    Header.GetSection(0)->SetMaxWidth(100);
    // The edge lies at 100, but equal minimum and maximum leave nothing to size. The next
    // section's edge at 200 still reacts.
    Header.MouseMove(101, 5);
    EXPECT_FALSE(Header.SizingCursor());
    Header.MouseMove(201, 5);
    EXPECT_TRUE(Header.SizingCursor());
    Header.AllowResize = false;
    // The mouse is moved again because the cursor state is worked out on a move.
    Header.MouseMove(201, 5);
    EXPECT_FALSE(Header.SizingCursor());
}

TEST_F(HeaderModelTest, DragOfTheFirstSectionKeepsThePairWidthWithAutoFit) {
    Header.AutoFit = true;
    Header.SetClientWidth(300);
    AddSections({100, 100, 100});
    std::vector<std::pair<int, int>> resizing, resized;
    Header.OnSectionResizing = [&](int i, int w) { resizing.push_back({i, w}); };
    Header.OnSectionResized = [&](int i, int w) { resized.push_back({i, w}); };
    DragEdge(0, 30);
    EXPECT_EQ(Widths(), (std::vector<int>{130, 70, 100}));
    // The helper makes a single move while the button is down, so exactly one resizing call is
    // expected.
    ASSERT_EQ(resizing.size(), 1u);
    EXPECT_EQ(resizing[0], std::make_pair(0, 130));
    EXPECT_EQ(resized, (std::vector<std::pair<int, int>>{{0, 130}}));
    // What the neighbour cannot give goes back to the dragged section.
    Header.GetSection(1)->SetMinWidth(50);
    // The neighbour can shrink only from 70 to its minimum of 50, so just 20 of the 60 pixels are
    // granted and 130 becomes 150.
    DragEdge(0, 60);
    EXPECT_EQ(Widths(), (std::vector<int>{150, 50, 100}));
    EXPECT_EQ(Sum(), 300);
}

TEST_F(HeaderModelTest, ClicksSelectAndToggleSortDirection) {
    Header.ShowSortArrows = true;
    AddSections({100, 100});
    Header.GetSection(1)->SetDefaultSortDirection(sdDescending);
    int changes = 0;
    Header.OnChange = [&] { ++changes; };
    Click(50);  // section 0 is selected already: its arrow toggles
    EXPECT_EQ(Header.GetSection(0)->SortDirection(), sdAscending);
    Click(50);
    EXPECT_EQ(Header.GetSection(0)->SortDirection(), sdDescending);
    Click(50);
    EXPECT_EQ(Header.GetSection(0)->SortDirection(), sdAscending);
    // Selecting another section shows its default direction; only a click on the section already
    // selected toggles it.
    Click(150);
    EXPECT_EQ(Header.SelectedSection(), 1);
    EXPECT_EQ(Header.GetSection(1)->SortDirection(), sdDescending);
    // Three toggles and one new selection: a toggle reports a change too, although the selection
    // stays.
    EXPECT_EQ(changes, 4);
    // A release outside the header keeps the former selection.
    Header.MouseDown(true, 50, 5);
    // Released at y = 40, below the height of 20.
    Header.MouseUp(true, 50, 40, 20);
    EXPECT_EQ(Header.SelectedSection(), 1);
    EXPECT_EQ(changes, 4);
    // The filler after the last section is no section.
    Click(250);
    EXPECT_EQ(Header.SelectedSection(), 1);
}

TEST_F(HeaderModelTest, SectionListOperations) {
    TJubHeaderSections& sections = Header.Sections();
    for (int tag : {1, 2, 3}) sections.Add()->SetTag(tag);
    sections.InsertAfterTag(1)->SetTag(9);
    // No section has tag 42, so the new one goes to the end; a negative index, as in the next
    // line, means the front.
    sections.InsertAfterTag(42)->SetTag(10);
    sections.Insert(-5)->SetTag(0);
    std::vector<int> tags;
    for (int i = 0; i < sections.GetCount(); ++i) tags.push_back(sections.Items(i)->Tag());
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 9, 2, 3, 10}));
    sections.DeleteByTag(9);
    sections.Delete(99);  // out of range: only a change
    // Five sections remain, so index 10 is limited to the last place.
    sections.Items(0)->SetIndex(10);
    tags.clear();
    for (int i = 0; i < sections.GetCount(); ++i) tags.push_back(sections.Items(i)->Tag());
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 10, 0}));
    Header.SetSelectedSection(7);
    // Index 7 does not exist among the five sections and must not become the selection.
    EXPECT_EQ(Header.SelectedSection(), 0);
}

TEST_F(HeaderModelTest, PaintedRectanglesAndAccelerators) {
    Header.SetClientWidth(250);
    AddSections({100, 99});
    Header.GetSection(1)->SetCaption("&Date");
    TJubHeaderRect filler;
    std::vector<TJubHeaderRect> rects = Header.SectionRects(&filler);
    // The sections end at 199, 51 pixels short of the client width, so the filler takes that rest.
    EXPECT_EQ(rects[1].Right, 199);
    EXPECT_EQ(filler.Left, 199);
    EXPECT_EQ(filler.Right, 250);
    // 100 + 148 = 248 leaves a gap of exactly 2, the widest that is still closed.
    Header.GetSection(1)->SetWidth(148);  // within 2 pixels of the client width: extends
    rects = Header.SectionRects(&filler);
    EXPECT_EQ(rects[1].Right, 250);
    EXPECT_EQ(filler.Left, filler.Right);
    // The ampersand marks D as the accelerator. It matches regardless of case and selects the
    // section as well.
    EXPECT_TRUE(Header.DialogChar(U'd'));
    EXPECT_EQ(Header.SelectedSection(), 1);
    EXPECT_FALSE(Header.DialogChar(U'x'));
}
