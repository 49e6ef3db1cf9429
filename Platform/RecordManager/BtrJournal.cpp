#include "BtrJournal.h"

#include "BtrDiskFaults.h"
#include "BtrKeys.h"
#include "BtrSyncLog.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Btr {

namespace {

constexpr char kJournalMagic[8] = {'P', 'E', 'L', 'R', 'J', 'N', 'L', '1'};
constexpr size_t kHeaderSize = 32;  // magic, generation, proof
constexpr size_t kProofAt = 24;
constexpr size_t kRecordHead = 16;  // length, crc, lsn

bool WriteAll(int fd, const char* p, size_t n, off_t at) {
    if (DiskFullSimulated()) {
        errno = ENOSPC;
        return false;
    }
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
        at += w;
    }
    return true;
}

bool ReadAll(int fd, char* p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        at += r;
    }
    return true;
}

bool SyncData(int fd) {
    if (JournalSyncFailureSimulated()) {
        errno = EIO;
        return false;
    }
    return ::fdatasync(fd) == 0;
}

bool SyncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    if (synced) LogSync(TSyncEvent::FolderSync, dir);
    ::close(fd);
    return synced;
}

// Writes the proof into the header in place; it needs no new space. A proof that cannot be
// written leaves the older, smaller one, which claims less.
void WriteProof(int fd, uint64_t proof) {
    char bytes[8];
    PutU64(bytes, proof);
    const ssize_t written = ::pwrite(fd, bytes, sizeof bytes, kProofAt);
    (void)written;
}

// The proof the sync writes, then the sync itself.
bool SyncWithProof(int fd, uint64_t proof, uint64_t& proven, const std::string& dir, const std::string& generation,
                   uint64_t through) {
    if (proof > proven) {
        WriteProof(fd, proof);
        proven = proof;
    }
    if (!SyncData(fd)) return false;
    LogSync(TSyncEvent::JournalSync, dir, generation, through);
    return true;
}

}  // namespace

uint32_t Crc32(const void* data, size_t length, uint32_t crc) {
    // Eight bytes a step through eight tables (slicing by eight): every commit's whole record is
    // summed, and a byte at a time costs more than writing it.
    static const auto tables = [] {
        std::vector<std::array<uint32_t, 256>> t(8);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
        return t;
    }();
    crc = ~crc;
    auto p = static_cast<const uint8_t*>(data);
    for (; length >= 8; length -= 8, p += 8) {
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
              tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
    for (; length > 0; --length, ++p) crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

TBtrJournal::~TBtrJournal() {
    if (FFd >= 0) ::close(FFd);
}

TBtrJournal::TOpened TBtrJournal::Open(const std::string& dir, std::unique_ptr<TBtrJournal>& out, std::string& why) {
    return OpenAt(dir, kFileName, true, out, why);
}

TBtrJournal::TOpened TBtrJournal::OpenOlder(const std::string& dir, std::unique_ptr<TBtrJournal>& out,
                                            std::string& why) {
    return OpenAt(dir, kOlderName, false, out, why);
}

TBtrJournal::TOpened TBtrJournal::OpenAt(const std::string& dir, const char* name, bool make,
                                         std::unique_ptr<TBtrJournal>& out, std::string& why) {
    std::unique_ptr<TBtrJournal> j(new TBtrJournal());
    j->FDir = dir;
    j->FPath = dir + "/" + name;
    j->FFd = ::open(j->FPath.c_str(), O_RDWR | O_CLOEXEC);
    if (j->FFd < 0) {
        if (errno == ENOENT && !make) return TOpened::Made;
        if (errno != ENOENT || !j->Reset()) return TOpened::Failed;
        out = std::move(j);
        return TOpened::Made;
    }
    struct stat st {};
    if (::fstat(j->FFd, &st) != 0) return TOpened::Failed;
    j->FSize = uint64_t(st.st_size);
    char header[kHeaderSize];
    TOpened opened = TOpened::Existing;
    if (j->FSize < kHeaderSize) {
        why = "it is shorter than its header";
        opened = TOpened::Damaged;
    } else if (!ReadAll(j->FFd, header, kHeaderSize, 0)) {
        return TOpened::Failed;
    } else if (std::memcmp(header, kJournalMagic, 8) != 0) {
        why = "its header is damaged";
        opened = TOpened::Damaged;
    } else {
        j->FGeneration.assign(header + 8, 16);
        j->FProven = j->FSynced = GetU64(header + kProofAt);
    }
    out = std::move(j);
    return opened;
}

namespace {

// The length of the sound record at `at` of the journal's bytes (numbered above `lastLsn`), or 0.
size_t SoundRecord(std::string_view bytes, size_t at, uint64_t lastLsn, uint64_t& lsn) {
    if (bytes.size() - at < kRecordHead) return 0;
    const char* head = bytes.data() + at;
    const uint32_t length = GetU32(head);
    lsn = GetU64(head + 8);
    if (bytes.size() - at - kRecordHead < length || lsn <= lastLsn) return 0;
    if (Crc32(head + kRecordHead, length, Crc32(head + 8, 8)) != GetU32(head + 4)) return 0;
    return kRecordHead + length;
}

}  // namespace

TBtrJournal::TScan TBtrJournal::Scan() const {
    TScan scan;
    std::string bytes(FSize, '\0');
    if (!ReadAll(FFd, bytes.data(), bytes.size(), 0)) {
        scan.Damaged = true;
        scan.Why = "it cannot be read";
        return scan;
    }
    size_t at = kHeaderSize;
    uint64_t last = 0, lsn = 0;
    while (at < bytes.size()) {
        const size_t n = SoundRecord(bytes, at, last, lsn);
        if (n == 0) break;
        scan.Records.push_back(TRecord{lsn, bytes.substr(at + kRecordHead, n - kRecordHead)});
        last = lsn;
        at += n;
    }
    // Records numbered up to the proof reached the disk before the header said so: a journal that
    // ends before them was cut or damaged, not torn by a power cut.
    const uint64_t proof = bytes.size() >= kHeaderSize ? GetU64(bytes.data() + kProofAt) : 0;
    if (last < proof) {
        scan.Damaged = true;
        scan.Why = (at >= bytes.size() ? "it ends after record " + std::to_string(last)
                                       : "record " + std::to_string(last + 1) + " is damaged") +
                   ", and records up to " + std::to_string(proof) + " were on the disk";
        return scan;
    }
    // After the proof, a bad record and whatever follows it is a torn tail, holes and all.
    scan.Torn = at < bytes.size();
    return scan;
}

bool TBtrJournal::Sound() const {
    struct stat st {};
    return FFd >= 0 && FSize >= kHeaderSize && FGeneration.size() == 16 && FNextLsn >= 1 && FProven <= FSynced &&
           FSynced <= LastLsn() && ::fstat(FFd, &st) == 0 && uint64_t(st.st_size) == FSize;
}

uint64_t TBtrJournal::Append(std::string_view payload) {
    assert(Sound());
    const uint64_t lsn = FNextLsn;
    std::string record(kRecordHead, '\0');
    PutU32(record.data(), uint32_t(payload.size()));
    PutU64(record.data() + 8, lsn);
    PutU32(record.data() + 4, Crc32(payload.data(), payload.size(), Crc32(record.data() + 8, 8)));
    record.append(payload);
    if (!WriteAll(FFd, record.data(), record.size(), off_t(FSize))) {
        // What reached the file goes, so that no part of a failed record lies before a later one.
        const int cut = ::ftruncate(FFd, off_t(FSize));
        (void)cut;
        return 0;
    }
    FSize += record.size();
    ++FNextLsn;
    assert(Sound() && LastLsn() == lsn);
    return lsn;
}

bool TBtrJournal::Sync() {
    assert(Sound());
    const uint64_t through = LastLsn();
    if (!SyncWithProof(FFd, FSynced, FProven, FDir, FGeneration, through)) return false;
    FSynced = through;
    assert(Sound());
    return true;
}

TBtrJournal::TTicket TBtrJournal::StartSync() const {
    return TTicket{::fcntl(FFd, F_DUPFD_CLOEXEC, 0), FSynced, LastLsn(), FCuts, FDir, FGeneration};
}

bool TBtrJournal::SyncTicket(const TTicket& ticket) {
    if (ticket.Fd < 0) return false;
    // The owner writes no proof below this one meanwhile, and a lower proof claims less anyway.
    uint64_t proven = 0;
    return SyncWithProof(ticket.Fd, ticket.Proof, proven, ticket.Dir, ticket.Generation, ticket.Through);
}

void TBtrJournal::Synced(const TTicket& ticket) {
    // The caller drops a ticket of an earlier run: it synced another file.
    assert(ticket.Generation == FGeneration && ticket.Cuts <= FCuts);
    // A record withdrawn meanwhile may have been replaced by another of its number.
    if (ticket.Cuts == FCuts && ticket.Through > FSynced) FSynced = ticket.Through;
    if (ticket.Proof > FProven) FProven = ticket.Proof;
    assert(Sound());
}

bool TBtrJournal::CutBack(const TMark& mark) {
    assert(Sound());
    // A mark is taken at a record's end, never past the journal's.
    assert(mark.Size >= kHeaderSize && mark.Size <= FSize && mark.NextLsn >= 1 && mark.NextLsn <= FNextLsn);
    assert((mark.Size == FSize) == (mark.NextLsn == FNextLsn));
    if (mark.Size > FSize || mark.NextLsn > FNextLsn) return false;  // not a mark of this run
    // The proof goes back first, so that it never names a withdrawn record.
    const uint64_t kept = mark.NextLsn - 1;
    if (FProven > kept) {
        WriteProof(FFd, kept);
        FProven = kept;
    }
    if (::ftruncate(FFd, off_t(mark.Size)) != 0) return false;
    FSize = mark.Size;
    FNextLsn = mark.NextLsn;
    FSynced = std::min(FSynced, kept);
    ++FCuts;
    // Another thread's sync of the journal may have put the records on the disk already.
    SyncData(FFd);
    assert(Sound() && LastLsn() == kept);
    return true;
}

bool TBtrJournal::Reset() {
    std::string generation = RandomId();
    char header[kHeaderSize] = {};
    std::memcpy(header, kJournalMagic, 8);
    std::memcpy(header + 8, generation.data(), 16);
    const std::string fresh = FPath + ".new";
    int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool synced = WriteAll(fd, header, kHeaderSize, 0) && SyncData(fd);
    if (synced) LogSync(TSyncEvent::JournalSync, FDir, generation, 0);
    if (!synced || ::rename(fresh.c_str(), FPath.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(fresh.c_str());
        errno = error;
        return false;
    }
    LogSync(TSyncEvent::JournalRenamed, FDir, generation);
    SyncDirectory(FDir);
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
    FGeneration = generation;
    FSize = kHeaderSize;
    FNextLsn = 1;
    FSynced = FProven = 0;
    ++FCuts;
    assert(Sound() && LastLsn() == 0);
    return true;
}

bool TBtrJournal::StartNextRun(std::unique_ptr<TBtrJournal>& older) {
    assert(Sound());
    // The run goes on under the older name as well, so that the journal's name is never missing.
    const std::string olderPath = FDir + "/" + kOlderName;
    ::unlink(olderPath.c_str());
    if (::link(FPath.c_str(), olderPath.c_str()) != 0) return false;
    std::unique_ptr<TBtrJournal> was(new TBtrJournal(*this));
    was->FPath = olderPath;
    FFd = -1;
    if (!Reset()) {
        FFd = was->FFd;
        was->FFd = -1;
        ::unlink(olderPath.c_str());
        return false;
    }
    older = std::move(was);
    return true;
}

bool TBtrJournal::Drop() {
    const bool gone = ::unlink(FPath.c_str()) == 0 || errno == ENOENT;
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    return gone && SyncDirectory(FDir);
}

void TBtrJournal::Remove() {
    ::unlink(FPath.c_str());
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

std::string TBtrJournal::SetAside() {
    struct stat st {};
    std::string aside = FDir + "/" + kDamagedName;
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) aside = FDir + "/" + kDamagedName + "." + std::to_string(n);
    if (::rename(FPath.c_str(), aside.c_str()) != 0) return std::string();
    SyncDirectory(FDir);
    return aside;
}

}  // namespace Btr
