#pragma once
// The shortcuts one message should have: the wanted shortcuts that the rules compute on every
// write of a message (home, name, attachment, date and "New Since" folders) set against the
// stored ones, and brought in line by adding, rewriting and removing.

#include "AppFolder.h"
#include "DbDataRecords.h"

#include "RtlDateTime.h"

#include <cstdint>
#include <memory>
#include <vector>

class TDbTables;
class TSrvAddresses;

struct TAppShortcutEntry {
    uint32_t FolderId = 0;
    uint16_t AttachNumber = 0;
    // Local time; 0 for none.
    Rtl::TDateTime DueTime = 0;
    // Not owned.
    const TDbDataAttach* Attach = nullptr;
    bool Wanted = false;
    bool Existing = false;
    bool Preserved = false;
    std::unique_ptr<TDbDataShortcut> Stored;
};

// Entries by (folder, attachment number); adding one that exists updates it.
class TAppShortcutList {
public:
    explicit TAppShortcutList(TDbTables& Tables) : FTables(Tables) {}

    void AddWanted(uint32_t FolderId);
    void AddWantedAttach(uint32_t FolderId, const TDbDataAttach& Attach);
    void AddWantedDue(uint32_t FolderId, Rtl::TDateTime DueTime);
    void AddExisting(const TDbDataShortcut* Shortcut);
    void AddPreserved(const TDbDataShortcut& Shortcut);
    // Rewrites the changed, adds the wanted, then removes the unwanted shortcuts of the message.
    void Apply(const TDbDataSummary& Summary);

    size_t Count() const { return FEntries.size(); }
    const TAppShortcutEntry& At(size_t Index) const { return *FEntries[Index]; }
    // The number of name-folder shortcuts the name rules added.
    int NameShortcutCount = 0;

private:
    TAppShortcutEntry& Entry(uint32_t FolderId, uint16_t AttachNumber);
    void AddStored(const TDbDataShortcut& Shortcut, bool Preserved);
    // The wanted shortcuts that are not stored yet, each folder read and rewritten once.
    void AddEntries(const TDbDataSummary& Summary);

    TDbTables& FTables;
    std::vector<std::unique_ptr<TAppShortcutEntry>> FEntries;
};

class TAppMessageShortcuts {
public:
    explicit TAppMessageShortcuts(TDbTables& Tables) : FTables(Tables), FList(Tables) {}

    // Manual shortcuts are preserved, the others existing.
    void LoadExisting(uint32_t MessageId);
    // Only the shortcuts in "Me" and in name folders, as existing.
    void LoadExistingNames(uint32_t MessageId);
    // Sets the summary's home folder and name fields; Source is the message's source record.
    // The home folder the caller found for this write (the summary's HomeFolderId): the home
    // shortcut takes it instead of finding the folder again.
    void HomeFound(uint32_t FolderId) { FHomeFolderId = FolderId; }
    void ComputeShortcuts(TDbDataSummary& Summary, TDbDataDetail& Detail, const TAppCompareEntryIds& CompareEntryIds,
                          const std::vector<TDbDataAttach>& Attachments, TSrvAddresses& Addresses,
                          const TDbDataSource& Source);
    void Apply(const TDbDataSummary& Summary) { FList.Apply(Summary); }
    TAppShortcutList& List() { return FList; }

    // The message goes to Deleted Items: its shortcuts go, the places of its to-do and local folders
    // are kept in the detail.
    static void SaveRecycledShortcuts(TDbTables& Tables, const TDbDataSummary& Summary, TDbDataDetail& Detail);
    // A recycled message comes back: its shortcuts go and it is filed again in the kept places.
    static void RestoreRecycledShortcuts(TDbTables& Tables, const TDbDataSummary& Summary, TDbDataDetail& Detail);
    // Removes every shortcut of the message of this catalog; the folders kept on recycling go into
    // the detail's RecycledShortcuts when SavePlaces.
    static void RemoveMessageShortcuts(TDbTables& Tables, uint32_t MessageId, TDbDataDetail* SavePlaces);
    // Every stored shortcut of the message in this catalog, in identity order.
    static std::vector<TDbDataShortcut> StoredShortcuts(TDbTables& Tables, uint32_t MessageId);

private:
    void HomeShortcut(TDbDataSummary& Summary, const TAppCompareEntryIds& CompareEntryIds, const TDbDataSource& Source);
    void AttachShortcuts(const std::vector<TDbDataAttach>& Attachments);
    void DateShortcuts(const TDbDataSummary& Summary);
    void NewSinceShortcut(const TDbDataSummary& Summary);

    TDbTables& FTables;
    TAppShortcutList FList;
    uint32_t FHomeFolderId = 0;
};
