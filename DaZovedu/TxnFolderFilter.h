#pragma once
// What the client's folder views show of the folders a transaction reads: by type, name state,
// name text, unread and message counts. A transaction without a filter reads every folder.

#include "DbDataRecords.h"
#include "RtlText.h"

#include <bitset>
#include <cstdint>
#include <string>

class TTxnDataFolder;

class TTxnFilterFolder {
public:
    static constexpr size_t TypeCount = 88;
    static constexpr size_t StateCount = 8;

    // Unread counts of folders other than name folders leave out unsorted messages.
    bool UseSortedCounts = false;
    bool FilterTypes = false;
    std::bitset<TypeCount> Types;
    bool FilterStates = false;
    std::bitset<StateCount> States;
    // An empty name folder passes only when the user changed it.
    bool RequireUserChanged = false;
    bool FilterName = false;
    std::u16string NameText;
    bool RequireUnread = false;
    bool RequireMessages = false;

    bool Matches(const TDbDataFolder& Folder) const;
    bool Matches(const TTxnDataFolder& Folder) const;

    // The two filters the catalog knows go first in the client's list of name filters.
    static void ListNameFilters(Rtl::TStringList& Strings);
    // Choice: the position in that list (0 "Normal", 1 "All names", 2 to 4 the client's own);
    // -1 shows the normal folders whose name holds Text.
    void SetNameFilter(int Choice, const std::u16string& Text);

private:
    bool MatchesValues(TAppFolderType FolderType, TAppNameState NameState, double UserChanged,
                       const std::u16string& Name, int32_t UnreadCount, int32_t SortedUnreadCount,
                       int32_t MessageCount) const;
};
