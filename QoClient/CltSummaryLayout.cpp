/*
 * Turns the state of the summary table into plain values that a view can draw, and words the
 * questions asked before a deletion. Sections are described by constant records that Apply copies
 * into the header model. The tag set there is the key for the rest: sort order, cell text and cell
 * image are all chosen by it. CellLayout reads the widths back from the header, so its edges hold
 * only until a section is resized, added or removed. Nothing is remembered between calls; the
 * caller keeps the order and direction and passes them in.
 */
#include "CltSummaryLayout.h"

#include "CltTableSummary.h"
#include "JubHeaderModel.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlText.h"

namespace CltSummaryLayout {

namespace {

constexpr int kLeftInset = 2;

struct TSectionSpec {
    int Tag;
    const char* Caption;
    int Width;
    int Image;
    // Icon sections: no caption, fixed width, no stretch.
    bool Icon;
    bool Stretch;
    // ClickedSortOrder tests the date tag itself and does not read this flag, so another section
    // that should start descending needs a change in both places.
    bool FirstSortDescending;
};

constexpr TSectionSpec kStateSection{soState, "", 19, 2, true, false, false};
constexpr TSectionSpec kFollowUpSection{soFollowUp, "", 15, 22, true, false, false};
constexpr TSectionSpec kKeepSection{soKeep, "", 15, 0, true, false, false};
constexpr TSectionSpec kAttachmentSection{soAttachment, "", 14, 15, true, false, false};
// Not among the specs BuildSections lists; only ShowDueDate inserts it.
constexpr TSectionSpec kDueDateSection{kDueDateTag, "Due Date", 80, -1, false, true, false};
constexpr TSectionSpec kAttachNameSection{soAttachName, "Attachment Name", 140, -1, false, true, false};
constexpr TSectionSpec kSizeSection{soAttachSize, "Size", 50, -1, false, true, false};
constexpr TSectionSpec kToSection{soDirection, "To", 25, -1, false, false, false};
constexpr TSectionSpec kNameSection{soName, "Name", 60, -1, false, true, false};
constexpr TSectionSpec kSubjectSection{soSubject, "Subject", 120, -1, false, true, false};
constexpr TSectionSpec kDateSection{soDate, "Date/Time", 60, -1, false, true, true};

void Apply(TJubHeaderSection& section, const TSectionSpec& spec) {
    section.SetTag(spec.Tag);
    section.SetCaption(spec.Caption);
    section.SetImageIndex(spec.Image);
    section.SetWidth(spec.Width);
    // Equal minimum and maximum pin an icon section to its width; text sections keep the limits
    // the model gives them.
    if (spec.Icon) {
        section.SetMinWidth(spec.Width);
        section.SetMaxWidth(spec.Width);
    }
    section.SetStretch(spec.Stretch);
    section.SetDefaultSortDirection(spec.FirstSortDescending ? sdDescending : sdAscending);
}

// Gives a position in the header, not a tag, and -1 when no section carries the tag.
int FindTag(const TJubHeaderModel& header, int tag) {
    for (int i = 0; i < header.GetSectionCount(); ++i)
        if (header.GetSection(i)->Tag() == tag) return i;
    return -1;
}

}  // namespace

void BuildSections(TJubHeaderModel& header, bool attachmentMode) {
    TJubHeaderSections& sections = header.Sections();
    // Clearing drops a Due Date section too, so a caller that wants it must call ShowDueDate again
    // after a rebuild.
    sections.Clear();
    std::vector<const TSectionSpec*> specs{&kStateSection, &kFollowUpSection, &kKeepSection};
    if (attachmentMode) {
        specs.push_back(&kAttachNameSection);
        specs.push_back(&kSizeSection);
    } else {
        specs.push_back(&kAttachmentSection);
    }
    for (const TSectionSpec* spec : {&kToSection, &kNameSection, &kSubjectSection, &kDateSection})
        specs.push_back(spec);
    for (const TSectionSpec* spec : specs) Apply(*sections.Add(), *spec);
}

void ShowDueDate(TJubHeaderModel& header, bool shown) {
    bool present = FindTag(header, kDueDateTag) >= 0;
    // Makes repeated calls harmless: without this test a second call with shown set would insert
    // the section twice.
    if (shown == present) return;
    if (!shown) {
        header.Sections().DeleteByTag(kDueDateTag);
        return;
    }
    // After the attachment code, or after the keep code where the attachment view has none.
    int after = FindTag(header, soAttachment) >= 0 ? soAttachment : soKeep;
    // Needs a header filled by BuildSections, because the keep section is the fallback to insert
    // after.
    Apply(*header.Sections().InsertAfterTag(after), kDueDateSection);
}

void MarkSortSection(TJubHeaderModel& header, uint8_t order, uint8_t direction) {
    for (int i = 0; i < header.GetSectionCount(); ++i) {
        TJubHeaderSection* section = header.GetSection(i);
        if (section->Tag() == order) section->SetSortDirection(direction == 1 ? sdDescending : sdAscending);
        else section->SetSortDirection(sdNone);
    }
    int index = FindTag(header, order);
    // An order without a section in this header, such as the attachment name in the plain message
    // view, leaves no arrow and the selection as it was.
    if (index >= 0) header.SetSelectedSection(index);
}

// With order soDate and direction 0, a click on the date gives {soDate, 1} and the next click
// {soDate, 0}; a click on the subject gives {soSubject, 0}.
std::pair<uint8_t, uint8_t> ClickedSortOrder(int tag, uint8_t order, uint8_t direction) {
    uint8_t newOrder = static_cast<uint8_t>(tag);
    if (newOrder == order) return {newOrder, static_cast<uint8_t>(direction == 1 ? 0 : 1)};
    return {newOrder, static_cast<uint8_t>(tag == soDate ? 1 : 0)};
}

int OpenedFocusRow(uint8_t order, uint8_t direction, int count) {
    if (count <= 0) return -1;
    // For 40 rows by ascending date the result is row 39; by descending date it is row 0, the
    // newest again.
    return order == soDate && direction == 0 ? count - 1 : 0;
}

std::u16string CellText(TTxnDataSummary& s, int tag, const TCellOptions& options) {
    switch (tag) {
        case soDate: {
            // A date of 0 means none is set, and the cell stays empty instead of showing a
            // formatted zero date.
            if (s.Date == 0) return {};
            Rtl::TDateTime local = Rtl::UtcToLocal(s.Date);
            return Rtl::Utf8ToUtf16(options.RelativeDates ? FormatRelativeDate(true, local)
                                                          : Rtl::FormatDateTime("ddddd t", local));
        }
        case soAttachName: return SummaryAttachmentName(s);
        case soAttachSize: return Rtl::Utf8ToUtf16(FormatSize(static_cast<int32_t>(s.TotalSize)));
        case kDueDateTag: return Rtl::Utf8ToUtf16(Rtl::FormatDateTime("ddddd", Rtl::UtcToLocal(s.DueDate)));
        case soDirection: return s.Direction == 1 ? u"To:" : u"";
        case soName: return s.WideText(dtNameText);
        case soSubject: return s.Subject();
        default: return {};
    }
}

// The display code's numeric value is itself the image index, so the codes and the image list must
// keep the same numbering.
int CellImage(const TTxnDataSummary& s, int tag) {
    TTxnDisplayCode code = dcNone;
    switch (tag) {
        case soToDo: code = s.ToDoCode; break;
        case soState: code = s.StateCode; break;
        case soFollowUp: code = s.FlagCode; break;
        case soKeep: code = s.KeepCode; break;
        case soAttachment: code = s.AttachmentCode; break;
        default: return -1;
    }
    return code == dcNone ? -1 : code;
}

TRowLook RowLook(const TTxnDataSummary& s, bool selected, bool listFocused) {
    TRowLook look;
    // Set before the early return below, so a highlighted row keeps its bold and italic.
    look.Bold = s.Unread != 0;
    look.Italic = s.Submitted != 0;
    if (selected && listFocused) {
        look.Background = rbHighlight;
        look.Text = rtHighlightText;
        return look;
    }
    look.Background = selected ? rbButtonFace : rbWindow;
    look.Text = s.Direction == 2 ? rtReceived : rtSent;
    return look;
}

std::vector<TCell> CellLayout(const TJubHeaderModel& header) {
    std::vector<TCell> cells;
    // Each cell starts where the one before ends: state, follow-up and keep, 19, 15 and 15 wide,
    // take 2 to 21, 21 to 36 and 36 to 51.
    int left = kLeftInset;
    for (int i = 0; i < header.GetSectionCount(); ++i) {
        const TJubHeaderSection* section = header.GetSection(i);
        int right = left + section->Width();
        cells.push_back({section->Tag(), left, right});
        left = right;
    }
    return cells;
}

TDeleteAction DeleteAction(int inside, int outside) {
    // With both counts zero ruled out first, a single zero below means the other count is
    // positive: 3 inside and 0 outside is permanent, 2 and 1 is both.
    if (inside == 0 && outside == 0) return daNothing;
    if (outside == 0) return daPermanent;
    if (inside == 0) return daRecycle;
    return daBoth;
}

std::string PermanentDeleteQuestion(int selected) {
    return Rtl::Format(selected == 1 ? "%0:d message has been selected for permanent deletion.\r\n\r\n"
                                       "Continue with PERMANENT deletion?"
                                     : "%0:d messages have been selected for permanent deletion.\r\n\r\n"
                                       "Continue with PERMANENT deletion?",
                       {selected});
}

// Takes the outside count before the inside count, the reverse of DeleteAction; all are ints, so a
// swapped call still compiles.
std::string MixedDeleteQuestion(int selected, int outside, int inside) {
    return Rtl::Format(
        "Of the %0:d message you have selected for deletion, %1:d will be moved to the Deleted "
        "Items folder, and %2:d will be permanently deleted. Continue with deletion?",
        {selected, outside, inside});
}

}  // namespace CltSummaryLayout
