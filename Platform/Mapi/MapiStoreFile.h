#pragma once
// The message-store file: one SQLite database per store. It keeps objects (the store itself,
// folders, messages, recipients, attachments) as property bags in a tree, large values (bodies,
// compressed RTF, HTML, attachment data and anything over 960 bytes) out of line, the named-property map,
// the receive folders and a change journal that other processes read. Each message also has one
// packed row of its values as a contents table shows them (inline values and the heads of large
// ones), made again in every transaction that changes them, so that a table reads one record per
// message. Statements are always prepared with bound values; names from a store never become SQL or
// a path.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MapiProps.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Mapi {

struct TMapiStoreObject {
    int64_t Id = 0;
    ULONG Type = 0;      // MAPI_STORE, MAPI_FOLDER, MAPI_MESSAGE, MAPI_MAILUSER (recipient), MAPI_ATTACH
    int64_t Parent = 0;  // folder of a folder or message, message of a recipient or attachment,
                         // attachment of an embedded message
    ULONG Number = 0;    // attachment number or recipient row id within the parent
    bool Associated = false;
};

struct TMapiNamedProp {
    GUID Set;
    ULONG Kind = MNID_ID;  // MNID_ID or MNID_STRING
    LONG Id = 0;
    std::string Name;  // UTF-8
    ULONG PropId = 0;
};

struct TMapiJournalEntry {
    int64_t Sequence = 0;
    ULONG Event = 0;  // fnev* value
    ULONG ObjectType = 0;
    int64_t Object = 0;
    int64_t Parent = 0;
    int64_t OldObject = 0;
    int64_t OldParent = 0;
};

class TMapiStoreFile {
public:
    static constexpr int64_t kStoreObject = 1;
    static constexpr int64_t kRootFolder = 2;
    static constexpr int64_t kIpmSubtree = 3;
    // GetProps hands out large values up to this size; larger ones only as streams.
    static constexpr size_t kGetPropsLimit = 32768;
    // Table rows give a value kept out of line (a stream value, or one longer than the values kept
    // with the keys) as at most this many bytes, as real stores' tables do (PT_UNICODE: whole
    // characters only).
    static constexpr size_t kRowHeadBytes = 255;

    // A new store file with the root folder, the top of the folder tree and the special folders.
    // MAPI_E_COLLISION when the file exists.
    static HRESULT Create(const std::string& path, const std::string& displayName,
                          std::shared_ptr<TMapiStoreFile>& result);
    // The open file of this path, shared within the process. MAPI_E_NOT_FOUND for a missing file,
    // MAPI_E_CORRUPT_STORE for one that is not a store file.
    static HRESULT Open(const std::string& path, std::shared_ptr<TMapiStoreFile>& result);

    TMapiStoreFile(const TMapiStoreFile&) = delete;
    TMapiStoreFile& operator=(const TMapiStoreFile&) = delete;
    ~TMapiStoreFile();

    const std::string& Path() const { return FPath; }
    const GUID& StoreUid() const { return FUid; }
    // Held by the objects of our MAPI around every use of the file.
    std::recursive_mutex& Lock() { return FLock; }
    std::string EntryIdOf(ULONG type, int64_t id) const;

    // Objects.
    bool FindObject(int64_t id, TMapiStoreObject& object);
    HRESULT Children(int64_t parent, ULONG type, std::vector<TMapiStoreObject>& children);
    // The ids of the children of one kind, associated or not, in id order.
    HRESULT ChildIds(int64_t parent, ULONG type, bool associated, std::vector<int64_t>& ids);
    // Recipients and attachments get the next free number of their parent.
    // Folders and the messages of folders are journalled as created unless `journal` is false.
    HRESULT CreateObject(ULONG type, int64_t parent, const TMapiPropBag& props, bool associated, int64_t& id,
                         ULONG* number = nullptr, bool journal = true);
    // The number that the next recipient or attachment of `parent` gets. Finding it reads every such
    // child, so a caller that adds many in one transaction asks once and numbers them on from it.
    HRESULT NextNumber(int64_t parent, ULONG type, ULONG& next);
    // A recipient or attachment with the number given (from NextNumber, in the same transaction).
    HRESULT CreateNumberedChild(ULONG type, int64_t parent, const TMapiPropBag& props, ULONG number, int64_t& id);
    // Deletes the object and everything below it.
    HRESULT DeleteTree(int64_t id);
    // A deep copy with new ids under `newParent`; subfolders only when `withSubfolders`.
    HRESULT CopyTree(int64_t id, int64_t newParent, bool withSubfolders, int64_t& newId);
    HRESULT MoveObject(int64_t id, int64_t newParent);

    // Properties. LoadProps gives inline values and large ones up to kGetPropsLimit; larger ones come
    // as PT_ERROR MAPI_E_NOT_ENOUGH_MEMORY. With `wanted`, large values of other ids are left out
    // unread (a message's bodies, when a caller asks for its header values).
    HRESULT LoadProps(int64_t id, TMapiPropBag& bag, const std::set<ULONG>* wanted = nullptr);
    HRESULT LoadChildProps(int64_t parent, ULONG type, bool associated,
                           std::vector<std::pair<TMapiStoreObject, TMapiPropBag>>& children);
    // The same children one at a time, in id order, so that a caller keeps only what it makes of each;
    // a failure of proc ends the walk with it.
    using TChildProc = std::function<HRESULT(const TMapiStoreObject& child, TMapiPropBag& bag)>;
    HRESULT ForEachChildProps(int64_t parent, ULONG type, bool associated, const TChildProc& proc);
    // The inline value of one property of each child (not associated) that has it, in id order.
    using TChildValueProc = std::function<HRESULT(int64_t child, const TMapiValue& value)>;
    HRESULT ForEachChildValue(int64_t parent, ULONG type, ULONG propId, const TChildValueProc& proc);
    // The objects of `ids` (ascending, each once) that the file holds, in id order, each with the values
    // of the wanted ids as LoadProps gives them. Ids near each other share one walk of each table, so
    // that a table's batch of rows costs a few reads instead of a few per row.
    struct TRowValues {
        TMapiStoreObject Object;
        TMapiPropBag Bag;
    };
    // Values of bags dropped, whose nodes and buffers hold the next rows' values instead of new ones.
    using TSpareValues = std::vector<TMapiPropBag::node_type>;
    // Without `wanted`, every value. Values kept out of line come as their heads (kRowHeadBytes).
    // Values of packed rows take the nodes of `spare` first.
    HRESULT LoadRowValues(const std::vector<int64_t>& ids, const std::set<ULONG>* wanted,
                          std::vector<TRowValues>& rows, TSpareValues* spare = nullptr);
    // The messages whose packed row is missing or differs from one packed from their values now.
    HRESULT StaleMessageRows(std::vector<int64_t>& stale);
    // Sets values and deletes others (by property id); the modification time moves unless set here.
    HRESULT WriteProps(int64_t id, const TMapiPropBag& values, const std::vector<ULONG>& deletedIds);
    // Every value whole, large ones too.
    HRESULT LoadFullProps(int64_t id, TMapiPropBag& bag);
    // Bytes of the values of the object and of everything below it.
    HRESULT TreeSize(int64_t id, int64_t& bytes);
    HRESULT SetAssociated(int64_t id, bool associated);
    // Any value whole, inline or not; MAPI_E_NOT_FOUND when absent.
    HRESULT ReadValue(int64_t id, ULONG propId, TMapiValue& value);

    // Folders.
    // A child folder of `parent` with this display name (ignoring case), other than `exceptId`; 0 if none.
    HRESULT FindChildFolder(int64_t parent, std::string_view name, int64_t exceptId, int64_t& found);
    // The unread count looks at every message's flags: only with `unread`.
    HRESULT FolderCounts(int64_t id, ULONG& content, ULONG* unread, ULONG& associated, ULONG& subfolders);
    // True when `ancestor` is `id` or lies above it.
    bool IsAncestorOrSelf(int64_t ancestor, int64_t id);

    // Named properties; ids from 0x8000 on, in the order names were first asked for.
    HRESULT NamedProps(std::vector<TMapiNamedProp>& names);
    HRESULT PropIdOfName(const TMapiNamedProp& name, bool create, ULONG& propId);

    // Receive folders by message class; the longest class that the asked one starts with wins.
    HRESULT SetReceiveFolder(std::string_view messageClass, int64_t folder);
    HRESULT GetReceiveFolder(std::string_view messageClass, int64_t& folder, std::string& explicitClass);

    // The change journal.
    HRESULT Journal(ULONG event, ULONG type, int64_t object, int64_t parent, int64_t oldObject = 0,
                    int64_t oldParent = 0);
    HRESULT JournalSince(int64_t sequence, std::vector<TMapiJournalEntry>& entries);
    // The sequence number of the newest journal entry (0 when empty).
    HRESULT LastJournalSequence(int64_t& sequence);
    // Called after a commit that wrote to the journal, from the committing thread; must not block.
    static void SetJournalListener(void (*listener)());

    // Reads of several statements that see one state of the file and take its locks once; the
    // caller holds Lock(). Inside a transaction or another read they add nothing and answer S_FALSE.
    HRESULT BeginRead();
    void EndRead();

    // Transactions nest; only the outermost one commits. A failed step rolls back everything.
    HRESULT Begin();
    HRESULT Commit();
    void Rollback();
    // A step inside a transaction that may fail alone (TMapiStoreSavepoint): kept, what it wrote
    // stays part of the transaction; not kept (or failed inside), it is undone and the transaction
    // goes on as before the step. A failure of the end itself fails the transaction.
    HRESULT BeginSavepoint();
    HRESULT EndSavepoint(bool keep);

private:
    TMapiStoreFile(std::string path, sqlite3* db);
    HRESULT Exec(const char* sql);
    sqlite3_stmt* Prepare(const char* sql);
    HRESULT InitNew(const std::string& displayName);
    HRESULT ReadMeta();
    // Adds the table of heads (and the triggers that keep it) to a file made without it.
    void AddHeads();
    // Adds the table of packed rows (and the triggers that drop a row whose values change behind it)
    // to a file made without it, with the rows of its messages, and the index of children by kind.
    void AddContentsAids();
    // Every message of the file (in folders or attachments), in id order.
    HRESULT MessageIds(std::vector<int64_t>& ids);
    // The packed row of a message from its values; empty `packed` for an object that is no message.
    HRESULT PackMessageRow(int64_t id, std::string& packed, bool& isMessage);
    HRESULT StoreMessageRow(int64_t id);
    // The messages whose values this transaction changed get their rows packed again before it commits.
    HRESULT StorePendingRows();
    HRESULT BindValue(sqlite3_stmt* stmt, int index, const TMapiValue& value);
    HRESULT ReadColumnValue(sqlite3_stmt* stmt, int column, ULONG tag, TMapiValue& value);
    // Rows of (id, tag, value) of one object into a bag.
    HRESULT ReadPropRows(const char* sql, int64_t id, TMapiPropBag& bag);
    HRESULT CopyProps(int64_t from, int64_t to);
    HRESULT InsertObject(ULONG type, int64_t parent, const TMapiPropBag& props, bool associated, ULONG number,
                         bool journal, int64_t& id);
    HRESULT CreateFolderObject(int64_t parent, const char* name, const char* containerClass, int64_t& id);

    std::string FPath;
    sqlite3* FDb;
    GUID FUid;
    std::recursive_mutex FLock;
    int FDepth = 0;
    bool FFailed = false;
    bool FReading = false;
    bool FJournalled = false;
    // The file keeps the heads of its large values in a table of their own.
    bool FHeads = false;
    // The file keeps packed rows of its messages.
    bool FRows = false;
    std::set<int64_t> FPendingRows;
    // Prepared once per call site (the key is the statement's literal).
    std::unordered_map<const char*, sqlite3_stmt*> FStatements;
};

// Reads of a block that see one state of the file (BeginRead to EndRead); the caller holds Lock().
// A block inside another one leaves the outer read open.
class TMapiStoreRead {
public:
    explicit TMapiStoreRead(TMapiStoreFile& file) : FFile(file), FResult(file.BeginRead()) {}
    ~TMapiStoreRead() {
        if (FResult == S_OK) FFile.EndRead();
    }
    TMapiStoreRead(const TMapiStoreRead&) = delete;
    TMapiStoreRead& operator=(const TMapiStoreRead&) = delete;
    HRESULT Started() const { return FResult; }

private:
    TMapiStoreFile& FFile;
    HRESULT FResult;
};

// Runs a block of store changes as one transaction; rolls back unless committed.
class TMapiStoreTransaction {
public:
    explicit TMapiStoreTransaction(TMapiStoreFile& file) : FFile(file), FResult(file.Begin()) {}
    ~TMapiStoreTransaction() {
        if (!FDone && SUCCEEDED(FResult)) FFile.Rollback();
    }
    HRESULT Started() const { return FResult; }
    HRESULT Commit() {
        FDone = true;
        return FFile.Commit();
    }

private:
    TMapiStoreFile& FFile;
    HRESULT FResult;
    bool FDone = false;
};

// A step of a transaction that is undone alone unless kept, so that one object the store cannot
// take leaves the others of the transaction in place.
class TMapiStoreSavepoint {
public:
    explicit TMapiStoreSavepoint(TMapiStoreFile& file) : FFile(file), FResult(file.BeginSavepoint()) {}
    ~TMapiStoreSavepoint() {
        if (!FDone && SUCCEEDED(FResult)) FFile.EndSavepoint(false);
    }
    TMapiStoreSavepoint(const TMapiStoreSavepoint&) = delete;
    TMapiStoreSavepoint& operator=(const TMapiStoreSavepoint&) = delete;
    HRESULT Started() const { return FResult; }
    // Keeps or undoes the step; a failure here means the transaction is lost.
    HRESULT End(bool keep) {
        FDone = true;
        return FFile.EndSavepoint(keep);
    }

private:
    TMapiStoreFile& FFile;
    HRESULT FResult;
    bool FDone = false;
};

}  // namespace Mapi
