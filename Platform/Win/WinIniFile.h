#pragma once
// An INI-form file ("[Section]" lines and "Key=Value" lines) used as settings storage, a section
// standing for a subkey. Sections and keys compare ignoring case; comments, blank lines and lines
// the format does not know are kept as they are. Every change rewrites the file atomically under
// a lock on its folder, starting from the newest text, so other writers' changes survive.

#include "RtlException.h"
#include "WinRegIni.h"
#include "WinSharedFile.h"

#include <memory>
#include <mutex>
#include <string>

namespace Win {

// A name or value that the file form cannot hold (a line break, '=' in a key, ']' in a section).
RTL_DECLARE_EXCEPTION(EWinIniFileError, Rtl::Exception);

class TWinIniFile : public TWinRegIni {
public:
    // Nothing is read yet; the file is created on the first write (its folder must exist).
    explicit TWinIniFile(std::string fileName);
    ~TWinIniFile() override;
    TWinIniFile(const TWinIniFile&) = delete;
    TWinIniFile& operator=(const TWinIniFile&) = delete;

    const std::string& FileName() const { return FFile.FileName(); }

    // Names are taken without their leading and trailing blanks, values too.
    bool KeyExists(const std::string& section) override;
    bool ValueExists(const std::string& section, const std::string& key) override;
    // A value that is not a number reads as the default; booleans are written 1 and 0 and read
    // from any integer (non-zero true) or the words true and false.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) override;
    bool ReadBoolean(const std::string& section, const std::string& key, bool fallback) override;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) override;
    void WriteInteger(const std::string& section, const std::string& key, int32_t value) override;
    void WriteBoolean(const std::string& section, const std::string& key, bool value) override;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    bool DeleteValue(const std::string& section, const std::string& key) override;
    // Deletes the section with all its lines.
    bool DeleteKey(const std::string& section) override;
    // The keys of a section in file order.
    Rtl::TStringList GetValueNames(const std::string& section) override;
    // The sections in file order for the empty subkey; sections have no subkeys.
    Rtl::TStringList GetSubKeyNames(const std::string& subKey) override;

    struct TDocument;

private:
    template <typename Fn>
    auto Reading(Fn&& read);
    template <typename Fn>
    bool Changing(Fn&& change);

    std::mutex FLock;
    TWinSharedFile FFile;
    std::unique_ptr<TDocument> FDocument;
};

}  // namespace Win
