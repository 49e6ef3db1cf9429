#pragma once
// The shared vocabulary of the catalog server and the client: catalog entry identifiers, the
// packed date of catalog records, week arithmetic, relative dates, sizes, name formats and the
// names of stored codes.

#include "JubObjectList.h"
#include "RtlDateTime.h"
#include "RtlGuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---- Entry identifiers

// Entry kinds.
inline constexpr uint8_t eidFolder = 2;
inline constexpr uint8_t eidAddress = 3;
inline constexpr uint8_t eidShortcut = 5;
inline constexpr uint8_t eidSummary = 6;
inline constexpr uint8_t eidSource = 8;

// Names one record of one catalog; a plain 32-byte value, always copied whole.
struct TrQoEid {
    uint8_t Kind = 0;
    // Keeps byte 1 of the value defined, so that identifiers compare and store byte for byte.
    uint8_t Filler = 0;
    // The record's change counter as it was read; -1 from the folder builders, 0 when not carried.
    int16_t Version = 0;
    int32_t Key1 = 0;
    int32_t Key2 = 0;
    int32_t Key3 = 0;
    Rtl::TGUID Catalog;
};
static_assert(sizeof(TrQoEid) == 32);
static_assert(offsetof(TrQoEid, Version) == 2 && offsetof(TrQoEid, Key1) == 4 && offsetof(TrQoEid, Catalog) == 16);

// Owns the identifiers its user allocates and adds; never copies them.
class TQoEidList : public TJubObjectList<TrQoEid> {
public:
    TrQoEid* Items(size_t Index) const { return (*this)[Index]; }
    // Frees every identifier; the slots stay until the owner clears or frees the list.
    void FreeItems() { FreeObjects(); }
    static void FreeItems(TQoEidList* List) { FreeObjects(List); }
    // EQoError with Message at the first identifier whose Key1 is not Value.
    void CheckFirstKey(int32_t Value, const std::string& Message) const;
};

// Keys: one to three; keys not given are 0.
void MakeEid(uint8_t Kind, int16_t Version, const Rtl::TGUID& Catalog, TrQoEid& Eid,
             std::initializer_list<int32_t> Keys);
void MakeFolderEid(int32_t Folder, const Rtl::TGUID& Catalog, TrQoEid& Eid);
void MakeFolderEidByte(uint8_t Folder, const Rtl::TGUID& Catalog, TrQoEid& Eid);
// Same record, whatever version each was read at.
bool SameEid(const TrQoEid& A, const TrQoEid& B);
// Whether the shortcut stands for the summary; other kinds are an internal error.
bool SameShortcutSummary(const TrQoEid& Shortcut, const TrQoEid& Summary);
// EQoError unless the kind's bit is in Kinds and the identifier belongs to Catalog.
void CheckEid(const TrQoEid& Eid, const Rtl::TGUID& Catalog, uint16_t Kinds);
void CheckEidList(const TQoEidList& List, const Rtl::TGUID& Catalog, uint16_t Kinds);
// The record key at the tail of a store entry id (at least six bytes).
int32_t EntryIdTailKey(std::string_view EntryId);
// Advances an optimistic-locking version; never gives 0 or -1.
void IncChangeCount(int16_t& Counter);

// ---- Settings

// The configuration values read here; the configuration sets them whenever it loads or changes.
struct TQoUtilsSettings {
    // 1: weeks begin on Sunday; any other value: on Monday.
    int StartOfWeek = 2;
    // Between several names in one text.
    char16_t NameSeparator = u';';
};
TQoUtilsSettings GetQoUtilsSettings();
void SetQoUtilsSettings(const TQoUtilsSettings& Settings);

// ---- Dates

// Days since 1980-01-01 in bits 17 to 31, seconds of the day in bits 0 to 16; 0 is no date.
using TQoPackedDate = uint32_t;
// 1980-01-01, the first day a packed date holds.
inline constexpr int kPackedFirstDay = 29221;
// Out-of-range dates are clamped, never wrapped: earlier ones to 1980-01-01 00:00:01, later ones
// to the last second of the last day.
inline constexpr TQoPackedDate kPackedDateFirst = 1;
inline constexpr TQoPackedDate kPackedDateLast = (TQoPackedDate{0x7FFF} << 17) + 86399;

TQoPackedDate DateTimeToPacked(Rtl::TDateTime Value);
Rtl::TDateTime PackedToDateTime(TQoPackedDate Value);

Rtl::TDateTime ThisWeekStart();
// The start of the week after the one that holds Value.
Rtl::TDateTime NextWeekStart(Rtl::TDateTime Value);

// Bits of DateCategory, against the local clock; later dates count as today.
inline constexpr unsigned dcToday = 1;
inline constexpr unsigned dcYesterday = 2;
inline constexpr unsigned dcThisWeek = 4;
inline constexpr unsigned dcLastWeek = 8;
unsigned DateCategory(Rtl::TDateTime Value);
std::string FormatRelativeDate(bool TimeOnlyToday, Rtl::TDateTime Value);

// ---- Texts

std::string FormatSize(int32_t Bytes);
// Value as a floating-point argument, for "%n" formats with thousands separators.
std::string FormatNumber(std::string_view Format, int32_t Value);

// Handed from the client to the catalog's message and summary readers.
struct TrQoNameFormat {
    std::string Format;
    char16_t Separator = u';';
};
// Format with the configured separator.
TrQoNameFormat MakeNameFormat(const std::string& Format);

// EQoError for an empty code or an unknown mode character.
std::u16string FormatName(const std::string& Format, const std::u16string& First, const std::u16string& Middle,
                          const std::u16string& Last, const std::u16string& Title, const std::u16string& Suffix,
                          const std::u16string& Other, int16_t Number);
// Digits of Code after its mode character pick Fields; a separator stands only between two
// non-empty fields and is the text just before the later one.
void ExpandNameFormat(const std::string& Code, const std::vector<std::u16string>& Fields, std::u16string& Result);

// The first min(N, length) bytes of S, cut at a character boundary; no terminator.
void StrLCopyLimited(char* Dest, std::string_view S, size_t N);

int CompareIntegers(int32_t A, int32_t B);
uint32_t IntegerHash(int32_t Key, uint32_t TableSize);

// ---- Names of stored codes, indexed by the code

extern const std::array<const char*, 3> DirectionNames;
extern const std::array<const char*, 3> ImportanceNames;
extern const std::array<const char*, 6> ReportKindNames;
extern const std::array<const char*, 5> MessageKindNames;
extern const std::array<const char*, 3> PriorityNames;
extern const std::array<const char*, 6> AddressTypeNames;
extern const std::array<const char*, 4> SensitivityNames;
extern const std::array<const char*, 3> FlagStatusNames;

inline constexpr int kFolderTypeCount = 85;
// Unlisted codes: name "" and sort group 0.
extern const std::array<const char*, kFolderTypeCount> FolderTypeNames;
extern const std::array<uint8_t, kFolderTypeCount> FolderTypeRank;
