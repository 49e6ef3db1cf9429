/*
 * Adds, changes, merges and reprocesses the folders that stand for correspondents and bulk
 * mailers. The update is the centre: it compares the client's values with the locked record,
 * settles name clashes, and commits the folder together with its addresses. Only then does it
 * refile messages and clear the name cache, so both see committed values. Merge and reprocess hand
 * their work to TAppAddress.
 */
#include "TxnNameFolder.h"

#include "AppFolder.h"
#include "AppFolderTypes.h"
#include "BtrTableAddress.h"
#include "BtrTableFolder.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "SrvNameCache.h"
#include "SrvServer.h"
#include "TxnSummary.h"

#include "RtlDateTime.h"
#include "RtlException.h"

#include <utility>
#include <vector>

using namespace AppFolderTypes;

namespace {

// Just these two folder types have a name class. Any other raises, which in an update happens
// before anything is written.
TAppNameClass NameClassOf(TAppFolderType folderType) {
    if (folderType == ftCorrespondent) return ncCorrespondent;
    if (folderType == ftBulkMail) return ncBulkMail;
    Rtl::RaiseAssertion("Software error.");
}

// Compares the nine values a client can send. A single difference is enough to make the update
// write.
bool SameValues(const TTxnNameFolderUpdate& wanted, const TDbDataFolder& folder) {
    return folder.FolderType == wanted.FolderType && folder.NameState == wanted.NameState && folder.Hot == wanted.Hot &&
           folder.First == wanted.First && folder.Middle == wanted.Middle && folder.Last == wanted.Last &&
           folder.Other == wanted.Other && folder.NameNumber == wanted.NameNumber && folder.Text1 == wanted.Text1;
}

// A hidden folder that holds the name under the same parent gives it up; false for any other.
bool MakeWay(TDbTables& tables, const TDbDataFolder& folder, uint16_t oldNumber) {
    TDbDataFolder namesake;
    namesake.ParentId = folder.ParentId;
    namesake.NameKey = folder.NameKey;
    if (!TAppFolder::ReadFolder(tables, namesake, MissingAllowed, BtrLockRetry10s, BtrGetEqual, KeyFolderName))
        return false;
    // Only folders in state nsEmpty or nsTentative give way. When the name is held by the folder
    // itself or by one in another state, the caller passes the duplicate error on.
    if (namesake.FolderId == folder.FolderId || (namesake.NameState != nsEmpty && namesake.NameState != nsTentative))
        return false;
    // The namesake is renamed with a number after the one the updated folder had: with an old
    // number of 3, 4 is passed.
    TAppFolder::UpdateFolderUniqueName(tables, namesake, false, static_cast<uint16_t>(oldNumber + 1), KeyFolderId);
    return true;
}

// The addresses of a folder that changed between correspondent and bulk mail take its class.
void ClassifyAddresses(TDbTables& tables, uint32_t folderId, TAppFolderType folderType) {
    uint8_t addressClass = 0;
    if (folderType == ftCorrespondent) addressClass = 2;
    else if (folderType == ftBulkMail) addressClass = 4;
    else throw EQoException("Invalid FolderType in TTxnNameFolderUpdate");
    TDbTable* addresses = tables.Table(DbTableAddress);
    // The numbers are gathered before anything is written, because reading and updating by
    // KeyAddressId on the same table would move it off this walk.
    std::vector<uint32_t> numbers;
    TDbDataAddress address;
    address.FolderId = folderId;
    addresses->ReadFixed(address, KeyAddressFolder, BtrLockNone, BtrGetGreaterOrEqual);
    while (!addresses->EndOrCheck() && address.FolderId == folderId) {
        numbers.push_back(address.AddressId);
        addresses->ReadFixed(address, KeyAddressFolder, BtrLockNone, BtrGetNext);
    }
    for (uint32_t number : numbers) {
        // A fresh record each time, so nothing of the previous address is carried into the next
        // read.
        address = TDbDataAddress();
        address.AddressId = number;
        addresses->Read(address, KeyAddressId, BtrLockRetry10s, BtrGetEqual);
        addresses->CheckStatus();
        address.AddressClass = addressClass;
        addresses->Update(address, KeyAddressId);
        addresses->CheckStatus();
    }
}

}  // namespace

void TTxnNameFolderAdd::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folder.reset();
    const uint32_t parentId = CheckedFolderNumber(ParentEid, catalog);
    TDbTables tables = session.Tables();
    // Taken before the insert, so the tree under the parent cannot change while the name is being
    // placed.
    TAppFolder::LockFolderTree(tables);
    TDbDataFolder folder;
    folder.ParentId = parentId;
    folder.FolderType = Bulk ? ftBulkMail : ftCorrespondent;
    // Derived from the type so that the two agree; TTxnFolderReadName finds name folders by this
    // class.
    folder.NameClass = NameClassOf(folder.FolderType);
    folder.NameState = NameState;
    // Taken from the caller, while an update stamps the current time.
    folder.UserChanged = UserChanged;
    folder.First = First;
    folder.Last = Last;
    folder.Other = Other;
    folder.SummaryNameFormat = ConfiguredSummaryNameFormat();
    if (UniqueName) TAppFolder::InsertFolderUniqueName(tables, folder);
    else TAppFolder::InsertFolder(tables, folder, false);
    Folder = MakeFolderCopy(tables, folder, catalog, FolderNameFormat, FolderCopyPlain, ChildCountFilled);
}

void TTxnNameFolderUpdate::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Folder.reset();
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    TDbTables tables = session.Tables();
    // Declared outside the block because refiling, which depends on it, waits until the
    // transaction has ended.
    bool typeChanged = false;
    {
        TTxnSessionTransaction transaction(session);
        TDbDataFolder folder;
        folder.FolderId = folderId;
        TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockRetry10s);
        const int16_t storedVersion = folder.Version;
        CheckRecordVersion("Folder", FolderEid.Version, folder.Version);
        if (!NameFolders.Contains(folder.FolderType))
            throw EQoError("This operation can only be performed on name folders.");
        if (SameValues(*this, folder)) {
            // Nothing is written: the client keeps the version it has.
            folder.Version = storedVersion;
            Folder = MakeFolderCopy(tables, folder, catalog, FolderNameFormat, FolderCopyDetail, ChildCountFilled);
            transaction.Commit();
            // Leaves the whole method, so unchanged values cause no refiling and no removal from
            // the name cache.
            return;
        }
        const uint8_t wasHot = folder.Hot;
        const uint16_t oldNumber = folder.NameNumber;
        // Must be worked out before the next line overwrites the stored type. The same holds for
        // wasHot and oldNumber, which are compared or used after the change.
        typeChanged = folder.FolderType != FolderType;
        folder.FolderType = FolderType;
        folder.NameClass = NameClassOf(FolderType);
        folder.Hot = Hot;
        // With HotOnly the stored name, state and text stay, but the type and its class are still
        // taken from the request.
        if (!HotOnly) {
            folder.NameState = NameState;
            folder.First = First;
            folder.Middle = Middle;
            folder.Last = Last;
            folder.Other = Other;
            folder.NameNumber = NameNumber;
            folder.Text1 = Text1;
        }
        folder.UserChanged = Rtl::NowUtc();
        try {
            TAppFolder::CheckFolderUpdate(tables, folder);
        } catch (const EQoErrorDuplicateFolderName&) {
            // One retry only: if the hidden namesake gave up the name, the update is tried again,
            // and a second duplicate error goes to the caller.
            if (!MakeWay(tables, folder, oldNumber)) throw;
            TAppFolder::CheckFolderUpdate(tables, folder);
        }
        // Inside the transaction, so the folder's type and the class of its addresses change
        // together or not at all.
        if (typeChanged) ClassifyAddresses(tables, folderId, FolderType);
        if (folder.Hot != wasHot && session.EventQueue)
            session.EventQueue->PostFolderEvent(folder.Hot ? QoEventFolderHot : QoEventFolderNotHot, folder);
        Folder = MakeFolderCopy(tables, folder, catalog, FolderNameFormat, FolderCopyDetail, ChildCountFilled);
        transaction.Commit();
    }
    // The messages are filed by the folder's new kind.
    if (typeChanged) TAppAddress::ReprocessFolderNames(tables, nullptr, folderId);
    // Done last, so that the cache does not go on serving the folder's former values.
    if (tables.NameCache()) tables.NameCache()->RemoveNameFolder(static_cast<int32_t>(folderId));
}

void TTxnNameFolderMerge::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    uint32_t sourceId = CheckedFolderNumber(SourceEid, catalog);
    uint32_t targetId = CheckedFolderNumber(TargetEid, catalog);
    TDbTables tables = session.Tables();
    TDbDataFolder source, target;
    source.FolderId = sourceId;
    TAppFolder::ReadFolderById(tables, source, MissingRaises, BtrLockNone);
    target.FolderId = targetId;
    TAppFolder::ReadFolderById(tables, target, MissingRaises, BtrLockNone);
    // When both have the same name and the source has no number, the direction is reversed:
    // merging number 0 into number 2 moves 2 into 0, so the folder without a number survives.
    if (SameFolderName(source, target) && source.NameNumber == 0) std::swap(sourceId, targetId);
    // The target number comes before the source number here. DeleteSource removes the emptied
    // folder, and the messages are not reprocessed.
    TAppAddress::MoveAddress(tables, /*Reprocess=*/false, /*DeleteSource=*/true, targetId, sourceId, "", "", -1);
}

void TTxnNameFolderReprocess::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    TDbTables tables = session.Tables();
    // Unlike the call at the end of an update, which passes null, this one hands over Progress.
    TAppAddress::ReprocessFolderNames(tables, Progress, folderId);
}
