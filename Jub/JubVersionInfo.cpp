/*
 * Embeds the program's version block in its executable and reads such a block back from an ELF
 * file. The constructor does all the reading: ReadElfSection fetches the section, ParseBlock
 * splits it into numbers and strings, and the getters answer from these without opening the file
 * again. If either step fails, the object is invalid and the getters return empty text. The
 * struct, ParseBlock and MakeBlock share one byte layout and must change together.
 */
#include "JubVersionInfo.h"

#include "RtlText.h"

#include <cstring>
#include <fstream>

#ifndef PEL_VERSION_MAJOR
#define PEL_VERSION_MAJOR 0
#endif
#ifndef PEL_VERSION_MINOR
#define PEL_VERSION_MINOR 0
#endif
// Two steps are needed because # does not expand its argument: used directly, it would yield the
// macro's name instead of its number.
#define PEL_STRINGIZE2(x) #x
#define PEL_STRINGIZE(x) PEL_STRINGIZE2(x)
#define PEL_VERSION_TEXT PEL_STRINGIZE(PEL_VERSION_MAJOR) "." PEL_STRINGIZE(PEL_VERSION_MINOR) ".0.0"
// The digits in the path must match the Translation numbers below, since GetValue builds its key
// from those. Keeping "\0" a literal of its own stops a digit at the start of the value from
// joining the escape.
#define PEL_STRING(name, value) "\\StringFileInfo\\040904E4\\" name "\0" value "\0"

namespace {

constexpr char Magic[8] = {'P', 'E', 'L', 'V', 'E', 'R', '1', '\0'};
constexpr size_t HeaderSize = 8 + 4 * 2 + 2 * 2;
// Limits the section name table as well as the wanted section; a larger one makes the read fail.
constexpr size_t MaxBlockSize = 64 * 1024;

struct TProgramVersionBlock {
    char Magic[8];
    uint16_t Version[4];
    uint16_t Translation[2];
    // Must repeat the initializer's literals. sizeof counts the closing zero, which serves as the
    // empty path at the end.
    char Strings[sizeof(PEL_STRING("CompanyName", "Brumel") PEL_STRING("FileDescription", "Tavrin Organizer")
                            PEL_STRING("FileVersion", PEL_VERSION_TEXT) PEL_STRING("ProductName", "Tavrin Organizer")
                                PEL_STRING("ProductVersion", PEL_VERSION_TEXT))];
};
// The struct is aligned to two bytes, so a string area of odd length would gain a padding byte and
// fail here.
static_assert(sizeof(TProgramVersionBlock) == HeaderSize + sizeof(TProgramVersionBlock::Strings));

// The program's own resource; the final zero of the literal closes the list.
[[gnu::section(".pelver"), gnu::used]] const TProgramVersionBlock ProgramVersionBlock = {
    {'P', 'E', 'L', 'V', 'E', 'R', '1', '\0'},
    {PEL_VERSION_MAJOR, PEL_VERSION_MINOR, 0, 0},
    {0x0409, 0x04E4},
    PEL_STRING("CompanyName", "Brumel") PEL_STRING("FileDescription", "Tavrin Organizer")
        PEL_STRING("FileVersion", PEL_VERSION_TEXT) PEL_STRING("ProductName", "Tavrin Organizer")
            PEL_STRING("ProductVersion", PEL_VERSION_TEXT)};

// Puts the lowest byte first whatever the host's byte order: 09 04 gives 0x0409. The caller must
// make sure that the range lies inside data.
uint64_t Read(const std::string& data, size_t offset, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
    return value;
}

bool ReadAt(std::ifstream& file, uint64_t offset, uint64_t size, uint64_t fileSize, std::string& out) {
    // Subtracting avoids overflow: with offset 90 and a size of 2^64 - 1, a sum would wrap to 89
    // and pass. Checking first also keeps the allocation within the file's size.
    if (offset > fileSize || size > fileSize - offset) return false;
    out.assign(static_cast<size_t>(size), '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(out.data(), static_cast<std::streamsize>(size)));
}

// The contents of the named section of a 64-bit little-endian ELF file; false when there is none.
bool ReadElfSection(const std::string& fileName, const std::string& name, std::string& contents) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file) return false;
    uint64_t fileSize = static_cast<uint64_t>(file.tellg());
    std::string header;
    if (!ReadAt(file, 0, 64, fileSize, header)) return false;
    // The literal is split because E is a hex digit and would extend the \x7F escape.
    if (header.compare(0, 4,
                       "\x7F"
                       "ELF") != 0 ||
        header[4] != 2 || header[5] != 1)
        return false;
    uint64_t sectionTable = Read(header, 0x28, 8);
    uint64_t entrySize = Read(header, 0x3A, 2);
    uint64_t count = Read(header, 0x3C, 2);
    uint64_t namesIndex = Read(header, 0x3E, 2);
    // At least 64 bytes an entry keeps the field offsets below within range and the later division
    // defined. The index test also rejects a count of zero.
    if (entrySize < 64 || namesIndex >= count) return false;
    std::string table;
    if (count > fileSize / entrySize || !ReadAt(file, sectionTable, count * entrySize, fileSize, table)) return false;
    auto entry = [&](uint64_t i) { return table.substr(static_cast<size_t>(i * entrySize), 64); };
    std::string namesEntry = entry(namesIndex);
    std::string names;
    uint64_t namesSize = Read(namesEntry, 0x20, 8);
    if (namesSize > MaxBlockSize || !ReadAt(file, Read(namesEntry, 0x18, 8), namesSize, fileSize, names)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string section = entry(i);
        uint64_t nameOffset = Read(section, 0, 4);
        if (nameOffset >= names.size()) continue;
        // The string's own terminator stops the comparison even if the last name in the table
        // lacks its zero.
        if (std::strcmp(names.c_str() + nameOffset, name.c_str()) != 0) continue;
        uint64_t size = Read(section, 0x20, 8);
        return size <= MaxBlockSize && ReadAt(file, Read(section, 0x18, 8), size, fileSize, contents);
    }
    return false;
}

}  // namespace

TVersionInfo::TVersionInfo(const std::string& fileName) : FFileName(fileName) {
    std::string block;
    FValid = ReadElfSection(fileName, SectionName, block) && ParseBlock(block);
    // ParseBlock may have stored some pairs before it failed.
    if (!FValid) FStrings.clear();
}

bool TVersionInfo::ParseBlock(const std::string& block) {
    if (block.size() < HeaderSize || std::memcmp(block.data(), Magic, sizeof(Magic)) != 0) return false;
    for (int i = 0; i < 4; ++i) FVersion[i] = static_cast<uint16_t>(Read(block, 8 + 2 * static_cast<size_t>(i), 2));
    FLanguage = static_cast<uint16_t>(Read(block, 16, 2));
    FCodePage = static_cast<uint16_t>(Read(block, 18, 2));
    size_t pos = HeaderSize;
    auto next = [&](std::string& text) {
        size_t end = block.find('\0', pos);
        if (end == std::string::npos) return false;
        text = block.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string path, value;
    // Also ends when no zero-ended text is left, so a missing closing path is accepted, but a path
    // without a value is not. A repeated path keeps its last value.
    while (next(path) && !path.empty()) {
        if (!next(value)) return false;
        FStrings[path] = value;
    }
    return true;
}

std::string TVersionInfo::GetTranslation() const {
    if (!FValid) return "";
    return Rtl::IntToHex(FLanguage, 4) + Rtl::IntToHex(FCodePage, 4);
}

std::string TVersionInfo::GetValue(const std::string& name) const {
    if (!FValid) return "";
    // The match is exact, including letter case.
    auto it = FStrings.find("\\StringFileInfo\\" + GetTranslation() + "\\" + name);
    return it == FStrings.end() ? "" : it->second;
}

std::string TVersionInfo::GetFileVersion() const {
    if (!FValid) return "";
    std::string version = GetValue("FileVersion");
    if (!version.empty()) return version;
    return Rtl::IntToStr(FVersion[0]) + "." + Rtl::IntToStr(FVersion[1]) + "." + Rtl::IntToStr(FVersion[2]) + "." +
           Rtl::IntToStr(FVersion[3]);
}

std::string TVersionInfo::MakeBlock(const uint16_t version[4], uint16_t language, uint16_t codePage,
                                    const std::map<std::string, std::string>& strings) {
    std::string block(Magic, sizeof(Magic));
    auto put16 = [&](uint16_t v) {
        block += static_cast<char>(v & 0xFF);
        block += static_cast<char>(v >> 8);
    };
    for (int i = 0; i < 4; ++i) put16(version[i]);
    put16(language);
    put16(codePage);
    for (const auto& [path, value] : strings) {
        // An empty path would end the list early for ParseBlock, and a zero inside a text would
        // shift the pairs after it.
        block += path;
        block += '\0';
        block += value;
        block += '\0';
    }
    block += '\0';
    return block;
}
