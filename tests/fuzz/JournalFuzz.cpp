// Feeds arbitrary bytes as a folder's redo journal to the journal's reader: it opens it or calls it
// damaged, and a scan gives records in ascending order, never both a torn tail and damage.

#include "BtrJournal.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// A private folder for the journal, in memory where the system has such a folder.
const std::string& Folder() {
    static const std::string folder = [] {
        const char* base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        std::string pattern = std::string(base) + "/journal-fuzz-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    return folder;
}

void WriteJournal(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/" + Btr::TBtrJournal::kFileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    for (size_t at = 0; at < size;) {
        const ssize_t n = ::write(fd, data + at, size - at);
        Check(n > 0);
        at += size_t(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteJournal(data, size);
    std::unique_ptr<Btr::TBtrJournal> journal;
    std::string why;
    const Btr::TBtrJournal::TOpened opened = Btr::TBtrJournal::Open(Folder(), journal, why);
    Check(opened != Btr::TBtrJournal::TOpened::Failed && opened != Btr::TBtrJournal::TOpened::Made);
    Check(journal != nullptr);
    if (opened == Btr::TBtrJournal::TOpened::Damaged) {
        Check(!why.empty());
        return 0;
    }
    const Btr::TBtrJournal::TScan scan = journal->Scan();
    Check(!(scan.Torn && scan.Damaged));
    Check(!scan.Damaged || !scan.Why.empty());
    uint64_t last = 0;
    size_t bytes = 0;
    for (const Btr::TBtrJournal::TRecord& record : scan.Records) {
        Check(record.Lsn > last);
        last = record.Lsn;
        bytes += record.Payload.size();
    }
    Check(bytes <= size);
    return 0;
}
