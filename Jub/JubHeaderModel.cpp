/*
 * Lays out a row of header sections and turns mouse and keyboard input into resizing, selection
 * and sort changes. A section's setter reports to its owning list, whose callback makes the model
 * invalidate the view. Hovering in MouseMove finds the edge that MouseDown can then grab, later
 * moves resize, and MouseUp ends the drag or completes the click, so the three depend on state
 * left by each other. Widths are also kept as proportions of their total, which are applied again
 * when the client width changes.
 */
#include "JubHeaderModel.h"

#include "RtlException.h"
#include "RtlText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Delphi's Round: halves go to the even neighbour.
int64_t RoundEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

// When the limits cross, the lower one wins, because std::clamp is undefined for high below low:
// 50 between 80 and 40 gives 80.
int Clamp(int64_t value, int low, int high) {
    if (high < low) high = low;
    return static_cast<int>(std::clamp<int64_t>(value, low, high));
}

// The accelerator character of a caption ("&Name" -> 'N'; "&&" is a plain ampersand).
std::string AcceleratorOf(const std::string& caption) {
    // The bound leaves out the last character, so a trailing ampersand marks nothing. Skipping
    // both halves of a pair makes "A&&B&c" answer "C".
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        // Decoding first takes a letter of several UTF-8 bytes whole.
        std::u32string rest = Rtl::Utf8ToUtf32(caption.substr(i + 1));
        if (rest.empty()) return "";
        return Rtl::UpperCase(Rtl::Utf32ToUtf8(rest.substr(0, 1)));
    }
    return "";
}

}  // namespace

// ---- TJubHeaderSection

void TJubHeaderSection::Changed() {
    if (FOwner) FOwner->Changed();
}

// An unchanged value returns before the notification and so costs no repaint. The setters store
// what they are given; keeping a width within its limits is up to the caller.
#define JUB_SECTION_SETTER(Name, Type, Field)       \
    void TJubHeaderSection::Set##Name(Type value) { \
        if (Field == value) return;                 \
        Field = value;                              \
        Changed();                                  \
    }
JUB_SECTION_SETTER(Alignment, int, FAlignment)
JUB_SECTION_SETTER(Caption, const std::string&, FCaption)
JUB_SECTION_SETTER(DefaultSortDirection, int, FDefaultSortDirection)
JUB_SECTION_SETTER(ImageIndex, int, FImageIndex)
JUB_SECTION_SETTER(MaxWidth, int, FMaxWidth)
JUB_SECTION_SETTER(MinWidth, int, FMinWidth)
JUB_SECTION_SETTER(SortDirection, int, FSortDirection)
JUB_SECTION_SETTER(Width, int, FWidth)
JUB_SECTION_SETTER(Stretch, bool, FStretch)
#undef JUB_SECTION_SETTER

int TJubHeaderSection::Index() const { return FOwner ? FOwner->IndexOf(this) : -1; }

void TJubHeaderSection::SetIndex(int value) {
    int current = Index();
    if (!FOwner || current < 0) return;
    value = std::clamp(value, 0, FOwner->GetCount() - 1);
    if (value == current) return;
    FOwner->Move(current, value);
}

// ---- TJubHeaderSections

void TJubHeaderSections::Changed() {
    if (FOnChange) FOnChange();
}

void TJubHeaderSections::Clear() {
    FItems.clear();
    Changed();
}

TJubHeaderSection* TJubHeaderSections::Add() { return Insert(GetCount()); }

TJubHeaderSection* TJubHeaderSections::Insert(int index) {
    index = std::clamp(index, 0, GetCount());
    auto section = std::make_unique<TJubHeaderSection>(this);
    TJubHeaderSection* result = section.get();
    // The list holds pointers, so the section returned stays at its address when the vector grows
    // or is reordered, until it is deleted or the list is cleared.
    FItems.insert(FItems.begin() + index, std::move(section));
    Changed();
    return result;
}

// Only the first section with the tag counts; without one the new section goes to the end.
TJubHeaderSection* TJubHeaderSections::InsertAfterTag(int tag) {
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[static_cast<size_t>(i)]->Tag() == tag) return Insert(i + 1);
    return Add();
}

void TJubHeaderSections::Delete(int index) {
    if (index >= 0 && index < GetCount()) FItems.erase(FItems.begin() + index);
    Changed();
}

void TJubHeaderSections::DeleteByTag(int tag) {
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[static_cast<size_t>(i)]->Tag() == tag) {
            Delete(i);
            return;
        }
}

int TJubHeaderSections::IndexOf(const TJubHeaderSection* section) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == section) return static_cast<int>(i);
    return -1;
}

// Both indexes must be valid. The target counts after the removal: moving 0 to 2 in A B C D gives
// B C A D, so the section ends up at exactly that index.
void TJubHeaderSections::Move(int from, int to) {
    auto section = std::move(FItems[static_cast<size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(section));
    Changed();
}

// ---- TJubHeaderModel

TJubHeaderModel::TJubHeaderModel() : FSections([this] { SectionsChanged(); }) {}

// FNoView, whose methods have no effect, stands in while no view is set.
void TJubHeaderModel::SectionsChanged() { (FView ? FView : &FNoView)->Invalidate(); }

void TJubHeaderModel::SetClientWidth(int width) {
    width = std::max(width, 0);
    if (width == FClientWidth) return;
    FClientWidth = width;
    ApplyProportionalWidths();
}

// A negative index passes and leaves no section selected, while one past the end is ignored.
void TJubHeaderModel::SetSelectedSection(int index) {
    if (index == FSelectedSection || index >= GetSectionCount()) return;
    FSelectedSection = index;
    Change();
}

void TJubHeaderModel::Change() {
    (FView ? FView : &FNoView)->Invalidate();
    if (OnChange) OnChange();
}

// Like the three setters below, this ignores a negative value and repaints only on a real change.
void TJubHeaderModel::SetImageMargin(int value) {
    if (value < 0 || value == FImageMargin) return;
    FImageMargin = value;
    SectionsChanged();
}

void TJubHeaderModel::SetArrowSpacing(int value) {
    if (value < 0 || value == FArrowSpacing) return;
    FArrowSpacing = value;
    SectionsChanged();
}

void TJubHeaderModel::SetTextMarginLeft(int value) {
    if (value < 0 || value == FTextMarginLeft) return;
    FTextMarginLeft = value;
    SectionsChanged();
}

void TJubHeaderModel::SetTextMarginRight(int value) {
    if (value < 0 || value == FTextMarginRight) return;
    FTextMarginRight = value;
    SectionsChanged();
}

int TJubHeaderModel::SumWidths(int count) const {
    int64_t sum = 0;
    for (int i = 0; i < count && i < GetSectionCount(); ++i) sum += GetSection(i)->Width();
    // Half the int range leaves callers room to add or subtract offsets without overflow.
    return static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN / 2, INT32_MAX / 2));
}

std::string TJubHeaderModel::GetSectionWidths() const {
    std::string result;
    for (int i = 0; i < GetSectionCount(); ++i) result += Rtl::IntToStr(GetSection(i)->Width()) + ",";
    return result;
}

void TJubHeaderModel::SetSectionWidths(const std::string& text) {
    size_t start = 0;
    for (int i = 0; i < GetSectionCount() && start <= text.size(); ++i) {
        size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The position moves on before the conversion, so a piece that fails costs only its own
        // section: "120,x,90" sets the first and third and leaves the second as it was. Without a
        // further comma it passes the end and stops the loop.
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        int64_t width = 0;
        try {
            width = Rtl::StrToInt(Rtl::Trim(piece));
        } catch (const Rtl::EConvertError&) {
            continue;
        }
        // The text comes from the settings: a width outside the section's limits is brought inside.
        TJubHeaderSection* section = GetSection(i);
        section->SetWidth(Clamp(width, section->MinWidth(), section->MaxWidth()));
    }
    // The shares are taken from the widths as read, before fitting stretches them.
    StoreProportions();
    FitSections(-1);
}

// Shares are ten-thousandths of the summed widths: 50 and 150 are stored as "2500,7500,". Each
// ends with a comma, which ApplyProportionalWidths relies on.
void TJubHeaderModel::StoreProportions() {
    int64_t total = 0;
    for (int i = 0; i < GetSectionCount(); ++i) total += GetSection(i)->Width();
    // Nothing to take a share of: the proportions stay as they were.
    if (total == 0) return;
    std::string result;
    for (int i = 0; i < GetSectionCount(); ++i)
        result += Rtl::IntToStr(RoundEven(static_cast<double>(GetSection(i)->Width()) / total * 10000)) + ",";
    FProportions = result;
}

// With shares "2500,7500," and a client width of 400, two stretching sections get 100 and 300.
// Without stored shares only the fitting takes place.
void TJubHeaderModel::ApplyProportionalWidths() {
    size_t start = 0;
    for (int i = 0; i < GetSectionCount() && start < FProportions.size(); ++i) {
        size_t comma = FProportions.find(',', start);
        if (comma == std::string::npos) break;
        int64_t share = 0;
        try {
            share = Rtl::StrToInt(FProportions.substr(start, comma - start));
        } catch (const Rtl::EConvertError&) {
            break;
        }
        start = comma + 1;
        TJubHeaderSection* section = GetSection(i);
        // A section that is fixed or does not stretch keeps its width, but its share has been
        // passed over, so the later ones still read their own.
        if (section->Resizable() && section->Stretch())
            section->SetWidth(
                Clamp(static_cast<int64_t>(FClientWidth) * share / 10000, section->MinWidth(), section->MaxWidth()));
    }
    FitSections(-1);
}

void TJubHeaderModel::FitSections(int resized) {
    if (!AutoFit) return;
    int count = GetSectionCount();
    // During a drag only the dragged section and its right neighbour change, sharing the
    // FPairWidth that MouseMove stored beforehand. With a pair of 200, a drag to 190 and a
    // neighbour minimum of 30, the neighbour gets 30 and the dragged section 170.
    if (resized >= 0 && resized < count) {
        TJubHeaderSection* section = GetSection(resized);
        bool hasNeighbour = resized + 1 < count;
        int pair = FPairWidth;
        int width = section->Width();
        if (hasNeighbour) width = std::min(width, pair - 2);
        width = Clamp(width, section->MinWidth(), section->MaxWidth());
        if (hasNeighbour) {
            TJubHeaderSection* neighbour = GetSection(resized + 1);
            int other = std::min(pair - width, pair - 2);
            other = Clamp(other, neighbour->MinWidth(), neighbour->MaxWidth());
            // What the neighbour cannot take or give goes back to the dragged section.
            width = pair - other;
            neighbour->SetWidth(other);
        }
        section->SetWidth(width);
        return;
    }
    // This is negative when the sections are too wide, and they then shrink.
    int64_t free = static_cast<int64_t>(FClientWidth) - SumWidths(count);
    int stretching = 0;
    for (int i = 0; i < count; ++i)
        if (GetSection(i)->Stretch()) ++stretching;
    // Each share is taken of what is still left, so the widths add up to the client width.
    for (int i = count - 1; i >= 0 && stretching > 0; --i) {
        TJubHeaderSection* section = GetSection(i);
        if (!section->Stretch()) continue;
        // Three sections of 75 in a client width of 250 leave 25: from the right they take 8, 8
        // (8.5 rounds to even) and 9, ending at 84, 83 and 83.
        int64_t share = RoundEven(static_cast<double>(free) / stretching);
        int width = Clamp(section->Width() + share, section->MinWidth(), section->MaxWidth());
        // Only what the section really took is subtracted, so what its limits refuse is left for
        // those further left. This must come before SetWidth, as it reads the old width.
        free -= width - section->Width();
        section->SetWidth(width);
        --stretching;
    }
}

// Borders lie 2 pixels right of the summed widths: after a first section of 75, x 76 still hits it
// and 77 hits the next. An x left of the header gives the first section.
int TJubHeaderModel::SectionAt(int x) const {
    int edge = 2;
    for (int i = 0; i < GetSectionCount(); ++i) {
        edge += GetSection(i)->Width();
        if (x < edge) return i;
    }
    return -1;
}

void TJubHeaderModel::MouseMove(int x, int y) {
    if (FCaptured) {
        // Sections may have been removed since the drag began.
        if (FResizedSection < 0 || FResizedSection >= GetSectionCount()) return;
        TJubHeaderSection* section = GetSection(FResizedSection);
        // The grab offset keeps the edge from jumping to the pointer. With two sections of 75, the
        // second edge grabbed at 149 gives an offset of 1; at 169 left is 74 and the width 95,
        // exactly 20 more.
        int left = SumWidths(FResizedSection) - FGrabOffset;
        int low = left + section->MinWidth();
        // The dragged edge stays at least 2 pixels inside the client area.
        int high = std::min(left + section->MaxWidth(), FClientWidth - FGrabOffset - 2);
        int right = Clamp(x, low, high);
        int width = right - left;
        if (width == section->Width()) return;
        // The pair's total must be taken before SetWidth replaces the old width.
        if (FResizedSection + 1 < GetSectionCount())
            FPairWidth = section->Width() + GetSection(FResizedSection + 1)->Width();
        section->SetWidth(width);
        FitSections(FResizedSection);
        (FView ? FView : &FNoView)->RepaintNow();
        // Fitting may have changed the width again, so the event reads it from the section.
        if (OnSectionResizing) OnSectionResizing(FResizedSection, section->Width());
        return;
    }
    FResizing = false;
    FResizedSection = -1;
    if (!AllowResize) return;
    int edge = 2;
    for (int i = 0; i < GetSectionCount(); ++i) {
        TJubHeaderSection* section = GetSection(i);
        edge += section->Width();
        // The zone is 3 pixels either side of the shifted border, so an edge at 75 is caught from
        // x 74 to 80. The first match wins.
        if (section->Resizable() && std::abs(edge - x) < 4) {
            FResizing = true;
            FResizedSection = i;
            FGrabOffset = edge - x - 2;
            return;
        }
    }
}

void TJubHeaderModel::MouseDown(bool leftButton, int x, int y) {
    TJubHeaderView* view = FView ? FView : &FNoView;
    if (FResizing) {
        if (leftButton) {
            FCaptured = true;
            view->SetCapture(true);
        }
        return;
    }
    if (!leftButton) return;
    int hit = SectionAt(x);
    if (hit < 0) return;
    // MouseUp needs the old selection to tell a repeated click from a new one, and to restore it
    // when the button is released outside. OnChange also waits until then.
    FSelectionBeforeClick = FSelectedSection;
    FSelectedSection = hit;
    switch (ClickStyle) {
        case hcsNone: break;
        case hcsSelect: view->Invalidate(); break;
        default:
            FPressedSection = hit;
            view->RepaintNow();
            break;
    }
    FMouseDown = true;
    if (hit != FSelectionBeforeClick)
        GetSection(hit)->SetSortDirection(ShowSortArrows ? GetSection(hit)->DefaultSortDirection() : sdNone);
}

void TJubHeaderModel::MouseUp(bool leftButton, int x, int y, int height) {
    TJubHeaderView* view = FView ? FView : &FNoView;
    if (FCaptured) {
        FCaptured = false;
        view->SetCapture(false);
        // Fitting comes first, so that the stored shares match the widths the drag ends with.
        FitSections(-1);
        StoreProportions();
        int index = FResizedSection;
        FResizing = false;
        if (OnSectionResized && index >= 0 && index < GetSectionCount())
            OnSectionResized(index, GetSection(index)->Width());
        return;
    }
    if (!FMouseDown || !leftButton) return;
    FMouseDown = false;
    FPressedSection = -1;
    bool inside = x >= 0 && x < FClientWidth && y >= 0 && y < height;
    if (inside && FSelectedSection >= 0 && FSelectedSection < GetSectionCount()) {
        TJubHeaderSection* section = GetSection(FSelectedSection);
        // A click on the section already selected flips its direction, and anything but ascending
        // becomes ascending; a newly selected one starts with its default.
        if (FSelectedSection == FSelectionBeforeClick)
            section->SetSortDirection(section->SortDirection() == sdAscending ? sdDescending : sdAscending);
        else section->SetSortDirection(section->DefaultSortDirection());
        // The direction is set by now, so an OnChange handler reads the new one.
        Change();
    } else {
        FSelectedSection = FSelectionBeforeClick;
        view->Invalidate();
    }
    if (ClickStyle == hcsPush) view->RepaintNow();
}

// Both sides are upper-cased, so case does not matter, and the first match wins. The answer is
// true even if that section was selected already, in which case OnChange is not called.
bool TJubHeaderModel::DialogChar(char32_t ch) {
    std::string key = Rtl::UpperCase(Rtl::Utf32ToUtf8(std::u32string(1, ch)));
    for (int i = 0; i < GetSectionCount(); ++i)
        if (!key.empty() && AcceleratorOf(GetSection(i)->Caption()) == key) {
            SetSelectedSection(i);
            return true;
        }
    return false;
}

std::vector<TJubHeaderRect> TJubHeaderModel::SectionRects(TJubHeaderRect* filler) const {
    std::vector<TJubHeaderRect> rects;
    int left = 0;
    for (int i = 0; i < GetSectionCount(); ++i) {
        int64_t right = static_cast<int64_t>(left) + std::max(GetSection(i)->Width(), 0);
        // A last gap of up to 2 pixels is closed: in a client width of 250, a section ending at
        // 248 is drawn to 250, which leaves an empty filler.
        if (right >= FClientWidth - 2) right = std::max<int64_t>(right, FClientWidth);
        rects.push_back({left, static_cast<int>(std::min<int64_t>(right, INT32_MAX))});
        left = rects.back().Right;
    }
    if (filler) *filler = {left, std::max(left, FClientWidth)};
    return rects;
}

namespace {
const TJubArrowPixel AscShadow[] = {{3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 3}, {2, 3}, {1, 4}, {0, 5}, {1, 5}, {0, 6}};
const TJubArrowPixel AscHighlight[] = {{4, 0}, {4, 1}, {5, 1}, {5, 2}, {5, 3}, {6, 3}, {6, 4}, {6, 5},
                                       {7, 5}, {7, 6}, {6, 6}, {5, 6}, {4, 6}, {3, 6}, {2, 6}, {1, 6}};
const TJubArrowPixel DescShadow[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 3}, {2, 4},
                                     {2, 5}, {3, 0}, {3, 5}, {3, 6}, {4, 0}, {5, 0}, {6, 0}, {7, 0}};
const TJubArrowPixel DescHighlight[] = {{4, 5}, {4, 6}, {5, 3}, {5, 4}, {5, 5}, {6, 1}, {6, 2}, {6, 3}, {7, 1}};
}  // namespace

// The pointers refer to static tables, so the caller must not free them.
TJubArrowPixels SortArrowPixels(bool ascending) {
    if (ascending) return {AscShadow, std::size(AscShadow), AscHighlight, std::size(AscHighlight)};
    return {DescShadow, std::size(DescShadow), DescHighlight, std::size(DescHighlight)};
}
