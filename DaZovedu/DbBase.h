#pragma once
// The catalog's storage interface: tables, sessions and the database, independent of the record
// manager underneath.

#include "BtrModes.h"
#include "DbData.h"
#include "QoExceptions.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDbSession;
class TDbDatabase;
struct TDbServices;

// Status categories.
enum TDbStatusCategory : uint8_t {
    DbStatusOk = 0,
    DbStatusEndOfFile = 1,
    DbStatusNotFound = 2,
    DbStatusDuplicate = 3,
    DbStatusAccessDenied = 4,
    DbStatusDeadlock = 5,
    DbStatusRecordLocked = 6,
    DbStatusFileLocked = 7,
    DbStatusChunkOffset = 8,
    DbStatusOther = 9,
};

// Table indexes of the catalog files.
enum TDbTableIndex : int {
    DbTableAddress = 0,
    DbTableAttach = 1,
    DbTableCatalog = 2,
    DbTableContent = 3,
    DbTableDetail = 4,
    DbTableFolder = 5,
    DbTableIndexXref = 6,
    DbTableShortcut = 7,
    DbTableSource = 8,
    DbTableSummary = 9,
    DbTableWordIndex = 10,
    DbTableWordQueue = 11,
    DbTableWordOrder = 12,
    DbTableCount = 13,
};

// File name of each table index ("Tad.dat" ...).
const char* DbTableFileName(int index);

// The catalog's files are damaged: a record cannot be read, or the record manager's journal of the
// latest changes is damaged or lost. Its text says what the user can do (rebuild the catalog or
// restore its folder); the client offers the rebuild when the catalog opens with it.
class EDbCatalogDamaged : public EQoError {
public:
    using EQoError::EQoError;
    const char* ClassName() const noexcept override { return "EDbCatalogDamaged"; }
};

// Whether an engine status reports damage of the catalog's files rather than a failure of the call.
bool DbStatusIsDamage(int status);
// The note a catalog folder keeps once damage was met in it, so that the next start offers the
// rebuild before any pass meets the damage again; it holds the damage's text.
constexpr const char* DbDamageNoteName = "Catalog.damaged";

// A saved table position: record position, key number, position block and key buffer.
struct TDbSavedPosition {
    uint32_t Position = 0;
    uint8_t KeyNumber = 0;
    uint8_t PositionBlock[129] = {};
    uint8_t KeyBuffer[256] = {};
};

class TDbTable {
public:
    virtual ~TDbTable();

    bool Eof = false;
    bool NotFound = false;
    bool Duplicate = false;
    bool Locked = false;
    int Status = 0;
    std::string FileName;
    bool IsOpen = false;
    TDbSession* Session = nullptr;

    void ClearStatus();
    // Raises EQoError for a status other than 0.
    virtual void CheckStatus();
    // True at the end or when not found; else checks the status and gives false.
    virtual bool EndOrCheck();
    virtual bool SamePosition(const TDbSavedPosition* a, const TDbSavedPosition* b) const;
    // Null (and Status set) when the position cannot be had.
    virtual std::unique_ptr<TDbSavedPosition> SavePosition() = 0;
    virtual void RestorePosition(const TDbSavedPosition* saved) = 0;
    virtual void Open(TDbSession* session, const std::string& fileName, int openMode) = 0;
    virtual void Close() = 0;
    virtual void Insert(TDbData& data, TDbKeyId keyId) = 0;
    virtual void AppendVariable(const void* data, uint32_t length, TDbKeyId keyId) = 0;
    virtual int32_t RecordSize(const TDbData& data) const = 0;
    virtual void Delete() = 0;
    virtual void Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) = 0;
    virtual void ReadVariable(void* buffer, uint32_t offset, uint32_t& count, uint32_t length) = 0;
    virtual void ReadFixed(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) {
        Read(data, keyId, lockMode, getKind);
    }
    void ReadNoLock(TDbData& data, TDbKeyId keyId, TBtrGetKind getKind) { Read(data, keyId, BtrLockNone, getKind); }
    // The first record of each key value (the key fields set in each object), as ReadNoLock with
    // BtrGetEqual reads it; found[i] false where there is none. A table that can reads several in
    // one call. The table's position afterwards is not defined.
    virtual void ReadEqualMany(const std::vector<TDbData*>& data, TDbKeyId keyId, std::vector<bool>& found);
    virtual void TruncateVariable(uint32_t offset, TDbKeyId keyId) = 0;
    virtual void Update(TDbData& data, TDbKeyId keyId) = 0;
    virtual void WriteVariable(const void* data, uint32_t offset, TDbKeyId keyId, uint32_t length) = 0;
    virtual void UpdateFixed(TDbData& data, TDbKeyId keyId) { Update(data, keyId); }
    // The file's key number of a global key id (0: none, 255); EQoException for another file's id.
    virtual uint8_t SetKey(TDbKeyId keyId) = 0;
    // The table still stands, with the lock of that transaction, on the record that `data` was
    // read into with a lock or inserted from: no read, insert or delete moved it since. A rewrite
    // then needs no read to stand on the record again.
    virtual bool StandsOn(const TDbData& data) const { return false; }

    uint8_t StatusCategory() const;
    bool AtEnd() const { return Eof || NotFound; }

protected:
    // Sets the flags of a finished operation.
    void NoteStatus(int status, TBtrGetKind getKind, bool writing);
    // The catalog path followed by the file name, for messages.
    std::string FullFileName() const;
};

class TDbSession {
public:
    TDbSession(TDbDatabase* database, int number, uint8_t openMode, const std::string& name);
    virtual ~TDbSession();

    TDbDatabase* Database;
    int Number;
    uint8_t OpenMode;
    std::string Name;
    // The server's services, shared by the operations of this session (set by the server).
    TDbServices* Services = nullptr;

    virtual void CheckStatus(int status);
    virtual void BeginTransaction() = 0;
    virtual void CommitTransaction() = 0;
    virtual void AbortTransaction() = 0;
    virtual bool InTransaction() const = 0;
    int CallCount() const { return FCallCount; }
    void ResetCallCount() { FCallCount = 0; }
    // Opens the table of that index on first use; "Software error." outside 0..11.
    virtual TDbTable* GetTable(int index) = 0;

protected:
    std::array<std::unique_ptr<TDbTable>, DbTableCount> FTables;

private:
    int FCallCount = 0;
};

class TDbDatabase {
public:
    explicit TDbDatabase(const std::string& path);
    virtual ~TDbDatabase();

    // The catalog directory with a trailing separator.
    std::string Path;

    virtual void CheckStatus(int status);
    virtual uint8_t StatusCategory(int status) const;
    virtual std::string StatusText(int status) const;
};
