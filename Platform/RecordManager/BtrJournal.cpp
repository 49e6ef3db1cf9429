#include "BtrJournal.h"

#include "BtrKeys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace Btr {

namespace {

constexpr char kMagic[8] = {'P', 'E', 'L', 'R', 'J', 'N', 'L', '1'};
constexpr size_t kHeaderSize = 32;   // magic, generation, reserved
constexpr size_t kRecordHead = 16;   // length, crc, lsn

std::string NewGeneration() {
    std::random_device rd;
    std::string g(16, '\0');
    for (size_t i = 0; i < 16; i += 4) PutU32(g.data() + i, rd());
    return g;
}

bool WriteAll(int fd, const char* p, size_t n, off_t at) {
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

}  // namespace

uint32_t Crc32(const void* data, size_t length, uint32_t crc) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    auto p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

TBtrJournal::~TBtrJournal() {
    if (FFd >= 0) ::close(FFd);
}

bool TBtrJournal::Open(const std::string& dir, std::unique_ptr<TBtrJournal>& out) {
    std::unique_ptr<TBtrJournal> j(new TBtrJournal());
    j->FPath = dir + "/" + kFileName;
    j->FFd = ::open(j->FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (j->FFd < 0) return false;
    struct stat st {};
    if (::fstat(j->FFd, &st) != 0) return false;
    char header[kHeaderSize];
    if (st.st_size >= off_t(kHeaderSize) && ReadAll(j->FFd, header, kHeaderSize, 0) &&
        std::memcmp(header, kMagic, 8) == 0) {
        j->FGeneration.assign(header + 8, 16);
        j->FSize = uint64_t(st.st_size);
        for (const TRecord& r : j->Records()) j->FNextLsn = r.Lsn + 1;
    } else if (!j->Reset()) {
        return false;
    }
    out = std::move(j);
    return true;
}

std::vector<TBtrJournal::TRecord> TBtrJournal::Records() const {
    std::vector<TRecord> records;
    uint64_t at = kHeaderSize;
    uint64_t lastLsn = 0;
    char head[kRecordHead];
    while (at + kRecordHead <= FSize && ReadAll(FFd, head, kRecordHead, off_t(at))) {
        uint32_t length = GetU32(head);
        uint32_t crc = GetU32(head + 4);
        uint64_t lsn = GetU64(head + 8);
        if (at + kRecordHead + length > FSize || lsn <= lastLsn) break;
        TRecord r;
        r.Lsn = lsn;
        r.Payload.resize(length);
        if (!ReadAll(FFd, r.Payload.data(), length, off_t(at + kRecordHead))) break;
        if (Crc32(r.Payload.data(), length, Crc32(head + 8, 8)) != crc) break;
        lastLsn = lsn;
        at += kRecordHead + length;
        records.push_back(std::move(r));
    }
    return records;
}

uint64_t TBtrJournal::Append(std::string_view payload, bool sync) {
    const uint64_t lsn = FNextLsn;
    std::string record(kRecordHead, '\0');
    PutU32(record.data(), uint32_t(payload.size()));
    PutU64(record.data() + 8, lsn);
    PutU32(record.data() + 4, Crc32(payload.data(), payload.size(), Crc32(record.data() + 8, 8)));
    record.append(payload);
    if (!WriteAll(FFd, record.data(), record.size(), off_t(FSize))) return 0;
    if (sync && ::fdatasync(FFd) != 0) return 0;
    FSize += record.size();
    ++FNextLsn;
    return lsn;
}

bool TBtrJournal::Sync() { return ::fdatasync(FFd) == 0; }

bool TBtrJournal::Reset() {
    std::string generation = NewGeneration();
    char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, 8);
    std::memcpy(header + 8, generation.data(), 16);
    if (::ftruncate(FFd, 0) != 0 || !WriteAll(FFd, header, kHeaderSize, 0) || ::fdatasync(FFd) != 0) return false;
    FGeneration = generation;
    FSize = kHeaderSize;
    FNextLsn = 1;
    return true;
}

void TBtrJournal::Remove() {
    ::unlink(FPath.c_str());
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

}  // namespace Btr
