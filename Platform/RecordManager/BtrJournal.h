#pragma once
// The redo journal of one folder of table files. A commit that must survive a crash, or that
// touches several files, is written here before its changes reach the files; opening the folder
// again replays what the files lack. The journal belongs to the process that holds the folder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

class TBtrJournal {
public:
    static constexpr const char* kFileName = "RecMgr.jnl";

    ~TBtrJournal();
    // Opens the folder's journal (made when missing); the caller holds the folder.
    static bool Open(const std::string& dir, std::unique_ptr<TBtrJournal>& out);

    // 16 random bytes that name this run of the journal; a new run starts at each Reset.
    const std::string& Generation() const { return FGeneration; }

    struct TRecord {
        uint64_t Lsn = 0;
        std::string Payload;
    };
    // The records in order, up to the first torn or damaged one.
    std::vector<TRecord> Records() const;
    // Appends a record and returns its number (0 on failure); with sync it is on stable storage.
    uint64_t Append(std::string_view payload, bool sync);
    // Puts the records appended so far on stable storage.
    bool Sync();
    // Empties the journal and starts a new run.
    bool Reset();
    // Deletes the journal file; the folder's files stand alone.
    void Remove();
    uint64_t Size() const { return FSize; }

private:
    TBtrJournal() = default;
    std::string FPath;
    int FFd = -1;
    std::string FGeneration;
    uint64_t FSize = 0;
    uint64_t FNextLsn = 1;
};

uint32_t Crc32(const void* data, size_t length, uint32_t crc = 0);

}  // namespace Btr
