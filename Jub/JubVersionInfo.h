#pragma once
// The version resource of a file. Programs of this system carry it in an ELF section of their own
// (".pelver"), written by the build; any other file has none.

#include <cstdint>
#include <map>
#include <string>

class TVersionInfo {
public:
    explicit TVersionInfo(const std::string& fileName);

    bool Valid() const { return FValid; }
    const std::string& FileName() const { return FFileName; }
    // Language identifier then code page, eight hexadecimal digits ("040904E4").
    std::string GetTranslation() const;
    // The string "\StringFileInfo\<translation>\<name>" of the resource.
    std::string GetValue(const std::string& name) const;
    // "FileVersion", or the four numbers of the fixed file version.
    std::string GetFileVersion() const;

    // The block as the build writes it: magic, fixed version, translation, then pairs of
    // zero-ended texts (sub-block path, value) closed by an empty path.
    static std::string MakeBlock(const uint16_t version[4], uint16_t language, uint16_t codePage,
                                 const std::map<std::string, std::string>& strings);
    static constexpr const char* SectionName = ".pelver";

private:
    bool ParseBlock(const std::string& block);

    std::string FFileName;
    bool FValid = false;
    uint16_t FVersion[4] = {0, 0, 0, 0};
    uint16_t FLanguage = 0;
    uint16_t FCodePage = 0;
    std::map<std::string, std::string> FStrings;
};
