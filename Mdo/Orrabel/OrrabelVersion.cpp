/*
 * Turns the program path found in the registry into a small class number. DetermineClientVersion
 * reads the path, ReadProductVersion takes the version block out of that file, and ReadSection
 * finds the block by walking the ELF section table. Offsets and sizes come from the file itself,
 * so they are checked against its real length, and section sizes against a cap as well, before
 * bytes are read. A missing path, file or block ends as 0, the same answer as for an unknown
 * version.
 */
#include "OrrabelVersion.h"

#include <cstring>
#include <fstream>

#include "WinRegistry.h"

namespace Orrabel {

namespace {

constexpr const char* kOutlookAppPath = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Outlook.exe";
// A version resource is an ELF section of this name: magic, then the four 16-bit numbers of the
// fixed version.
constexpr const char* kVersionSection = ".pelver";
constexpr char kVersionMagic[8] = {'P', 'E', 'L', 'V', 'E', 'R', '1', '\0'};
constexpr uint64_t kMaxSectionSize = 64 * 1024;

uint64_t LittleEndian(const std::string& data, size_t offset, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
    return value;
}

bool ReadBytes(std::ifstream& file, uint64_t fileSize, uint64_t offset, uint64_t size, std::string& out) {
    // Subtracting instead of adding keeps a huge offset plus size from wrapping round 64 bits and
    // passing the test.
    if (offset > fileSize || size > fileSize - offset) return false;
    out.assign(static_cast<size_t>(size), '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(out.data(), static_cast<std::streamsize>(size)));
}

// The named section of a 64-bit little-endian ELF file.
bool ReadSection(const std::string& fileName, const char* name, std::string& contents) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file) return false;
    auto fileSize = static_cast<uint64_t>(file.tellg());
    std::string header;
    if (!ReadBytes(file, fileSize, 0, 64, header)) return false;
    if (header.compare(0, 4,
                       "\x7F"
                       "ELF") != 0 ||
        header[4] != 2 || header[5] != 1)
        return false;
    uint64_t tableOffset = LittleEndian(header, 0x28, 8);
    uint64_t entrySize = LittleEndian(header, 0x3A, 2);
    uint64_t count = LittleEndian(header, 0x3C, 2);
    uint64_t namesIndex = LittleEndian(header, 0x3E, 2);
    // entry() takes 64 bytes and the fields read from it lie within them, so shorter entries are
    // refused. A count of 0 fails too, because no namesIndex is below it.
    if (entrySize < 64 || namesIndex >= count || count > fileSize / entrySize) return false;
    std::string table;
    if (!ReadBytes(file, fileSize, tableOffset, count * entrySize, table)) return false;
    auto entry = [&](uint64_t i) { return table.substr(static_cast<size_t>(i * entrySize), 64); };
    std::string namesEntry = entry(namesIndex);
    uint64_t namesSize = LittleEndian(namesEntry, 0x20, 8);
    std::string names;
    if (namesSize > kMaxSectionSize || !ReadBytes(file, fileSize, LittleEndian(namesEntry, 0x18, 8), namesSize, names))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string section = entry(i);
        uint64_t nameOffset = LittleEndian(section, 0, 4);
        // The closing zero of std::string stops strcmp even when the last name of the table has no
        // terminator of its own.
        if (nameOffset >= names.size() || std::strcmp(names.c_str() + nameOffset, name) != 0) continue;
        uint64_t size = LittleEndian(section, 0x20, 8);
        // The first section of that name decides: if it is too large or cut off the answer is
        // false, and no later one is tried.
        return size <= kMaxSectionSize && ReadBytes(file, fileSize, LittleEndian(section, 0x18, 8), size, contents);
    }
    return false;
}

}  // namespace

bool ReadProductVersion(const std::string& fileName, uint32_t& versionMs) {
    std::string block;
    if (!ReadSection(fileName, kVersionSection, block)) return false;
    // The block needs 16 bytes: 8 of magic and four 16-bit numbers, of which the first two are
    // used.
    if (block.size() < sizeof(kVersionMagic) + 8 ||
        std::memcmp(block.data(), kVersionMagic, sizeof(kVersionMagic)) != 0)
        return false;
    auto major = static_cast<uint32_t>(LittleEndian(block, 8, 2));
    auto minor = static_cast<uint32_t>(LittleEndian(block, 10, 2));
    // Major 8 and minor 5 give 0x00080005, the form that DetermineClientVersion compares with.
    versionMs = (major << 16) | minor;
    return true;
}

int32_t DetermineClientVersion() {
    std::string path;
    try {
        Win::TRegValue value;
        if (!Win::Registry(Win::HKEY_LOCAL_MACHINE).ReadValue(kOutlookAppPath, "", value) || value.Type != Win::REG_SZ)
            return 0;
        path = value.Text;
    } catch (const std::exception&) {
        return 0;
    }
    uint32_t version = 0;
    if (path.empty() || !ReadProductVersion(path, version)) return 0;
    if (version == 0x00090000) return 3;
    if (version == 0x00080005) return 2;
    if (version == 0x00080000 || version == 0x00080003) return 1;
    return 0;
}

}  // namespace Orrabel
