#pragma once
// The column header's behaviour without a toolkit: sections, widths and proportions, fitting to
// the client width, and the mouse rules for sizing and clicking. The header widget paints from it
// and forwards its input.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TJubHeaderSections;
class TJubHeaderModel;

// Section alignment, sort direction, draw and click styles.
enum : int { haLeft = 0, haRight = 1, haCenter = 2 };
enum : int { sdNone = 0, sdAscending = 1, sdDescending = 2 };
enum : int { hdsButtons = 0, hdsFlat = 1, hdsFlatWide = 2 };
enum : int { hcsNone = 0, hcsSelect = 1, hcsPush = 2 };

struct TJubHeaderRect {
    int Left = 0;
    int Right = 0;
    int Width() const { return Right - Left; }
};

class TJubHeaderSection {
public:
    explicit TJubHeaderSection(TJubHeaderSections* owner) : FOwner(owner) {}

    int Alignment() const { return FAlignment; }
    const std::string& Caption() const { return FCaption; }
    int DefaultSortDirection() const { return FDefaultSortDirection; }
    int ImageIndex() const { return FImageIndex; }
    int MaxWidth() const { return FMaxWidth; }
    int MinWidth() const { return FMinWidth; }
    int SortDirection() const { return FSortDirection; }
    int Width() const { return FWidth; }
    bool Stretch() const { return FStretch; }
    int Tag() const { return FTag; }
    bool Resizable() const { return FMinWidth != FMaxWidth; }
    // Where the section was last drawn.
    TJubHeaderRect DrawRect;

    void SetAlignment(int value);
    void SetCaption(const std::string& value);
    void SetDefaultSortDirection(int value);
    void SetImageIndex(int value);
    void SetMaxWidth(int value);
    void SetMinWidth(int value);
    void SetSortDirection(int value);
    void SetWidth(int value);
    void SetStretch(bool value);
    void SetTag(int value) { FTag = value; }
    int Index() const;
    void SetIndex(int value);

private:
    void Changed();

    TJubHeaderSections* FOwner;
    int FAlignment = haLeft;
    std::string FCaption;
    int FDefaultSortDirection = sdAscending;
    int FImageIndex = -1;
    int FMaxWidth = 10000;
    int FMinWidth = 2;
    int FSortDirection = sdNone;
    int FWidth = 75;
    bool FStretch = true;
    int FTag = 0;
};

class TJubHeaderSections {
public:
    explicit TJubHeaderSections(std::function<void()> onChange) : FOnChange(std::move(onChange)) {}
    virtual ~TJubHeaderSections() = default;

    virtual void Changed();
    virtual void Clear();

    TJubHeaderSection* Add();
    TJubHeaderSection* Insert(int index);
    TJubHeaderSection* InsertAfterTag(int tag);
    void Delete(int index);
    void DeleteByTag(int tag);
    int GetCount() const { return static_cast<int>(FItems.size()); }
    TJubHeaderSection* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    int IndexOf(const TJubHeaderSection* section) const;
    void Move(int from, int to);

private:
    std::vector<std::unique_ptr<TJubHeaderSection>> FItems;
    std::function<void()> FOnChange;
};

// What the model asks of the widget that shows it.
class TJubHeaderView {
public:
    virtual ~TJubHeaderView() = default;
    virtual void Invalidate() {}
    virtual void RepaintNow() { Invalidate(); }
    virtual void SetCapture(bool capture) {}
};

class TJubHeaderModel {
public:
    using TSectionEvent = std::function<void(int index, int width)>;

    TJubHeaderModel();
    virtual ~TJubHeaderModel() = default;
    void SetView(TJubHeaderView* view) { FView = view; }

    bool AllowResize = true;
    bool AutoFit = false;
    bool ShowSortArrows = false;
    int BorderStyle = 0;
    int DrawStyle = hdsButtons;
    int ClickStyle = hcsSelect;
    std::function<void()> OnChange;
    TSectionEvent OnSectionResized;
    TSectionEvent OnSectionResizing;

    TJubHeaderSections& Sections() { return FSections; }
    TJubHeaderSection* GetSection(int index) const { return FSections.Items(index); }
    int GetSectionCount() const { return FSections.GetCount(); }

    int ClientWidth() const { return FClientWidth; }
    // A resize of the control: proportions are applied to the new width.
    void SetClientWidth(int width);

    int SelectedSection() const { return FSelectedSection; }
    void SetSelectedSection(int index);
    int PressedSection() const { return FPressedSection; }
    virtual void Change();

    int ImageMargin() const { return FImageMargin; }
    void SetImageMargin(int value);
    int ArrowSpacing() const { return FArrowSpacing; }
    void SetArrowSpacing(int value);
    int TextMarginLeft() const { return FTextMarginLeft; }
    void SetTextMarginLeft(int value);
    int TextMarginRight() const { return FTextMarginRight; }
    void SetTextMarginRight(int value);

    std::string GetSectionWidths() const;
    void SetSectionWidths(const std::string& text);
    const std::string& Proportions() const { return FProportions; }
    void ApplyProportionalWidths();
    void StoreProportions();
    // resized: the section being dragged, or -1.
    void FitSections(int resized);

    // Mouse input in client coordinates; height is the client height (for "inside the header").
    void MouseMove(int x, int y);
    void MouseDown(bool leftButton, int x, int y);
    void MouseUp(bool leftButton, int x, int y, int height);
    bool SizingCursor() const { return FResizing; }
    bool Dragging() const { return FCaptured; }
    // An Alt + character that matches a caption's accelerator selects its section.
    bool DialogChar(char32_t ch);

    // Section index at a client x, -1 past the last.
    int SectionAt(int x) const;
    // The painted rectangles of the sections, and the filler after them (Left == Right when none).
    std::vector<TJubHeaderRect> SectionRects(TJubHeaderRect* filler) const;

private:
    int SumWidths(int count) const;
    void SectionsChanged();

    TJubHeaderView* FView = nullptr;
    TJubHeaderView FNoView;
    TJubHeaderSections FSections;
    int FClientWidth = 250;
    int FSelectedSection = 0;
    int FImageMargin = 2;
    int FArrowSpacing = 8;
    int FTextMarginLeft = 4;
    int FTextMarginRight = 4;
    std::string FProportions;
    // Drag state.
    bool FResizing = false;
    bool FCaptured = false;
    int FGrabOffset = 0;
    int FResizedSection = -1;
    int FPressedSection = -1;
    bool FMouseDown = false;
    int FSelectionBeforeClick = -1;
    int FPairWidth = 0;
};

// The pixels of the sort arrows (x, y), in the shadow and the highlight colour.
struct TJubArrowPixel {
    int X;
    int Y;
};
struct TJubArrowPixels {
    const TJubArrowPixel* Shadow;
    int ShadowCount;
    const TJubArrowPixel* Highlight;
    int HighlightCount;
};
TJubArrowPixels SortArrowPixels(bool ascending);
