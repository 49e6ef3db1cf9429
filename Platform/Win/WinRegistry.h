#pragma once
// The registry: a hierarchy of keys holding typed values (string, 32-bit integer, binary) under
// the roots HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Key paths separate their
// names with '\'; key and value names compare ignoring case and keep the case they were first
// written with; subkeys and values enumerate sorted. Each root is one text file, rewritten
// atomically and serialised across processes; a store can also live in memory only (tests).

#include "RtlException.h"
#include "WinRegIni.h"
#include "WinSharedFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Win {

// A damaged registry file, or a value read as another type than it holds.
RTL_DECLARE_EXCEPTION(EWinRegistryError, Rtl::Exception);

enum TRegDataType : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

struct TRegValue {
    TRegDataType Type = REG_NONE;
    std::string Text;            // REG_SZ
    uint32_t Number = 0;         // REG_DWORD
    std::vector<uint8_t> Bytes;  // REG_BINARY

    static TRegValue String(std::string text);
    static TRegValue Integer(uint32_t number);
    static TRegValue Binary(std::vector<uint8_t> bytes);
    bool operator==(const TRegValue&) const = default;
};

class TWinRegistry : public TWinRegIni {
public:
    // A store in memory only.
    TWinRegistry();
    // A store kept in this file (created, with its folder, on the first write).
    explicit TWinRegistry(std::string fileName);
    ~TWinRegistry() override;
    TWinRegistry(const TWinRegistry&) = delete;
    TWinRegistry& operator=(const TWinRegistry&) = delete;

    // Empty for a store in memory.
    const std::string& FileName() const;

    bool KeyExists(const std::string& key) override;
    bool ValueExists(const std::string& key, const std::string& name) override;
    // Creates the key and its missing parents.
    void CreateKey(const std::string& key);

    // False when the key or the value does not exist.
    bool ReadValue(const std::string& key, const std::string& name, TRegValue& value);
    // Creates the key when needed; a value written again keeps the case of its first name.
    void WriteValue(const std::string& key, const std::string& name, const TRegValue& value);

    // Integers and booleans are REG_DWORD values (booleans 0 or 1), strings REG_SZ values;
    // a value of another type raises EWinRegistryError.
    int32_t ReadInteger(const std::string& key, const std::string& name, int32_t fallback) override;
    bool ReadBoolean(const std::string& key, const std::string& name, bool fallback) override;
    std::string ReadString(const std::string& key, const std::string& name, const std::string& fallback) override;
    void WriteInteger(const std::string& key, const std::string& name, int32_t value) override;
    void WriteBoolean(const std::string& key, const std::string& name, bool value) override;
    void WriteString(const std::string& key, const std::string& name, const std::string& value) override;

    bool DeleteValue(const std::string& key, const std::string& name) override;
    // Deletes the key with its whole subtree; the root itself cannot be deleted.
    bool DeleteKey(const std::string& key) override;

    Rtl::TStringList GetValueNames(const std::string& key) override;
    Rtl::TStringList GetSubKeyNames(const std::string& key) override;

    struct TNode;

private:
    // Runs read under the lock on the newest content.
    template <typename Fn>
    auto Reading(Fn&& read);
    // Runs change under the lock on the newest content and stores the result when it answers true.
    template <typename Fn>
    bool Changing(Fn&& change);

    std::mutex FLock;
    std::unique_ptr<TWinSharedFile> FFile;
    std::unique_ptr<TNode> FRoot;
};

enum TRegRoot { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// "HKEY_CURRENT_USER" and so on.
const char* RegRootName(TRegRoot root);
// $PEL_REGISTRY_DIR when set, else the program's folder under $XDG_CONFIG_HOME; with a trailing '/'.
std::string RegistryFolder();
// The process's store of a root: the file <RegistryFolder()><root name>.reg, opened on first use.
TWinRegistry& Registry(TRegRoot root);
// Replaces the process's store of a root (tests: a store in memory); nullptr returns to the file.
// Nobody may still use the store replaced.
void SetRegistry(TRegRoot root, std::unique_ptr<TWinRegistry> registry);

}  // namespace Win
