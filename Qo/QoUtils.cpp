/*
 * Builds and checks record identifiers, packs and classifies dates, and turns dates, sizes, names
 * and stored codes into display text. Week arithmetic and name formats read one shared settings
 * value, copied in and out under a lock; its defaults apply until it is set. DateCategory sorts a
 * date by the local clock and the week start, and FormatRelativeDate picks the wording from the
 * resulting bits. FormatName chooses a layout and leaves the assembly to ExpandNameFormat. Folder
 * names and ranks come from one list, spread into two tables indexed by code.
 */
#include "QoUtils.h"

#include "QoExceptions.h"
#include "QoResourceString.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

// ---- Entry identifiers

void TQoEidList::CheckFirstKey(int32_t Value, const std::string& Message) const {
    // Every slot is dereferenced, so the list must hold live identifiers; an empty list passes.
    for (const auto& eid : *this)
        if (eid->Key1 != Value) throw EQoError(Message);
}

void MakeEid(uint8_t Kind, int16_t Version, const Rtl::TGUID& Catalog, TrQoEid& Eid,
             std::initializer_list<int32_t> Keys) {
    if (Keys.size() < 1 || Keys.size() > 3) Rtl::RaiseAssertion("Assertion failure");
    // Starting from a fresh value clears Filler and the keys not given, so nothing of Eid's
    // earlier contents survives: {7} gives the keys 7, 0, 0.
    TrQoEid eid;
    eid.Kind = Kind;
    eid.Version = Version;
    eid.Catalog = Catalog;
    const int32_t* key = Keys.begin();
    eid.Key1 = key[0];
    if (Keys.size() > 1) eid.Key2 = key[1];
    if (Keys.size() > 2) eid.Key3 = key[2];
    Eid = eid;
}

void MakeFolderEid(int32_t Folder, const Rtl::TGUID& Catalog, TrQoEid& Eid) {
    MakeEid(eidFolder, -1, Catalog, Eid, {Folder});
}

void MakeFolderEidByte(uint8_t Folder, const Rtl::TGUID& Catalog, TrQoEid& Eid) { MakeFolderEid(Folder, Catalog, Eid); }

bool SameEid(const TrQoEid& A, const TrQoEid& B) {
    return A.Kind == B.Kind && A.Key1 == B.Key1 && A.Key2 == B.Key2 && A.Key3 == B.Key3 && A.Catalog == B.Catalog;
}

// Only Key2 and the catalog are compared. Both identifiers must have been built with at least two
// keys, since a key not given is 0 and two zeros match.
bool SameShortcutSummary(const TrQoEid& Shortcut, const TrQoEid& Summary) {
    RTL_ASSERT(Shortcut.Kind == eidShortcut && Summary.Kind == eidSummary);
    return Shortcut.Key2 == Summary.Key2 && Shortcut.Catalog == Summary.Catalog;
}

void CheckEid(const TrQoEid& Eid, const Rtl::TGUID& Catalog, uint16_t Kinds) {
    // Bit n of Kinds admits kind n: folders and summaries together are 4 + 64 = 68. The mask has
    // 16 bits, so larger kinds are refused before the shift, which would be undefined from 32 up.
    if (Eid.Kind >= 16 || (Kinds & (1u << Eid.Kind)) == 0)
        throw EQoError(Rtl::Format(QoResourceString::SInvalidEidType, {Eid.Kind}));
    if (Eid.Catalog != Catalog)
        throw EQoError(Rtl::Format(QoResourceString::SIncorrectCatalog,
                                   {Rtl::GuidToString(Eid.Catalog), Rtl::GuidToString(Catalog)}));
}

void CheckEidList(const TQoEidList& List, const Rtl::TGUID& Catalog, uint16_t Kinds) {
    // Stops at the first identifier that fails, so the error describes that one alone.
    for (const auto& eid : List) CheckEid(*eid, Catalog, Kinds);
}

int32_t EntryIdTailKey(std::string_view EntryId) {
    RTL_ASSERT(EntryId.size() >= 6);
    // Ids that begin with four zero bytes carry two more bytes after the key.
    bool flagged = EntryId.substr(0, 4) != std::string_view("\0\0\0\0", 4);
    // For an id of 20 bytes the key is at 16 to 19 when flagged, otherwise at 14 to 17. The length
    // check above keeps this from going below zero.
    size_t at = flagged ? EntryId.size() - 4 : EntryId.size() - 6;
    uint32_t key = 0;
    // The key is stored low byte first: 01 02 00 00 gives 0x0201, or 513. The uint8_t cast keeps
    // bytes from 0x80 up from spreading their sign into the higher bits.
    for (int i = 3; i >= 0; --i) key = (key << 8) | static_cast<uint8_t>(EntryId[at + i]);
    return static_cast<int32_t>(key);
}

void IncChangeCount(int16_t& Counter) {
    if (Counter == -1) Counter = 1;
    else Counter = static_cast<int16_t>(static_cast<uint16_t>(Counter) + 1);
}

// ---- Settings

namespace {

std::mutex gSettingsLock;
TQoUtilsSettings gSettings;

}  // namespace

// Returns a copy made under the lock, so the week start and separator always come from the same
// update. A copy already taken does not follow later changes.
TQoUtilsSettings GetQoUtilsSettings() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return gSettings;
}

void SetQoUtilsSettings(const TQoUtilsSettings& Settings) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gSettings = Settings;
}

// ---- Dates

TQoPackedDate DateTimeToPacked(Rtl::TDateTime Value) {
    // NaN must be caught here: it fails both range comparisons below and would reach llround.
    if (Value == 0 || std::isnan(Value)) return 0;
    if (Value < kPackedFirstDay) return kPackedDateFirst;
    if (Value >= kPackedFirstDay + 32768.0) return kPackedDateLast;
    // Through whole milliseconds, so that 12:00:00 never reads as 11:59:59.999.
    int64_t ms = std::llround((Value - kPackedFirstDay) * Rtl::kMSecsPerDay);
    // For 29222.5 the difference is 1.5 days or 129600000 ms, giving day 1 and second 43200,
    // packed as 131072 + 43200 = 174272. Fractions of a second are dropped.
    int64_t days = ms / static_cast<int64_t>(Rtl::kMSecsPerDay);
    int64_t seconds = ms % static_cast<int64_t>(Rtl::kMSecsPerDay) / 1000;
    // Rounding to milliseconds can lift a time just before the upper limit to day 32768, which no
    // longer fits the 15 bits.
    if (days > 0x7FFF) return kPackedDateLast;
    return (static_cast<TQoPackedDate>(days) << 17) + static_cast<TQoPackedDate>(seconds);
}

Rtl::TDateTime PackedToDateTime(TQoPackedDate Value) {
    if (Value == 0) return 0;
    // Reverses the packing: 174272 gives day 1 and second 43200, so 1 + 29221 + 0.5 = 29222.5.
    return static_cast<double>(Value >> 17) + kPackedFirstDay + static_cast<double>(Value & 0x1FFFF) / Rtl::kSecsPerDay;
}

namespace {

bool WeekFromSunday() { return GetQoUtilsSettings().StartOfWeek == 1; }

Rtl::TDateTime Today() { return std::trunc(Rtl::Now()); }

}  // namespace

Rtl::TDateTime ThisWeekStart() {
    Rtl::TDateTime today = Today();
    int d = Rtl::DayOfWeek(today);
    if (WeekFromSunday()) return today - d + 1;
    // DayOfWeek counts from Sunday as 1. On a Wednesday, 4, this goes back two days to Monday; a
    // Sunday closes its week, so it goes back six.
    return d == 1 ? today - 6 : today - d + 2;
}

Rtl::TDateTime NextWeekStart(Rtl::TDateTime Value) {
    Rtl::TDateTime day = Rtl::DateOf(Value);
    // With Monday weeks a Wednesday, 4, has (8 - 4) % 7 = 4 days left and gives the Monday five
    // days on. The remainder makes a Sunday 0 days from its week's end, not 7.
    int d = Rtl::DayOfWeek(day);
    // Days up to the week's last day (Saturday or Sunday), then one more.
    int toLast = WeekFromSunday() ? 7 - d : (8 - d) % 7;
    return day + toLast + 1;
}

// The day and week bits are set independently, so they can combine: when today is the first day of
// the week, yesterday gets dcYesterday and dcLastWeek.
unsigned DateCategory(Rtl::TDateTime Value) {
    Rtl::TDateTime today = Today();
    Rtl::TDateTime week = ThisWeekStart();
    unsigned result = 0;
    if (Value >= today) result |= dcToday;
    else if (Value >= today - 1) result |= dcYesterday;
    if (Value >= week) result |= dcThisWeek;
    else if (Value >= week - 7) result |= dcLastWeek;
    return result;
}

// The tests run from the narrowest class to the widest, because a date of today or yesterday
// usually carries a week bit too.
std::string FormatRelativeDate(bool TimeOnlyToday, Rtl::TDateTime Value) {
    unsigned category = DateCategory(Value);
    if (category & dcToday) {
        std::string time = Rtl::FormatDateTime("t", Value);
        return TimeOnlyToday ? time : QoResourceString::SToday + time;
    }
    if (category & dcYesterday) return QoResourceString::SYesterday + Rtl::FormatDateTime("t", Value);
    if (category & dcThisWeek) return Rtl::FormatDateTime("ddd t", Value);
    // Last week can reach back further than seven days, where a weekday name would be unclear. On
    // a Wednesday with Monday weeks, last Thursday is named by its weekday, but the Monday nine
    // days ago gets a plain date.
    if ((category & dcLastWeek) && Value >= Today() - 7)
        return QoResourceString::SLast + Rtl::FormatDateTime("ddd t", Value);
    return Rtl::FormatDateTime("ddddd", Value);
}

// ---- Texts

std::string FormatSize(int32_t Bytes) {
    // 1022976 bytes are exactly 999 KB; one byte more switches to megabytes and shows 1.0 MB, so
    // the KB figure never reaches four digits.
    if (Bytes < 1022977) return Rtl::Format("%.0n KB", {Bytes / 1024.0});
    return Rtl::Format("%.1n MB", {Bytes / 1048576.0});
}

std::string FormatNumber(std::string_view Format, int32_t Value) {
    return Rtl::Format(Format, {static_cast<double>(Value)});
}

TrQoNameFormat MakeNameFormat(const std::string& Format) {
    TrQoNameFormat result;
    result.Format = Format;
    result.Separator = GetQoUtilsSettings().NameSeparator;
    return result;
}

std::u16string FormatName(const std::string& Format, const std::u16string& First, const std::u16string& Middle,
                          const std::u16string& Last, const std::u16string& Title, const std::u16string& Suffix,
                          const std::u16string& Other, int16_t Number) {
    if (Format.empty()) throw EQoError(Rtl::Format(QoResourceString::SInvalidNameFormat, {Format}));
    std::u16string number = Number != 0 ? Rtl::Utf8ToUtf16(Rtl::IntToStr(Number)) : std::u16string();
    std::u16string other = Other;
    // Only the first character picks the mode. '*' yields no text, 'F' uses a fixed layout and
    // ignores the rest of Format, and '+' and '-' expand the digits that follow.
    switch (Format[0]) {
        case '*': return std::u16string();
        case '+':
        case 'F': break;
        case '-':
            // Other is dropped only when First and Last are both present; if either is missing, it
            // stays available to the format.
            if (!First.empty() && !Last.empty() && !Other.empty()) other.clear();
            break;
        default: throw EQoError(Rtl::Format(QoResourceString::SInvalidNameFormat, {Format}));
    }
    std::u16string result;
    if (Format[0] == 'F') ExpandNameFormat("F0 1 2 3 4", {Title, First, Middle, Last, Suffix}, result);
    else ExpandNameFormat(Format, {First, Middle, Last, other, number}, result);
    return result;
}

// Code "+0 (3)" with "Ann" and "x" gives "Ann (x)": " (" joins the fields and ")" closes them.
// With field 3 empty the result is just "Ann". Text before the first digit is never output, as
// Result is still empty then.
void ExpandNameFormat(const std::string& Code, const std::vector<std::u16string>& Fields, std::u16string& Result) {
    Result.clear();
    // Past the mode character.
    size_t i = std::min<size_t>(1, Code.size());
    // Stops at a digit or the end of Code, so the loop below always finds a digit at i.
    auto readSeparator = [&]() {
        size_t start = i;
        while (i < Code.size() && !(Code[i] >= '0' && Code[i] <= '9')) ++i;
        return Rtl::Utf8ToUtf16(std::string_view(Code).substr(start, i - start));
    };
    std::u16string separator = readSeparator();
    bool lastFilled = false;
    while (i < Code.size()) {
        size_t field = static_cast<size_t>(Code[i] - '0');
        ++i;
        const std::u16string empty;
        // A digit beyond the given fields counts as an empty field, not as an error.
        const std::u16string& value = field < Fields.size() ? Fields[field] : empty;
        lastFilled = !value.empty();
        if (lastFilled) Result += Result.empty() ? value : separator + value;
        separator = readSeparator();
    }
    // Closing text belongs to the last field and goes with it when that field is empty.
    if (lastFilled) Result += separator;
}

// Dest needs room for N bytes. Bytes after the copied part keep their old contents, so the caller
// must clear them or keep the length.
void StrLCopyLimited(char* Dest, std::string_view S, size_t N) {
    std::string part = Rtl::Utf8TruncateBytes(S, N);
    std::memcpy(Dest, part.data(), part.size());
}

// Compares instead of subtracting, as A - B could overflow for values far apart.
int CompareIntegers(int32_t A, int32_t B) { return A < B ? -1 : A > B ? 1 : 0; }

uint32_t IntegerHash(int32_t Key, uint32_t TableSize) {
    RTL_ASSERT(TableSize > 0);
    // The unsigned cast keeps negative keys inside the table: -1 with 10 slots becomes 4294967295
    // % 10 = 5.
    return static_cast<uint32_t>(Key) % TableSize;
}

// ---- Names of stored codes

const std::array<const char*, 3> DirectionNames{"Unknown", "Send", "Receive"};
// Code order is not order of importance: Low is 1 and High is 2, with Normal at 0, so codes cannot
// be compared to rank messages.
const std::array<const char*, 3> ImportanceNames{"Normal", "Low", "High"};
const std::array<const char*, 6> ReportKindNames{"None",        "Delivery report", "Non-delivery report",
                                                 "Read report", "Non-read report", "Other report"};
const std::array<const char*, 5> MessageKindNames{"Normal", "Associated", "Embedded", "Mdn", "Other"};
const std::array<const char*, 3> PriorityNames{"Normal", "Non-urgent", "Urgent"};
const std::array<const char*, 6> AddressTypeNames{"None", "MAPI", "SMTP", "VIM", "X400", "Other"};
const std::array<const char*, 4> SensitivityNames{"Normal", "Personal", "Private", "Confidential"};
const std::array<const char*, 3> FlagStatusNames{"None", "Set", "Cleared"};

namespace {

// Code is the index in both public tables. Rank may be shared: codes 54 to 60 all have 31.
struct TFolderType {
    int Code;
    const char* Name;
    uint8_t Rank;
};

// A code above 84 needs a larger kFolderTypeCount first, because codes index the tables without a
// range check. If a code were listed twice, the later entry would win.
constexpr TFolderType kFolderTypes[] = {
    {0, "None", 0},
    {1, "Root", 0},
    {2, "Placeholder", 0},
    {3, "MAPI Common View", 0},
    {4, "MAPI Folder View", 0},
    {5, "MAPI Finder", 0},
    {6, "MAPI Name Id", 0},
    {7, "Current Search Results", 0},
    {15, "IPM Subtree", 0},
    {21, "To Do Root", 10},
    {22, "Do Now Folder", 11},
    {23, "Do Later Folder", 12},
    {24, "To Do User Folder", 13},
    {27, "Name Root", 35},
    {28, "My Addresses Folder", 36},
    {29, "Correspondent Folder", 37},
    {30, "Misc Bulk Mail Folder", 38},
    {31, "Bulk Mail Folder", 39},
    {34, "Date Root", 20},
    {35, "New Since Folder", 21},
    {36, "Today Folder", 22},
    {37, "Yesterday Folder", 23},
    {38, "This Week Folder", 24},
    {39, "Last Week Folder", 25},
    {40, "Month Folder", 26},
    {42, "Attach Root", 44},
    {43, "Attach All Folder", 45},
    {44, "Embedded Message Folder", 46},
    {45, "Attach Folder", 47},
    {48, "Search Root", 50},
    {49, "Saved Search Results", 51},
    {53, "MyFolders Root", 30},
    {54, "Sync Root Folder", 31},
    {55, "Sync Recycle Root Folder", 31},
    {56, "Sync Recycle Folder", 31},
    {57, "Sync Inbox Folder", 31},
    {58, "Sync System Folder", 31},
    {59, "Sync User Folder", 31},
    {60, "Local User Folder", 31},
    {70, "EMail Root", 0},
    {71, "EMail Message Store", 0},
    {72, "EMail Folder", 0},
    {73, "EMail Mailbox", 0},
    {74, "EMail Drafts", 0},
    {75, "EMail Inbox", 0},
    {76, "EMail Outbox", 0},
    {77, "EMail Sent Items", 0},
    {78, "EMail Wastebasket", 0},
    {79, "EMail Calendar", 0},
    {80, "EMail Contacts", 0},
    {81, "EMail Journal", 0},
    {82, "EMail Note", 0},
    {83, "EMail Task", 0},
    {84, "EMail Address", 0},
};

// Fills the whole table with none before writing the listed types, so gaps such as codes 8 to 14
// hold a defined value.
template <typename T, typename Get>
constexpr std::array<T, kFolderTypeCount> FolderTypeTable(T none, Get get) {
    std::array<T, kFolderTypeCount> table{};
    table.fill(none);
    for (const TFolderType& type : kFolderTypes) table[type.Code] = get(type);
    return table;
}

}  // namespace

const std::array<const char*, kFolderTypeCount> FolderTypeNames =
    FolderTypeTable<const char*>("", [](const TFolderType& t) { return t.Name; });
const std::array<uint8_t, kFolderTypeCount> FolderTypeRank =
    FolderTypeTable<uint8_t>(0, [](const TFolderType& t) { return t.Rank; });
