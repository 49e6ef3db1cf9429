#pragma once
// What the summary list decides without a toolkit: its header sections, the sort order a header
// click chooses, the row focused after a folder opens, the text, icon and colours of each cell,
// and which deletion a selection asks for.

#include "TxnData.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TJubHeaderModel;

namespace CltSummaryLayout {

// The "Due Date" section's tag; it stands only while a Do Later Folder is listed.
inline constexpr int kDueDateTag = 8;

// Fills the header with the list's sections, in order; icon sections have no caption, a fixed
// width and do not stretch.
void BuildSections(TJubHeaderModel& header, bool attachmentMode);
// Adds the "Due Date" section after the attachment code section, or takes it away.
void ShowDueDate(TJubHeaderModel& header, bool shown);
// The section whose tag is the order gets the arrow (descending for direction 1); the others none.
void MarkSortSection(TJubHeaderModel& header, uint8_t order, uint8_t direction);

// A click on the section of a tag: the same order reverses the direction; another order sorts
// descending when that section's first sort is descending (the date), else ascending.
std::pair<uint8_t, uint8_t> ClickedSortOrder(int tag, uint8_t order, uint8_t direction);

// The row focused (and selected) after a folder opens: the newest, last row for the default order
// (date, ascending), else the first; -1 for an empty list.
int OpenedFocusRow(uint8_t order, uint8_t direction, int count);

struct TCellOptions {
    bool RelativeDates = true;
};
// The text of a text cell (tags 0 and 6 to 11); empty for icon cells.
std::u16string CellText(TTxnDataSummary& summary, int tag, const TCellOptions& options);
// The image of an icon cell (tags 1 to 5), -1 for none (code 25) or a text cell.
int CellImage(const TTxnDataSummary& summary, int tag);
// Sizes are drawn right-aligned.
inline bool RightAligned(int tag) { return tag == 7; }

enum TRowBackground { rbWindow, rbHighlight, rbButtonFace };
enum TRowTextColor { rtHighlightText, rtReceived, rtSent };
struct TRowLook {
    TRowBackground Background = rbWindow;
    TRowTextColor Text = rtSent;
    bool Bold = false;
    bool Italic = false;
};
TRowLook RowLook(const TTxnDataSummary& summary, bool selected, bool listFocused);

// The cells' left and right edges: the header's section widths laid out from 2 pixels in.
struct TCell {
    int Tag = 0;
    int Left = 0;
    int Right = 0;
};
std::vector<TCell> CellLayout(const TJubHeaderModel& header);

// Which deletion a selection takes: none, permanent (only rows in Deleted Items), recycle (only
// rows outside), or both after one question.
enum TDeleteAction { daNothing, daPermanent, daRecycle, daBoth };
TDeleteAction DeleteAction(int insideDeletedItems, int outsideDeletedItems);
std::string PermanentDeleteQuestion(int selected);
std::string MixedDeleteQuestion(int selected, int outside, int inside);

}  // namespace CltSummaryLayout
