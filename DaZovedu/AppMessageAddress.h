#pragma once
// The name rules of a message: its sender, From, To, Cc and Bcc addresses are looked up or made
// known, the name folders it is filed in are chosen, its direction is decided where the store
// left it open, and the summary gets the names its lists show.

#include "App.h"
#include "DbDataRecords.h"

#include <memory>
#include <vector>

class TDbTables;
class TAppShortcutList;
class TSrvAddresses;
struct TSrvAddressEntry;

class TAppMessageAddress : public TApp {
public:
    // Roles of the five address lists; 0 and 1 are the sender roles.
    enum TRole : uint8_t { roSender = 0, roFrom = 1, roTo = 2, roCc = 3, roBcc = 4 };

    // The name shortcuts go into the list; the summary takes its direction, Unsorted flag and names,
    // the detail the resolved address lists.
    static void ApplyAddresses(TDbTables& Tables, TDbDataSummary& Summary, TAppShortcutList& ShortcutList,
                               TSrvAddresses& Addresses, TDbDataDetail& Detail);
    static void SetSummaryNames(TDbDataSummary& Summary, const TSrvAddresses& Addresses);

private:
    struct TAddressInfo {
        TRole Role;
        TSrvAddressEntry* Item;
        // The stored address; null while the address is unknown.
        std::unique_ptr<TDbDataAddress> Address;
    };
    struct TNameState;

    static void NameShortcuts(TDbTables& Tables, TDbDataSummary& Summary, TAppShortcutList& ShortcutList,
                              TSrvAddresses& Addresses);
    static void ResolveAddresses(TDbTables& Tables, TSrvAddresses& Addresses, TNameState& State);
    static void DecideNameFolder(TDbTables& Tables, TNameState& State, TAddressInfo& Info);
    static void AddNameShortcut(TDbTables& Tables, TNameState& State, TAddressInfo& Info, uint8_t Class,
                                TAppFolderType FolderType, bool Tentative);
};
