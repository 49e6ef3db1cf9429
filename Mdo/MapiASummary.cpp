/*
 * Walks a folder's contents table and turns its rows into summaries, from which full messages can
 * be loaded. Next opens the table on demand, fetches rows in batches and closes the table at the
 * end; the batch index being 0 is the sign to fetch. Opening the table also sets FolderHandle,
 * without which GetMessage returns null, so a walk has to begin before messages are loaded. The
 * folder must stay alive as long as the collection uses it.
 */
#include "MapiASummary.h"

#include "MapiABridge.h"
#include "MapiADriver.h"
#include "MapiAFolder.h"
#include "MapiAMessage.h"
#include "Orrabel.h"

using namespace MapiABridge;

namespace {

constexpr int32_t kBatchRows = 100;

TMdoDirection DirectionOf(int32_t value) {
    return value == 1 ? TMdoDirection::Send : value == 2 ? TMdoDirection::Receive : TMdoDirection::Unknown;
}

}  // namespace

TMapiASummaryCollection::TMapiASummaryCollection(TMapiADriver* driver, TMdoFolder* folder)
    : TMdoSummaryCollection(driver, folder) {
    if (!folder) throw EMdoException(MdoResourceString::SParentFolderNil);
}

TMapiASummaryCollection::~TMapiASummaryCollection() { CloseTable(); }

// Leaves FolderHandle in place, so GetMessage still works for summaries kept after the walk. It
// may run repeatedly, as everything released is nulled.
void TMapiASummaryCollection::CloseTable() {
    OrrabelReleaseResult(RowSet);
    RowSet = nullptr;
    OrrabelReleaseTable(ContentsTable);
    ContentsTable = nullptr;
    BatchCount = 0;
    BatchIndex = 0;
}

void TMapiASummaryCollection::OpenTable() {
    // The cast requires that the collection was created with a folder of this driver.
    auto& folder = static_cast<TMapiAFolder&>(*Folder);
    // Every folder but the root of stores has contents, also one opened by id (without parent).
    if (folder.Node == TMapiAFolder::TNode::RootOfStores) return;
    if (!folder.FolderHandle) throw EMdoException(MdoResourceString::SParentInterfaceNil);
    FolderHandle = folder.FolderHandle;
    CheckMapiResult(OrrabelFolderContQuerySet(FolderHandle, &ContentsTable));
    BatchIndex = 0;
}

// For the root of stores the table stays null and the walk ends at once. After the end the table
// is closed, so one more call opens it again and starts over from the first row.
std::unique_ptr<TMdoSummary> TMapiASummaryCollection::Next() {
    if (!ContentsTable) OpenTable();
    if (!ContentsTable) return nullptr;
    if (BatchIndex == 0) {
        OrrabelReleaseResult(RowSet);
        RowSet = nullptr;
        BatchCount = OrrabelFolderContQueryGetRow(ContentsTable, &RowSet);
        // A negative value is an error code, while 0 means the table is exhausted.
        if (BatchCount < 0) CheckMapiResult(BatchCount);
        if (BatchCount == 0) {
            CloseTable();
            return nullptr;
        }
    }
    std::unique_ptr<TMdoSummary> summary = SummaryOfRow();
    // With fetches of 100, 50 and 0 rows, the index returns to 0 after row 100 and again after row
    // 50, and the third fetch ends the walk. The rows are released here because the summary has
    // already been built from them.
    if (++BatchIndex >= kBatchRows || BatchIndex >= BatchCount) {
        OrrabelReleaseResult(RowSet);
        RowSet = nullptr;
        BatchIndex = 0;
    }
    return summary;
}

std::unique_ptr<TMdoSummary> TMapiASummaryCollection::SummaryOfRow() {
    MsgSummaryParam row{};
    CheckMapiResult(OrrabelFolderContReadParam(RowSet, BatchIndex, &row));
    uint32_t idLength = 0;
    const uint8_t* id = nullptr;
    CheckMapiResult(OrrabelFolderContGetEID(RowSet, BatchIndex, &idLength, &id));
    auto summary = std::make_unique<TMapiASummary>();
    // The id pointer comes out of RowSet, so it has to be used before Next releases the rows.
    summary->EntryId = IdOf(id, idLength);
    summary->Direction = DirectionOf(row.Direction);
    summary->Forwarded = row.Forwarded == 1;
    summary->Replied = row.Replied == 1;
    summary->HasAttach = row.HasAttachments == 1;
    summary->Importance = row.Importance == 2   ? TMdoImportance::Low
                          : row.Importance == 3 ? TMdoImportance::High
                                                : TMdoImportance::Normal;
    // The row carries a read flag, not an unread one: anything but 1 counts as unread.
    summary->Unread = row.Read != 1;
    summary->Unsent = row.Unsent == 1;
    if (row.MessageClass.Length > 0) summary->MessageClass = TextOf(row.MessageClass);
    // Kept as the store gives it, since CheckChanged compares it byte by byte with the stored
    // reference.
    summary->ModifyTime = row.ModificationTime;
    summary->Priority = row.Priority == 2   ? TMdoPriority::Urgent
                        : row.Priority == 3 ? TMdoPriority::NonUrgent
                                            : TMdoPriority::Normal;
    summary->Received = row.DeliveryTime;
    if (row.ReceivedFor.Length > 0) summary->Recipient = TextOf(row.ReceivedFor);
    summary->Sensitivity = row.Sensitivity == 2   ? TMdoSensitivity::Personal
                           : row.Sensitivity == 3 ? TMdoSensitivity::Private
                           : row.Sensitivity == 4 ? TMdoSensitivity::Confidential
                                                  : TMdoSensitivity::Normal;
    summary->Size = static_cast<int32_t>(row.Size);
    if (row.Subject.Length > 0) summary->Subject = TextOf(row.Subject);
    summary->Tag = row.FlagStatus == ofsCompleted ? TMdoTag::Cleared
                   : row.FlagStatus == ofsFlagged ? TMdoTag::Set
                                                  : TMdoTag::None;
    summary->Sender = ReadName([&](int32_t size, char* buffer) {
        return OrrabelFolderContGetMsgSenderEmailAddress(RowSet, size, BatchIndex, buffer);
    });
    // The sender's name stands in when the row has no address.
    if (summary->Sender.empty())
        summary->Sender = ReadName([&](int32_t size, char* buffer) {
            return OrrabelFolderContGetMsgSenderName(RowSet, size, BatchIndex, buffer);
        });
    return summary;
}

// Opens through the folder first. If that fails, the store is asked: its kNotFound becomes
// EMdoMapiMissingMessage, its success supplies the message after all, and for another failure the
// folder's own error is raised. Without a store the folder's result is judged alone.
std::unique_ptr<TMdoMessage> TMapiASummaryCollection::GetMessage(TMdoSummary* summary) {
    if (!summary || !FolderHandle || summary->EntryId.empty()) return nullptr;
    Mapi::IMessage* message = nullptr;
    int32_t result = OrrabelMsgGet(FolderHandle, Length(summary->EntryId), Bytes(summary->EntryId), &message);
    if (result != 0) {
        // The folder's open gives no reason; the store's tells a message that is gone.
        Mapi::IMsgStore* store = static_cast<TMapiAFolder&>(*Folder).Store;
        int32_t reason =
            store ? OrrabelMsgStoreGetMsgInterface(store, Length(summary->EntryId), Bytes(summary->EntryId), &message)
                  : result;
        if (reason == kNotFound) throw EMdoMapiMissingMessage();
        if (reason != 0) CheckMapiResult(result);
    }
    // Copied into the lambda so that it does not refer to the folder; the id is ignored because
    // the message was reached through this folder.
    const char kind = Folder->Kind;
    return LoadMapiMessage(message, [kind](const TMdoEntryId&) { return kind; });
}

// Not available from a contents row; CheckChanged takes the value from the loaded message instead.
void TMapiASummaryCollection::ReadBodyInfoCrc(TMdoSummary*, uint32_t&, std::string&) {
    throw EMdoException(MdoResourceString::SReadBodyInfoCrcMapi);
}

// Loads the whole message just for this and frees it on return; the finder that produces the list
// stays with the collection.
const Rtl::TStringList* TMapiASummaryCollection::GetMyAddresses(TMdoSummary* summary) {
    std::unique_ptr<TMdoMessage> message = GetMessage(summary);
    return message ? MyAddressesOf(*message) : nullptr;
}
