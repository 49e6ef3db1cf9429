/*
 * Decides whether a folder passes a view's filter. Both Matches overloads reduce their folder to
 * plain values and hand them to MatchesValues, which ANDs the tests that are switched on, so a
 * filter with no flag set passes every folder. SetNameFilter turns a list choice into those flags
 * and sets; ListNameFilters supplies the first two list entries.
 */
#include "TxnFolderFilter.h"

#include "AppFolderTypes.h"
#include "TxnData.h"

#include "RtlException.h"

#include <initializer_list>

namespace {

constexpr const char* kNormalNames = "Normal";
constexpr const char* kAllNames = "All names";

std::bitset<TTxnFilterFolder::StateCount> StatesOf(std::initializer_list<TAppNameState> states) {
    std::bitset<TTxnFilterFolder::StateCount> set;
    for (TAppNameState state : states) set.set(static_cast<size_t>(state));
    return set;
}

}  // namespace

bool TTxnFilterFolder::MatchesValues(TAppFolderType FolderType, TAppNameState NameState, double UserChanged,
                                     const std::u16string& Name, int32_t UnreadCount, int32_t SortedUnreadCount,
                                     int32_t MessageCount) const {
    // The range test comes first because bitset::test throws std::out_of_range for an index
    // outside the set; such a type simply fails the filter.
    if (FilterTypes && (FolderType >= TypeCount || !Types.test(FolderType))) return false;
    if (FilterStates && (NameState >= StateCount || !States.test(NameState))) return false;
    if (RequireUserChanged && NameState == nsEmpty && UserChanged == 0) return false;
    // Both sides are lowered, so case does not count. An empty NameText is found at position 0 and
    // passes every name.
    if (FilterName && Rtl::WideLowerCase(Name).find(Rtl::WideLowerCase(NameText)) == std::u16string::npos) return false;
    if (RequireUnread) {
        const bool nameFolder = FolderType >= ftNameRoot && FolderType <= ftBulkMail;
        // A correspondent folder with 3 unread and 0 sorted unread passes; a folder outside the
        // name range with the same counts fails when UseSortedCounts is on.
        const int32_t unread = UseSortedCounts && !nameFolder ? SortedUnreadCount : UnreadCount;
        if (unread <= 0) return false;
    }
    return !RequireMessages || MessageCount > 0;
}

bool TTxnFilterFolder::Matches(const TDbDataFolder& Folder) const {
    return MatchesValues(Folder.FolderType, Folder.NameState, Folder.UserChanged, Folder.Name, Folder.UnreadCount,
                         Folder.SortedUnreadCount, Folder.MessageCount);
}

bool TTxnFilterFolder::Matches(const TTxnDataFolder& Folder) const {
    return MatchesValues(Folder.FolderType, Folder.NameState, Folder.UserChanged, Folder.DisplayName,
                         Folder.UnreadCount, Folder.SortedUnreadCount, Folder.MessageCount);
}

void TTxnFilterFolder::ListNameFilters(Rtl::TStringList& Strings) {
    Strings.insert(Strings.begin(), kNormalNames);
    // Needs the entry just inserted at 0. The two positions must stay equal to cases 0 and 1 of
    // SetNameFilter.
    Strings.insert(Strings.begin() + 1, kAllNames);
}

void TTxnFilterFolder::SetNameFilter(int Choice, const std::u16string& Text) {
    FilterName = false;
    FilterStates = true;
    switch (Choice) {
        case -1:
            States = StatesOf({nsShown, nsFavourite});
            FilterName = true;
            NameText = Text;
            break;
        case 0: States = StatesOf({nsShown, nsFavourite}); break;
        case 1: States = StatesOf({nsShown, nsEmpty, nsFavourite, nsTentative}); break;
        case 2: States = StatesOf({nsFavourite}); break;
        case 3: States = StatesOf({nsEmpty}); break;
        case 4: States = StatesOf({nsTentative}); break;
        default: Rtl::RaiseAssertion("Software error.");
    }
}
