/*
 * Checks how version data is read from a program file, first on the running test program and then
 * on small ELF files built in memory. MakeElf lays the bytes out with Put, WriteFile stores them
 * in a temporary directory, and TVersionInfo opens the resulting path. A file without usable data
 * must give an invalid object with empty texts, not an exception.
 */
#include "JubVersionInfo.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Writes the low bytes of the value in little-endian order and first grows the buffer with zeros
// if needed: 0x1234 in 2 bytes becomes 34 12.
void Put(std::string& out, size_t offset, uint64_t value, size_t bytes) {
    if (out.size() < offset + bytes) out.resize(offset + bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A minimal 64-bit ELF file with a section-name table and one section named `name`.
std::string MakeElf(const std::string& name, const std::string& contents) {
    // The length is passed because the literal starts with a zero byte. The table's first name is
    // at offset 1 and the second at 1 + 9 + 1 = 11, the offsets stored in the headers below.
    std::string names = std::string("\0.shstrtab\0", 11) + name + '\0';
    std::string file(64, '\0');
    std::memcpy(file.data(),
                "\x7F"
                "ELF\x02\x01\x01",
                7);
    size_t namesOffset = file.size();
    file += names;
    size_t dataOffset = file.size();
    file += contents;
    size_t table = file.size();
    // Three section headers of 64 bytes each; the first stays zero, as ELF requires for index 0.
    file.resize(table + 3 * 64, '\0');
    // The ELF header gets the table's offset, the entry size, the entry count and the index of the
    // section that holds the names.
    Put(file, 0x28, table, 8);
    Put(file, 0x3A, 64, 2);
    Put(file, 0x3C, 3, 2);
    Put(file, 0x3E, 1, 2);
    Put(file, table + 64 + 0x00, 1, 4);
    Put(file, table + 64 + 0x18, namesOffset, 8);
    Put(file, table + 64 + 0x20, names.size(), 8);
    Put(file, table + 128 + 0x00, 11, 4);
    Put(file, table + 128 + 0x18, dataOffset, 8);
    Put(file, table + 128 + 0x20, contents.size(), 8);
    return file;
}

std::string WriteFile(const std::string& name, const std::string& contents) {
    std::string path = TestSupport::MakeTempDir("version") + name;
    Rtl::WriteFileAtomic(path, contents);
    return path;
}

}  // namespace

TEST(VersionInfoTest, TheProgramCarriesItsOwnVersion) {
    TVersionInfo info(Rtl::ProgramFileName());
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.GetTranslation(), "040904E4");
    EXPECT_EQ(info.GetFileVersion(), "1.0.0.0");
    EXPECT_EQ(info.GetValue("ProductName"), "Tavrin Organizer");
    EXPECT_EQ(info.GetValue("Missing"), "");
}

TEST(VersionInfoTest, FilesWithoutAResourceGiveEmptyTexts) {
    const uint16_t version[4] = {1, 2, 3, 4};
    std::string good = TVersionInfo::MakeBlock(version, 0x0407, 0x04B0, {});
    // In order: no ELF file, a wrong section name, the right name with only 10 bytes of data, a
    // file cut off before the end of its section table, and no file at all.
    for (const std::string& path :
         {WriteFile("text.txt", "just text"), WriteFile("other.so", MakeElf(".data", good)),
          WriteFile("cut.so", MakeElf(".pelver", good.substr(0, 10))),
          WriteFile("short.so", MakeElf(".pelver", good).substr(0, 100)), std::string("/nonexistent/file")}) {
        TVersionInfo info(path);
        EXPECT_FALSE(info.Valid()) << path;
        EXPECT_EQ(info.GetFileVersion(), "") << path;
        EXPECT_EQ(info.GetTranslation(), "") << path;
    }
}

TEST(VersionInfoTest, WithoutAFileVersionStringTheNumbersAreShown) {
    const uint16_t version[4] = {5, 6, 7, 65535};
    // The key repeats language 0407 and code page 04B0 from the arguments, so GetValue can find
    // the text under the block's own translation.
    std::string block =
        TVersionInfo::MakeBlock(version, 0x0407, 0x04B0, {{"\\StringFileInfo\\040704B0\\CompanyName", "Maker"}});
    TVersionInfo info(WriteFile("plain.so", MakeElf(".pelver", block)));
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.GetTranslation(), "040704B0");
    EXPECT_EQ(info.GetValue("CompanyName"), "Maker");
    EXPECT_EQ(info.GetFileVersion(), "5.6.7.65535");
}
