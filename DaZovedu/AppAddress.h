#pragma once
// The address rules of the catalog: every e-mail address met is an address record filed under one
// name folder ("Me", a correspondent, a bulk sender, "Unsorted"). Addresses are made known with
// their folders on demand, moved between name folders, and the messages re-filed by their names.

#include "App.h"
#include "BtrModes.h"
#include "DbDataRecords.h"

#include <cstdint>
#include <functional>
#include <string>

class TDbTables;

// Progress of a folder's reprocessing: the total, the messages done, and a flag that stops the walk.
using TAppReprocessProgress = std::function<void(int Total, int Done, bool& Cancel)>;

// Address classes.
enum TAppAddressClass : uint8_t { acOwn = 1, acCorrespondent = 2, acBulkSender = 4, acBulkRecipient = 5 };

class TAppAddress : public TApp {
public:
    static constexpr const char* NotFoundText = "The requested address was not found.";
    static constexpr const char* NoAddressText = "No Address";

    // With MissingRaises a missing address raises EQoError NotFoundText.
    static bool ReadAddress(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing, TBtrLockMode Lock,
                            TBtrGetKind Operation, TDbKeyId KeyId);
    static bool ReadAddressFixed(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing, TBtrLockMode Lock,
                                 TBtrGetKind Operation, TDbKeyId KeyId);
    static bool ReadAddressById(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing, TBtrLockMode Lock);
    // Normalises the address first.
    static bool ReadAddressByKey(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing, TBtrLockMode Lock);

    // Fills in a missing address or display name, cleans the display name and makes the key.
    static void NormalizeAddress(TDbDataAddress& Address);
    static void SetAddressKey(TDbDataAddress& Address);
    static std::u16string CleanDisplayName(const std::u16string& Text);
    // Flags: 1 always with the type, 2 between angle brackets.
    static void AddressDisplayText(const std::string& AddrType, const std::string& EmailAddress, std::string& Text,
                                   int Flags);

    // Makes the address known (with a new name folder of FolderType under "Names" unless its folder
    // is set), or makes a tentative one final; Address then holds the stored record.
    static void StoreAddress(TDbTables& Tables, TDbDataAddress& Address, TAppFolderType FolderType);
    static void RewriteAddress(TDbTables& Tables, TDbDataAddress& Address, TDbKeyId KeyId);

    // An address of the folder, or one moving into it, is marked with an unfinished move.
    static bool HasPendingMove(TDbTables& Tables, uint32_t FolderId);

    // AddressId -1 moves every address of the source folder; AddressId 0 names the address by type
    // and address. Each step commits on its own.
    static void MoveAddress(TDbTables& Tables, bool Reprocess, bool DeleteSource, uint32_t TargetFolderId,
                            uint32_t SourceFolderId, const std::string& AddrType, const std::string& EmailAddress,
                            int32_t AddressId);
    // The addresses still marked with an unfinished move: their targets are cleared.
    static void ClearMoveTargets(TDbTables& Tables, uint32_t TargetFolderId);

    // The name rules again for one message, in a transaction of its own; false when its detail is gone.
    static bool ReprocessMessageNames(TDbTables& Tables, uint32_t MessageId);
    static void ReprocessFolderNames(TDbTables& Tables, const TAppReprocessProgress& Progress, uint32_t FolderId);
    // The message's shortcuts take its Unsorted flag, with their folders' counters.
    static void UpdateUnsortedFlags(TDbTables& Tables, const TDbDataSummary& Summary);

private:
    static void CheckAddressMove(TDbTables& Tables, uint32_t TargetFolderId, uint32_t SourceFolderId, int32_t AddressId,
                                 TBtrLockMode Lock, TDbDataFolder& Target, TDbDataFolder& Source);
    static void MoveFolderAddresses(TDbTables& Tables, const TDbDataFolder& Target, uint32_t SourceFolderId,
                                    int32_t AddressId, std::vector<int32_t>& Remaining);
    static int32_t MoveOneAddress(TDbTables& Tables, const TDbDataFolder& Target, const std::string& AddrType,
                                  const std::string& EmailAddress, int32_t AddressId);
    static void MoveFolderShortcuts(TDbTables& Tables, const std::vector<int32_t>& Remaining, uint32_t TargetFolderId,
                                    uint32_t SourceFolderId, int32_t AddressId);
    static void ReprocessMessagesWithAddress(TDbTables& Tables, const std::string& AddrType,
                                             const std::string& EmailAddress, int32_t AddressId);
};
