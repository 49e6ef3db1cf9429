#pragma once
// A catalog table on the record manager. The read and write algorithms of every catalog file are
// here; a table class gives its record layout through the conversion hooks.

#include "BtrWrapper.h"
#include "DbBase.h"

#include <string>
#include <string_view>
#include <vector>

class TBtrTable : public TDbTable {
public:
    TBtrTable(uint32_t readBufferSize, uint32_t fixedLength);
    ~TBtrTable() override;

    TBtrWrapper* Wrapper = nullptr;
    uint8_t KeyNumber = 255;
    uint32_t RecordPosition = 0;

    // Installs other position and key buffers (nullptr: the table's own).
    void SetBuffers(uint8_t* positionBlock, uint8_t* keyBuffer);
    // Handing the position block out counts as a move: the caller may position the table.
    uint8_t* PositionBlock() {
        ++FMoves;
        return FPositionBlock;
    }
    uint8_t* KeyBuffer() { return FKeyBuffer; }
    uint32_t FixedLength() const { return FFixedLength; }
    uint32_t ReadBufferSize() const { return FReadBufferSize; }

    // "Database create error ..." for statuses other than 0 and 59.
    static void CheckCreateStatus(TDbSession* session, int status, const std::string& fileName);

    std::unique_ptr<TDbSavedPosition> SavePosition() override;
    void RestorePosition(const TDbSavedPosition* saved) override;
    void Open(TDbSession* session, const std::string& fileName, int openMode) override;
    void Close() override;
    void Insert(TDbData& data, TDbKeyId keyId) override;
    void AppendVariable(const void* data, uint32_t length, TDbKeyId keyId) override;
    int32_t RecordSize(const TDbData& data) const override;
    void Delete() override;
    void Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) override;
    // The same with only the variable slots of the mask (bit n: slot n) loaded; the others stay
    // empty, so that a walk of many records decodes no text it does not read.
    void ReadSlots(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind, uint32_t slots);
    void ReadVariable(void* buffer, uint32_t offset, uint32_t& count, uint32_t length) override;
    void ReadFixed(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) override;
    // In calls of the engine's Get Equal Many, each as many values as its buffer holds; a record
    // longer than the buffer is read alone.
    void ReadEqualMany(const std::vector<TDbData*>& data, TDbKeyId keyId, std::vector<bool>& found) override;
    void TruncateVariable(uint32_t offset, TDbKeyId keyId) override;
    void Update(TDbData& data, TDbKeyId keyId) override;
    void WriteVariable(const void* data, uint32_t offset, TDbKeyId keyId, uint32_t length) override;
    void UpdateFixed(TDbData& data, TDbKeyId keyId) override;
    bool StandsOn(const TDbData& data) const override;

protected:
    // Layout hooks of the table class.
    // The key fields of key number `keyNumber`, in segment order.
    virtual void FillKey(const TDbData& data, uint8_t keyNumber, uint8_t* keyBuffer) const = 0;
    // The bytes of the key's value; 0 when the table does not know them.
    virtual size_t KeyLength(uint8_t keyNumber) const { return 0; }
    virtual void LoadFixed(const uint8_t* fixed, TDbData& data) const = 0;
    // `fixed` is zero-filled; the variable length at its end is the table's to leave alone.
    virtual void StoreFixed(const TDbData& data, uint8_t* fixed) const = 0;
    // Number of variable slots; 0 for files without a variable part.
    virtual size_t VariableSlotCount() const { return 0; }
    virtual void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {}
    virtual void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {}
    // After an insert: the identifier the engine filled in (the first 4 bytes of the fixed part).
    virtual void TakeIdentifier(const uint8_t* fixed, TDbData& data) const {}

    static constexpr uint32_t kAllSlots = ~uint32_t(0);

    bool HasVariablePart() const { return VariableSlotCount() > 0; }
    // The fixed part of a record object, its variable length at the end.
    std::vector<uint8_t> FixedPart(const TDbData& data, size_t variableLength) const;
    // The packed variable part of a record object (empty for files without one).
    std::string PackVariable(const TDbData& data) const;
    int8_t EngineKey(uint8_t keyNumber) const { return static_cast<int8_t>(keyNumber); }
    // Loads a record read whole; false (the record reported corrupt) when its parts do not agree.
    bool LoadWhole(const uint8_t* record, size_t length, TDbData& data);

private:
    // Runs `write` inside a transaction of its own when the session has none open.
    template <typename Write>
    void Atomically(Write write);
    // Reads by key or position into `buffer`; returns the engine status.
    int Get(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind, std::vector<uint8_t>& buffer,
            uint16_t& length);
    void ReportCorrupt(const char* what);
    // Loads the fixed part and the slots of the variable part; false when a slot runs past its end.
    bool LoadRecord(const uint8_t* fixed, std::string_view variable, TDbData& data, uint32_t slots = kAllSlots);
    // Notes in `data` that the table stands on its record, when a lock of the open transaction
    // holds it there.
    void Hold(TDbData& data, bool locked);

    uint32_t FReadBufferSize;
    uint32_t FFixedLength;
    // The data buffer of Read, kept from one read to the next: a read takes only the bytes the
    // engine gives, so nothing of an earlier record is seen.
    std::vector<uint8_t> FReadBuffer;
    // The buffer of ReadEqualMany, kept the same way: the engine's answer says how much of it holds.
    std::vector<uint8_t> FManyBuffer;
    // The slots of the record LoadRecord loads, kept for the next record.
    std::vector<std::string_view> FSlotViews;
    uint8_t FOwnPositionBlock[TBtrWrapper::PositionBlockSize] = {};
    uint8_t FOwnKeyBuffer[TBtrWrapper::KeyBufferSize] = {};
    uint8_t* FPositionBlock;
    uint8_t* FKeyBuffer;
    // The table holds the record it last read or inserted; writes need it.
    bool FHoldsRecord = false;
    // Rises with every call that may move the table off the record it holds.
    uint64_t FMoves = 0;
    // The held record's variable length as last read in full or written; -1 when not known.
    int64_t FHeldVariableLength = -1;
};
