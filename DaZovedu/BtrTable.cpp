/*
 * Moves records between data objects and the engine. A record is a fixed part, followed in tables
 * that have one by a variable part of packed slots, whose length is stored in the last four bytes
 * of the fixed part. Reads fetch the bytes, check that length and load the object; writes pack the
 * object and send it back. FHoldsRecord tells whether a record is current, which Update,
 * UpdateFixed and Delete require. FMoves, FHeldVariableLength and the marks set by Hold let Update
 * know when the stored record cannot be longer than the new one.
 */
#include "BtrTable.h"

#include "BtrCall.h"
#include "BtrStatus.h"
#include "DbVRec.h"
#include "JubGlobal.h"
#include "QoExceptions.h"

#include "RtlFormat.h"

#include <cstring>

namespace {

// The most bytes one call's data buffer carries.
constexpr size_t kMaxDataLength = 65535;

uint32_t ReadUInt32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadUInt16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void WriteUInt32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// These kinds start from a position and not from a key value, so Get leaves KeyNumber and the key
// buffer as the previous call left them and ignores the key id it is given.
bool NeedsNoKey(TBtrGetKind getKind) {
    return getKind == BtrGetNext || getKind == BtrGetPrevious || getKind == BtrGetDirect;
}

}  // namespace

// The read buffer is raised to at least the fixed length, so that the whole fixed part fits into
// it whatever size was asked for.
TBtrTable::TBtrTable(uint32_t readBufferSize, uint32_t fixedLength)
    : FReadBufferSize(readBufferSize < fixedLength ? fixedLength : readBufferSize),
      FFixedLength(fixedLength),
      FPositionBlock(FOwnPositionBlock),
      FKeyBuffer(FOwnKeyBuffer) {}

TBtrTable::~TBtrTable() = default;

// A null pointer goes back to the table's own buffer. Only the pointers are kept, so buffers from
// outside must outlive their use here. Raising FMoves ends what StandsOn could tell of objects
// read before.
void TBtrTable::SetBuffers(uint8_t* positionBlock, uint8_t* keyBuffer) {
    ++FMoves;
    FPositionBlock = positionBlock ? positionBlock : FOwnPositionBlock;
    FKeyBuffer = keyBuffer ? keyBuffer : FOwnKeyBuffer;
}

// A file that already exists counts as created. The session may be null; the text then comes from
// BtrStatusText, and path and session name stay empty.
void TBtrTable::CheckCreateStatus(TDbSession* session, int status, const std::string& fileName) {
    if (status == 0 || status == BtrStatusFileExists) return;
    std::string path = session && session->Database ? session->Database->Path : std::string();
    std::string text = session && session->Database ? session->Database->StatusText(status) : BtrStatusText(status);
    throw EQoError(Rtl::Format("Database create error %0:d: %2:s\r\n\r\nFile: \"%1:s\"\r\nSession: %3:s",
                               {status, path + fileName, text, session ? session->Name : std::string()}));
}

// Copies the position block and the key buffer besides the record's position, as RestorePosition
// puts all three back. Returns null when the engine gives no position, with the reason left in
// Status.
std::unique_ptr<TDbSavedPosition> TBtrTable::SavePosition() {
    ClearStatus();
    uint32_t position = 0;
    Status = Wrapper->GetPosition(FPositionBlock, position);
    if (Status != 0) return nullptr;
    auto saved = std::make_unique<TDbSavedPosition>();
    saved->Position = position;
    saved->KeyNumber = KeyNumber;
    std::memcpy(saved->PositionBlock, FPositionBlock, sizeof saved->PositionBlock);
    std::memcpy(saved->KeyBuffer, FKeyBuffer, sizeof saved->KeyBuffer);
    return saved;
}

void TBtrTable::RestorePosition(const TDbSavedPosition* saved) {
    if (!saved) return;
    ClearStatus();
    ++FMoves;
    FHeldVariableLength = -1;
    KeyNumber = saved->KeyNumber;
    RecordPosition = saved->Position;
    std::memcpy(FPositionBlock, saved->PositionBlock, sizeof saved->PositionBlock);
    std::memcpy(FKeyBuffer, saved->KeyBuffer, sizeof saved->KeyBuffer);
    // The buffer has room for the four position bytes only. The call is made to stand on the
    // record again and not to fetch it, so a data buffer that is too short is the expected answer
    // and counts as success below.
    uint8_t buffer[4];
    WriteUInt32(buffer, saved->Position);
    uint16_t length = sizeof buffer;
    int status = Wrapper->GetDirect(FPositionBlock, buffer, BtrLockNone, EngineKey(KeyNumber), FKeyBuffer, length);
    if (status == BtrStatusDataBufferTooShort) status = 0;
    Status = status;
    FHoldsRecord = status == 0;
    CheckStatus();
}

void TBtrTable::Open(TDbSession* session, const std::string& fileName, int openMode) {
    ClearStatus();
    Session = session;
    FileName = fileName;
    ++FMoves;
    Status = Wrapper->Open(fileName, openMode, FPositionBlock);
    CheckStatus();
    IsOpen = true;
    // 255 stands for no key, as ReadEqualMany also takes it.
    KeyNumber = 255;
    FHoldsRecord = false;
}

void TBtrTable::Close() {
    ++FMoves;
    if (IsOpen && Wrapper) Wrapper->Close(FPositionBlock);
    IsOpen = false;
    FHoldsRecord = false;
}

// Runs a write of several engine calls as a whole. The write must leave its outcome in Status,
// which decides between commit and abort. If the session is already in a transaction, none is
// begun or ended here: a failure stays in Status, or passes on as an exception, and the outer
// transaction's owner has to deal with it.
template <typename Write>
void TBtrTable::Atomically(Write write) {
    TDbSession* session = Session;
    bool own = session && !session->InTransaction();
    if (own) session->BeginTransaction();
    try {
        write();
    } catch (...) {
        if (own) session->AbortTransaction();
        throw;
    }
    if (!own) return;
    if (Status == 0) session->CommitTransaction();
    else session->AbortTransaction();
}

std::string TBtrTable::PackVariable(const TDbData& data) const {
    if (!HasVariablePart()) return std::string();
    std::vector<std::string> slots;
    StoreSlots(data, slots);
    // Slots that StoreSlots did not fill become empty ones, so the packed form has the slot count
    // that LoadRecord unpacks with. The views point into slots, which therefore must not change
    // until Pack is done.
    slots.resize(VariableSlotCount());
    std::vector<std::string_view> views(slots.begin(), slots.end());
    return TDbVRec::Pack(views);
}

std::vector<uint8_t> TBtrTable::FixedPart(const TDbData& data, size_t variableLength) const {
    std::vector<uint8_t> fixed(FFixedLength, 0);
    StoreFixed(data, fixed.data());
    // Written after StoreFixed, so it replaces whatever that put into the last four bytes. With a
    // fixed length of 100, a variable part of 300 bytes puts 2C 01 00 00 at offsets 96 to 99.
    if (HasVariablePart()) WriteUInt32(fixed.data() + FFixedLength - 4, static_cast<uint32_t>(variableLength));
    return fixed;
}

void TBtrTable::Insert(TDbData& data, TDbKeyId keyId) {
    ClearStatus();
    ++FMoves;
    KeyNumber = SetKey(keyId);
    std::string variable = PackVariable(data);
    std::vector<uint8_t> fixed = FixedPart(data, variable.size());
    if (keyId != 0) FillKey(data, KeyNumber, FKeyBuffer);
    // A record that fits the insert's data length goes in whole, in one call; a longer one has
    // its variable part appended.
    const bool whole = !variable.empty() && fixed.size() + variable.size() <= kMaxDataLength;
    // With a fixed length of 100, a variable part of up to 65435 bytes still goes in with the
    // fixed part; one of 65436 takes the second way.
    if (whole) fixed.insert(fixed.end(), variable.begin(), variable.end());
    auto write = [&] {
        Status = Wrapper->Insert(FPositionBlock, fixed.data(), EngineKey(KeyNumber), FKeyBuffer,
                                 static_cast<uint16_t>(fixed.size()));
        if (Status == 0 && !variable.empty() && !whole)
            Status = Wrapper->AppendChunks(FPositionBlock, variable.data(), static_cast<uint32_t>(variable.size()),
                                           EngineKey(KeyNumber));
    };
    // Two calls need the transaction: if the append failed alone, a record would remain whose
    // stored length promises a variable part it does not have. A single call needs none.
    if (variable.empty() || whole) write();
    else Atomically(write);
    NoteStatus(Status, BtrGetEqual, true);
    FHoldsRecord = Status == 0;
    FHeldVariableLength = -1;
    if (Status != 0) return;
    data.HasVariable = true;
    data.VariableLength = static_cast<int32_t>(variable.size());
    FHeldVariableLength = static_cast<int64_t>(variable.size());
    TakeIdentifier(fixed.data(), data);
    Hold(data, /*locked=*/true);
}

// Adds to the end of the current record. The length stored in the fixed part is left as it is, and
// ReadSlots checks records against it, so the caller must bring the two into agreement. The held
// length becomes unknown, which makes the next Update cut the record.
void TBtrTable::AppendVariable(const void* data, uint32_t length, TDbKeyId keyId) {
    ClearStatus();
    FHeldVariableLength = -1;
    Status = Wrapper->AppendChunks(FPositionBlock, data, length, EngineKey(SetKey(keyId)));
    NoteStatus(Status, BtrGetEqual, true);
}

int32_t TBtrTable::RecordSize(const TDbData& data) const {
    return static_cast<int32_t>(FFixedLength) + data.VariableLength;
}

void TBtrTable::Delete() {
    ClearStatus();
    // Without a current record the engine is not called, as its position block might still stand
    // on some other record.
    if (!FHoldsRecord) {
        Status = BtrStatusInvalidPositioning;
        return;
    }
    ++FMoves;
    Status = Wrapper->Delete(FPositionBlock);
    FHoldsRecord = false;
    NoteStatus(Status, BtrGetEqual, false);
}

// Returns the engine's status untouched for the caller to judge. On return, length is the number
// of bytes received; before the call it is the buffer's size, which must therefore fit into 16
// bits.
int TBtrTable::Get(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind,
                   std::vector<uint8_t>& buffer, uint16_t& length) {
    length = static_cast<uint16_t>(buffer.size());
    if (getKind == BtrGetDirect) {
        // A direct get takes the position from the first four bytes of the data buffer, which the
        // record then overwrites. The buffer must have at least that size.
        WriteUInt32(buffer.data(), RecordPosition);
        return Wrapper->GetDirect(FPositionBlock, buffer.data(), lockMode, EngineKey(KeyNumber), FKeyBuffer, length);
    }
    if (!NeedsNoKey(getKind)) {
        KeyNumber = SetKey(keyId);
        FillKey(data, KeyNumber, FKeyBuffer);
    }
    return Wrapper->GetByKey(FPositionBlock, buffer.data(), lockMode, getKind, EngineKey(KeyNumber), FKeyBuffer,
                             length);
}

// Logs and sets the status but does not raise, so callers have to return at once after it.
void TBtrTable::ReportCorrupt(const char* what) {
    Status = BtrStatusVariableLengthMismatch;
    if (ExceptionHandler)
        ExceptionHandler->LogText(
            Rtl::Format("Corrupt record in \"%0:s\": %1:s.", {FullFileName(), std::string(what)}));
}

void TBtrTable::Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) {
    ReadSlots(data, keyId, lockMode, getKind, kAllSlots);
}

// Reads a record in one call if it fits the read buffer, and otherwise fetches its variable part
// separately. What the table held is forgotten first and set again only at the end, so after a
// failed or corrupt read Update and Delete refuse to work.
void TBtrTable::ReadSlots(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind,
                          uint32_t slots) {
    ClearStatus();
    ++FMoves;
    FHoldsRecord = false;
    FHeldVariableLength = -1;
    std::vector<uint8_t>& buffer = FReadBuffer;
    buffer.resize(FReadBufferSize);
    uint16_t length = 0;
    int status = Get(data, keyId, lockMode, getKind, buffer, length);
    // A buffer that is too short is no failure here: the start of the record has arrived, and with
    // it the fixed part and the stored length.
    if (status != 0 && status != BtrStatusDataBufferTooShort) {
        NoteStatus(status, getKind, false);
        return;
    }
    if (length < FFixedLength) {
        ReportCorrupt("the fixed part is short");
        return;
    }
    // A variable part that came with the record is read where it lies in the buffer.
    std::string chunks;
    std::string_view variable;
    if (HasVariablePart()) {
        uint32_t stored = ReadUInt32(buffer.data() + FFixedLength - 4);
        if (status == BtrStatusDataBufferTooShort) {
            uint32_t position = 0;
            // A stored length of 0 contradicts the engine's answer that the record is longer than
            // the buffer, which holds at least the fixed part.
            if (stored == 0 || Wrapper->GetPosition(FPositionBlock, position) != 0) {
                ReportCorrupt("the variable part is missing");
                return;
            }
            RecordPosition = position;
            chunks.assign(stored, '\0');
            variable = chunks;
            uint32_t total = 0;
            // Reads the variable part from its beginning, including what the first call already
            // brought. With a fixed length of 100, a buffer of 1000 and a stored length of 5000,
            // the 900 bytes in the buffer are read again among the 5000.
            int chunkStatus = Wrapper->GetChunks(FPositionBlock, position, total, stored, FFixedLength, chunks.data());
            if (chunkStatus != 0 && total != stored) {
                Status = chunkStatus;
                return;
            }
            if (total != stored) {
                ReportCorrupt("the variable part is shorter than its stored length");
                return;
            }
        } else {
            // The fixed part is known to be complete here, so the subtraction cannot wrap. A
            // record of 160 bytes with a fixed length of 100 must have 60 stored.
            if (length - FFixedLength != stored) {
                ReportCorrupt("the variable part does not match its stored length");
                return;
            }
            variable = std::string_view(reinterpret_cast<const char*>(buffer.data()) + FFixedLength, stored);
        }
    } else if (status == BtrStatusDataBufferTooShort) {
        ReportCorrupt("the record is longer than its layout");
        return;
    }
    if (!LoadRecord(buffer.data(), variable, data, slots)) return;
    Status = 0;
    FHoldsRecord = true;
    FHeldVariableLength = static_cast<int64_t>(variable.size());
    Hold(data, lockMode != BtrLockNone);
}

// Shared by the single and the batch reads. The views point into the caller's buffer, so LoadSlots
// must copy what the object is to keep. An empty variable part is not unpacked and gives empty
// slots.
bool TBtrTable::LoadRecord(const uint8_t* fixed, std::string_view variable, TDbData& data, uint32_t slots) {
    std::vector<std::string_view>& views = FSlotViews;
    views.clear();
    if (HasVariablePart() && !variable.empty() && !TDbVRec::Unpack(variable, VariableSlotCount(), views)) {
        ReportCorrupt("a field runs past the end of the variable part");
        return false;
    }
    views.resize(VariableSlotCount());
    for (size_t i = 0; i < views.size() && slots != kAllSlots; ++i)
        if (i >= 32 || !(slots >> i & 1)) views[i] = std::string_view();
    LoadFixed(fixed, data);
    LoadSlots(views, data);
    data.HasVariable = true;
    data.VariableLength = static_cast<int32_t>(variable.size());
    return true;
}

// Looks up many key values with few engine calls. The request is a count followed by the keys,
// each keyLength bytes long; the answer is a count followed by a position, a size and the record's
// bytes for each key, in the order asked. Without a key, or with one of length 0, the base class
// does the work, which also keeps the division below from a zero divisor.
void TBtrTable::ReadEqualMany(const std::vector<TDbData*>& data, TDbKeyId keyId, std::vector<bool>& found) {
    ClearStatus();
    found.assign(data.size(), false);
    const uint8_t keyNumber = SetKey(keyId);
    const size_t keyLength = keyNumber == 255 ? 0 : KeyLength(keyNumber);
    if (keyLength == 0) {
        TDbTable::ReadEqualMany(data, keyId, found);
        return;
    }
    std::vector<uint8_t>& buffer = FManyBuffer;
    buffer.resize(kMaxDataLength);
    std::vector<uint8_t> key(TBtrWrapper::KeyBufferSize);
    for (size_t from = 0; from < data.size();) {
        const size_t count = std::min(data.size() - from, (buffer.size() - BTR_EQUAL_MANY_HEADER) / keyLength);
        buffer[0] = uint8_t(count);
        buffer[1] = uint8_t(count >> 8);
        for (size_t i = 0; i < count; ++i) {
            FillKey(*data[from + i], keyNumber, key.data());
            std::memcpy(buffer.data() + BTR_EQUAL_MANY_HEADER + i * keyLength, key.data(), keyLength);
        }
        uint16_t length = uint16_t(buffer.size());
        const int status = Wrapper->GetEqualMany(FPositionBlock, buffer.data(), length, EngineKey(keyNumber));
        if (status == BtrStatusDataBufferTooShort) {
            // A record longer than the buffer: read alone.
            std::vector<bool> alone;
            // Only the first key of the batch is read this way; the next round asks for the rest
            // together again.
            TDbTable::ReadEqualMany({data[from]}, keyId, alone);
            found[from++] = alone[0];
            continue;
        }
        if (status != 0) {
            Status = status;
            CheckStatus();
        }
        const size_t answered = ReadUInt16(buffer.data());
        // An answer for no key would leave from where it is and the loop without end; one for more
        // keys than asked would write past the caller's objects.
        if (answered == 0 || answered > count) Rtl::RaiseAssertion("Assertion failure");
        size_t at = BTR_EQUAL_MANY_HEADER;
        for (size_t i = 0; i < answered; ++i) {
            const uint32_t position = ReadUInt32(buffer.data() + at);
            const size_t size = ReadUInt16(buffer.data() + at + 4);
            at += BTR_EQUAL_MANY_ANSWER;
            if (at + size > length) Rtl::RaiseAssertion("Assertion failure");
            // Position 0 means that no record has this key. A record that LoadWhole rejects counts
            // as not found too.
            found[from + i] = position != 0 && LoadWhole(buffer.data() + at, size, *data[from + i]);
            at += size;
        }
        // The engine may answer fewer keys than were asked. If 100 of 250 come back, the next
        // request starts at key 100.
        from += answered;
    }
    ClearStatus();
}

// Makes the checks of ReadSlots for a record that lies complete in memory. In a table without a
// variable part, stored is 0, so the length must equal the fixed length exactly.
bool TBtrTable::LoadWhole(const uint8_t* record, size_t length, TDbData& data) {
    if (length < FFixedLength) {
        ReportCorrupt("the fixed part is short");
        return false;
    }
    const size_t stored = HasVariablePart() ? ReadUInt32(record + FFixedLength - 4) : 0;
    if (length - FFixedLength != stored) {
        ReportCorrupt(HasVariablePart() ? "the variable part does not match its stored length"
                                        : "the record is longer than its layout");
        return false;
    }
    return LoadRecord(record, std::string_view(reinterpret_cast<const char*>(record) + FFixedLength, stored), data);
}

void TBtrTable::ReadFixed(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) {
    ClearStatus();
    ++FMoves;
    FHoldsRecord = false;
    FHeldVariableLength = -1;
    std::vector<uint8_t> buffer(FFixedLength, 0);
    uint16_t length = 0;
    int status = Get(data, keyId, lockMode, getKind, buffer, length);
    // The buffer holds the fixed part alone, so a record with a variable part is expected to be
    // too long for it.
    if (status == BtrStatusDataBufferTooShort) status = 0;
    NoteStatus(status, getKind, false);
    if (status != 0) return;
    if (length < FFixedLength) {
        ReportCorrupt("the fixed part is short");
        return;
    }
    FHoldsRecord = true;
    LoadFixed(buffer.data(), data);
    // Marks the variable part as not loaded. Update then refuses this object, as it would write
    // the variable part from an object that does not have it; UpdateFixed still accepts it.
    data.HasVariable = false;
    if (HasVariablePart()) data.VariableLength = static_cast<int32_t>(ReadUInt32(buffer.data() + FFixedLength - 4));
    Hold(data, lockMode != BtrLockNone);
}

// The offset counts from the start of the variable part: with a fixed length of 100, offset 10
// reads from byte 110 of the record. If the position cannot be had, count stays 0.
void TBtrTable::ReadVariable(void* buffer, uint32_t offset, uint32_t& count, uint32_t length) {
    ClearStatus();
    count = 0;
    uint32_t position = 0;
    Status = Wrapper->GetPosition(FPositionBlock, position);
    if (Status == 0)
        Status = Wrapper->GetChunks(FPositionBlock, position, count, length, FFixedLength + offset, buffer);
}

// Keeps the first offset bytes of the variable part; 0 leaves just the fixed part. As with
// AppendVariable, the stored length is not adjusted.
void TBtrTable::TruncateVariable(uint32_t offset, TDbKeyId keyId) {
    ClearStatus();
    FHeldVariableLength = -1;
    Status = Wrapper->Truncate(FPositionBlock, FFixedLength + offset, EngineKey(SetKey(keyId)));
}

void TBtrTable::WriteVariable(const void* data, uint32_t offset, TDbKeyId keyId, uint32_t length) {
    ClearStatus();
    FHeldVariableLength = -1;
    Status = Wrapper->UpdateChunks(FPositionBlock, data, EngineKey(SetKey(keyId)), length, FFixedLength + offset);
    NoteStatus(Status, BtrGetEqual, true);
}

// Rewrites the current record from offset 0 and then cuts off any old bytes behind it. An object
// without its variable part is refused with an exception before anything else, a missing current
// record through Status.
void TBtrTable::Update(TDbData& data, TDbKeyId keyId) {
    if (HasVariablePart() && !data.HasVariable)
        throw EQoException(Rtl::Format(QoResourceString::SVariableDataMissing, {FullFileName()}));
    ClearStatus();
    if (!FHoldsRecord) {
        Status = BtrStatusInvalidPositioning;
        return;
    }
    KeyNumber = SetKey(keyId);
    std::string variable = PackVariable(data);
    // The variable part follows the fixed part in the record: both are written as one run.
    std::vector<uint8_t> record = FixedPart(data, variable.size());
    record.insert(record.end(), variable.begin(), variable.end());
    Atomically([&] {
        Status = Wrapper->UpdateChunks(FPositionBlock, record.data(), EngineKey(KeyNumber),
                                       static_cast<uint32_t>(record.size()), 0);
        // The stored record may be longer than the one written, whatever the caller's object
        // held: nothing of it may stay behind the new variable part. Only a record held under this
        // session's own lock is known to be no longer, and needs no cut; a length read without the
        // lock may have grown since in another session.
        const bool knownNoLonger = StandsOn(data) && FHeldVariableLength >= 0 &&
                                   static_cast<uint64_t>(FHeldVariableLength) <= variable.size();
        // With a fixed length of 100, a new variable part of 300 bytes over a held one of 500 is
        // cut at byte 400. Over a held one of 200 the cut is left out.
        if (Status == 0 && HasVariablePart() && !knownNoLonger)
            Status = Wrapper->Truncate(FPositionBlock, FFixedLength + static_cast<uint32_t>(variable.size()),
                                       EngineKey(KeyNumber));
    });
    NoteStatus(Status, BtrGetEqual, true);
    // After a success the length is known again, so another Update in the same transaction can do
    // without the cut if the part does not shrink. After a failure, -1 forces the cut.
    FHeldVariableLength = Status == 0 ? static_cast<int64_t>(variable.size()) : -1;
    if (Status == 0) data.VariableLength = static_cast<int32_t>(variable.size());
}

void TBtrTable::UpdateFixed(TDbData& data, TDbKeyId keyId) {
    ClearStatus();
    if (!FHoldsRecord) {
        Status = BtrStatusInvalidPositioning;
        return;
    }
    KeyNumber = SetKey(keyId);
    // The length of 0 passed here does not reach the file, as the last four bytes are left out of
    // the write: of a fixed length of 100, 96 bytes are written.
    std::vector<uint8_t> fixed = FixedPart(data, 0);
    // The stored variable length and the variable part stay as they are.
    uint32_t length = HasVariablePart() ? FFixedLength - 4 : FFixedLength;
    Status = Wrapper->UpdateChunks(FPositionBlock, fixed.data(), EngineKey(KeyNumber), length, 0);
    NoteStatus(Status, BtrGetEqual, true);
}

// Marks the object as read under a lock in the running transaction, or clears an older mark. The
// move count and the transaction number are stored with it, so the mark loses its force by itself
// once either changes. Callers must raise FMoves before this call, not after it.
void TBtrTable::Hold(TDbData& data, bool locked) {
    data.HeldBy = nullptr;
    if (!locked || !Wrapper || !Wrapper->InTransaction) return;
    data.HeldBy = this;
    data.HeldMoves = FMoves;
    data.HeldTransaction = Wrapper->TransactionNumber;
}

// True only if this table still stands on the record the object was marked for, in the same
// transaction. Update relies on this before it trusts FHeldVariableLength, so a new method that
// moves the position must raise FMoves.
bool TBtrTable::StandsOn(const TDbData& data) const {
    // Position blocks installed from outside may be moved by others.
    return FHoldsRecord && FPositionBlock == FOwnPositionBlock && data.HeldBy == this && data.HeldMoves == FMoves &&
           Wrapper && Wrapper->InTransaction && data.HeldTransaction == Wrapper->TransactionNumber;
}
