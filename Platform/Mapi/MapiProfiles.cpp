/*
 * Keeps mail profiles as sections of an INI file and mirrors the default profile's name in the
 * registry. Find picks a profile from the List of all sections; AddStore, AddTransport and
 * SetAddressBook change that copy, and Save rewrites the whole section. Stores and transports are
 * numbered keys that reading and writing must count alike. INI and registry work runs inside
 * Guarded, so its exceptions come back as result codes. SetOutlookVersion stands apart: it writes
 * a small ELF file with version data and registers it.
 */
#include "MapiProfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "MapiAddrBook.h"
#include "MapiStoreFile.h"
#include "RtlText.h"
#include "WinFolders.h"
#include "WinIniFile.h"
#include "WinRegistry.h"

namespace Mapi {

namespace {

constexpr const char* kIndexSection = "Profiles";
// The closing space matters: it keeps the index section "Profiles" from passing for a profile in
// List.
constexpr const char* kProfilePrefix = "Profile ";
constexpr const char* kMessagingKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
constexpr const char* kOutlookKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Outlook.exe";

// Names the INI form can hold as section names and values.
bool UsableName(const std::string& name) {
    // The limit is 64 bytes, not characters. Outer blanks are refused, and brackets, the equals
    // sign and control characters would break the section header or the key syntax.
    if (name.empty() || name.size() > 64 || name != Rtl::Trim(name)) return false;
    // The cast lets UTF-8 names through: as a signed char the byte 0xC3 is -61 and would count as
    // a control character.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '[' || c == ']' || c == '=') return false;
    return true;
}

// A line break would end the value early and turn the rest into a line of its own.
bool UsableValue(const std::string& value) {
    for (char c : value)
        if (c == '\n' || c == '\r') return false;
    return true;
}

// Makes each folder above the file, outermost first: "/a/b/c.ini" gives "/a" and then "/a/b". The
// search starts at 1 to skip the leading slash. Results are ignored because mkdir also fails for
// folders that exist; a real failure shows when the file is used.
void MakeFolders(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        ::mkdir(file.substr(0, slash).c_str(), 0700);
}

// Profiles outlive the folder they were made in.
std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    // With a null buffer getcwd allocates the result itself, hence the free. If it fails, the path
    // stays relative.
    char* cwd = ::getcwd(nullptr, 0);
    std::string full = cwd ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return full;
}

// Keeps one open INI file for the process and replaces it when FileName gives another name. The
// replacement ends the old object, so callers fetch the reference anew for each operation and
// don't keep it.
Win::TWinIniFile& ProfileFile() {
    static std::string name;
    static std::unique_ptr<Win::TWinIniFile> file;
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::string wanted = TMapiProfiles::FileName();
    // Tests point the variable elsewhere between cases.
    if (!file || name != wanted) {
        MakeFolders(wanted);
        file = std::make_unique<Win::TWinIniFile>(wanted);
        // Set last, so that an exception while opening leaves the old name and the next call tries
        // again.
        name = wanted;
    }
    return *file;
}

// Only exceptions derived from std::exception are turned into MAPI_E_CALL_FAILED; others pass
// through.
HRESULT Guarded(const std::function<HRESULT()>& body) {
    try {
        return body();
    } catch (const std::exception&) {
        return MAPI_E_CALL_FAILED;
    }
}

// The index counts from 0 but the keys from 1: kind "Store", index 0 and field "Path" give
// "Store1.Path".
std::string Key(const char* kind, size_t index, const char* field) {
    return std::string(kind) + Rtl::IntToStr(static_cast<int64_t>(index + 1)) + "." + field;
}

TMapiProfile ReadProfile(Win::TWinIniFile& ini, const std::string& name) {
    std::string section = kProfilePrefix + name;
    TMapiProfile profile;
    profile.Name = name;
    profile.AddressBookPath = ini.ReadString(section, "AddressBook", "");
    // The list has no stored count and ends at the first number without a path. With Store1 and
    // Store3 but no Store2, only the first store would be read.
    for (size_t i = 0;; ++i) {
        TMapiProfileStore store;
        store.Path = ini.ReadString(section, Key("Store", i, "Path"), "");
        if (store.Path.empty()) break;
        store.DisplayName = ini.ReadString(section, Key("Store", i, "Name"), "");
        store.Provider = ini.ReadString(section, Key("Store", i, "Provider"), "Personal Folders");
        store.Default = ini.ReadBoolean(section, Key("Store", i, "Default"), false);
        // -1 stands for flags that were not given; AddStore tests for it when it picks a default
        // store.
        store.ResourceFlags = ini.ReadInteger(section, Key("Store", i, "ResourceFlags"), -1);
        profile.Stores.push_back(std::move(store));
    }
    for (size_t i = 0;; ++i) {
        TMapiProfileTransport transport;
        transport.DisplayName = ini.ReadString(section, Key("Transport", i, "Name"), "");
        if (transport.DisplayName.empty()) break;
        // An absent status keeps the value that a new TMapiProfileTransport starts with.
        transport.StatusCode = static_cast<ULONG>(
            ini.ReadInteger(section, Key("Transport", i, "Status"), static_cast<int32_t>(transport.StatusCode)));
        profile.Transports.push_back(std::move(transport));
    }
    return profile;
}

}  // namespace

std::string TMapiProfiles::FileName() {
    // An empty variable counts as not set.
    if (const char* set = std::getenv("PEL_MAPI_PROFILES"); set && *set) return set;
    return Win::ConfigHome() + "mapi/Profiles.ini";
}

HRESULT TMapiProfiles::List(std::vector<TMapiProfile>& profiles, std::string& defaultName) {
    profiles.clear();
    defaultName.clear();
    return Guarded([&] {
        Win::TWinIniFile& ini = ProfileFile();
        defaultName = ini.ReadString(kIndexSection, "Default", "");
        // The section name without its prefix is the profile's name; there is no separate list of
        // profiles to keep in step.
        for (const std::string& section : ini.GetSubKeyNames(""))
            if (Rtl::StartsText(kProfilePrefix, section))
                profiles.push_back(ReadProfile(ini, section.substr(std::string(kProfilePrefix).size())));
        std::sort(profiles.begin(), profiles.end(),
                  [](const TMapiProfile& a, const TMapiProfile& b) { return Rtl::CompareText(a.Name, b.Name) < 0; });
        return S_OK;
    });
}

// Hands back the name as it is stored, which can differ from the spelling asked for. The callers
// below therefore go on with profile.Name when they touch the file.
HRESULT TMapiProfiles::Find(const std::string& name, TMapiProfile& profile) {
    std::vector<TMapiProfile> all;
    std::string defaultName;
    if (HRESULT hr = List(all, defaultName); FAILED(hr)) return hr;
    for (TMapiProfile& candidate : all)
        if (Rtl::SameText(candidate.Name, name)) {
            profile = std::move(candidate);
            return S_OK;
        }
    return MAPI_E_NOT_FOUND;
}

HRESULT TMapiProfiles::Create(const std::string& name) {
    if (!UsableName(name)) return MAPI_E_INVALID_PARAMETER;
    TMapiProfile existing;
    // Only MAPI_E_NOT_FOUND lets the call go on: success means the name is taken, and another
    // failure means it's unknown whether it is.
    HRESULT hr = Find(name, existing);
    if (SUCCEEDED(hr)) return MAPI_E_COLLISION;
    if (hr != MAPI_E_NOT_FOUND) return hr;
    return Guarded([&] {
        // Writing one value is what creates the section, and List finds profiles by their
        // sections.
        ProfileFile().WriteString(kProfilePrefix + name, "AddressBook", "");
        return S_OK;
    });
}

HRESULT TMapiProfiles::Delete(const std::string& name) {
    TMapiProfile profile;
    if (HRESULT hr = Find(name, profile); FAILED(hr)) return hr;
    return Guarded([&] {
        Win::TWinIniFile& ini = ProfileFile();
        ini.DeleteKey(kProfilePrefix + profile.Name);
        // A default that names the deleted profile would point nowhere, so it's removed from both
        // places that SetDefault writes.
        if (Rtl::SameText(ini.ReadString(kIndexSection, "Default", ""), profile.Name)) {
            ini.DeleteValue(kIndexSection, "Default");
            Win::Registry(Win::HKEY_CURRENT_USER).DeleteValue(kMessagingKey, "DefaultProfile");
        }
        return S_OK;
    });
}

HRESULT TMapiProfiles::Save(const TMapiProfile& profile) {
    if (!UsableName(profile.Name) || !UsableValue(profile.AddressBookPath)) return MAPI_E_INVALID_PARAMETER;
    // All values are checked before the old section is deleted, so a refused profile leaves the
    // file as it was. Empty paths and transport names are refused because ReadProfile takes them
    // as the end of the list.
    for (const TMapiProfileStore& store : profile.Stores)
        if (store.Path.empty() || !UsableValue(store.Path) || !UsableValue(store.DisplayName) ||
            !UsableValue(store.Provider))
            return MAPI_E_INVALID_PARAMETER;
    for (const TMapiProfileTransport& transport : profile.Transports)
        if (transport.DisplayName.empty() || !UsableValue(transport.DisplayName)) return MAPI_E_INVALID_PARAMETER;
    return Guarded([&] {
        Win::TWinIniFile& ini = ProfileFile();
        std::string section = kProfilePrefix + profile.Name;
        // Clears keys left from a longer list. When three stores shrink to two, a remaining
        // Store3.Path would bring the third back at the next read.
        ini.DeleteKey(section);
        ini.WriteString(section, "AddressBook", profile.AddressBookPath);
        for (size_t i = 0; i < profile.Stores.size(); ++i) {
            const TMapiProfileStore& store = profile.Stores[i];
            ini.WriteString(section, Key("Store", i, "Name"), store.DisplayName);
            ini.WriteString(section, Key("Store", i, "Path"), store.Path);
            ini.WriteString(section, Key("Store", i, "Provider"), store.Provider);
            ini.WriteBoolean(section, Key("Store", i, "Default"), store.Default);
            ini.WriteInteger(section, Key("Store", i, "ResourceFlags"), static_cast<int32_t>(store.ResourceFlags));
        }
        for (size_t i = 0; i < profile.Transports.size(); ++i) {
            ini.WriteString(section, Key("Transport", i, "Name"), profile.Transports[i].DisplayName);
            ini.WriteInteger(section, Key("Transport", i, "Status"),
                             static_cast<int32_t>(profile.Transports[i].StatusCode));
        }
        return S_OK;
    });
}

HRESULT TMapiProfiles::SetDefault(const std::string& name) {
    TMapiProfile profile;
    if (HRESULT hr = Find(name, profile); FAILED(hr)) return hr;
    return Guarded([&] {
        ProfileFile().WriteString(kIndexSection, "Default", profile.Name);
        // The registry copy is written after the INI value, and only for a profile that Find has
        // confirmed.
        Win::Registry(Win::HKEY_CURRENT_USER)
            .WriteValue(kMessagingKey, "DefaultProfile", Win::TRegValue::String(profile.Name));
        return S_OK;
    });
}

// The store file is created only if nothing exists at the path; an existing file is added without
// being opened here.
HRESULT TMapiProfiles::AddStore(const std::string& name, TMapiProfileStore store) {
    TMapiProfile profile;
    if (HRESULT hr = Find(name, profile); FAILED(hr)) return hr;
    if (store.DisplayName.empty()) store.DisplayName = "Personal Folders";
    store.Path = AbsolutePath(store.Path);
    struct stat st;
    if (::stat(store.Path.c_str(), &st) != 0) {
        std::shared_ptr<TMapiStoreFile> file;
        if (HRESULT hr = TMapiStoreFile::Create(store.Path, store.DisplayName, file); FAILED(hr)) return hr;
    }
    bool haveDefault = false;
    for (const TMapiProfileStore& other : profile.Stores) haveDefault = haveDefault || other.Default;
    // The first store with no resource flags becomes the default if the profile has none yet.
    // Stores that carry flags of 0 or more are never made the default here, but keep a Default the
    // caller has set.
    if (!haveDefault && store.ResourceFlags < 0) store.Default = true;
    profile.Stores.push_back(std::move(store));
    return Save(profile);
}

HRESULT TMapiProfiles::AddTransport(const std::string& name, const TMapiProfileTransport& transport) {
    TMapiProfile profile;
    if (HRESULT hr = Find(name, profile); FAILED(hr)) return hr;
    profile.Transports.push_back(transport);
    return Save(profile);
}

HRESULT TMapiProfiles::SetAddressBook(const std::string& name, const std::string& path) {
    TMapiProfile profile;
    if (HRESULT hr = Find(name, profile); FAILED(hr)) return hr;
    struct stat st;
    // An empty path skips the file and leaves the profile without an address book.
    if (!path.empty() && ::stat(path.c_str(), &st) != 0)
        if (HRESULT hr = CreateAddressBookFile(path); FAILED(hr)) return hr;
    profile.AddressBookPath = AbsolutePath(path);
    return Save(profile);
}

HRESULT TMapiProfiles::SetOutlookVersion(const std::string& folder, uint16_t major, uint16_t minor) {
    std::string version = Rtl::IntToStr(major) + "." + Rtl::IntToStr(minor) + ".0.0";
    // The version resource as the system's programs carry it: an ELF section ".pelver".
    std::string block("PELVER1\0", 8);
    auto put16 = [](std::string& out, uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    for (uint16_t v : {major, minor, uint16_t(0), uint16_t(0)}) put16(block, v);
    // These two numbers return as the hex digits 040904E4 in the string paths below, so both
    // places must change together.
    put16(block, 0x0409);
    put16(block, 0x04E4);
    for (const char* name : {"FileVersion", "ProductVersion"}) {
        block += std::string("\\StringFileInfo\\040904E4\\") + name;
        block += '\0';
        block += version;
        block += '\0';
    }
    block += '\0';
    const std::string names("\0.pelver\0.shstrtab\0", 19);
    // The file is laid out as 64 bytes of ELF header, the block, the section names and, from the
    // next multiple of 8, three 64-byte section headers. For version 9.0 the block has 114 bytes,
    // so the names start at 178, end at 197, and the table starts at 200.
    const uint64_t blockOffset = 64, namesOffset = blockOffset + block.size();
    const uint64_t tableOffset = (namesOffset + names.size() + 7) & ~uint64_t(7);
    std::string elf(tableOffset + 3 * 64, '\0');
    // Writes the lowest byte first, as the little-endian mark in the header promises, whatever the
    // machine's own order.
    auto put = [&](uint64_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) elf[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    elf.replace(0, 4,
                "\x7F"
                "ELF");
    elf[4] = 2;  // 64-bit
    elf[5] = 1;  // little-endian
    elf[6] = 1;
    put(0x10, 2, 2);   // executable
    put(0x12, 62, 2);  // x86-64
    put(0x14, 1, 4);
    // Header fields for the section table: its offset, the header's own size, the size of one
    // entry, three entries, and entry 2 as the one holding the names. There are no program headers
    // and no entry point, so the file holds data only.
    put(0x28, tableOffset, 8);
    put(0x34, 64, 2);
    put(0x3A, 64, 2);
    put(0x3C, 3, 2);
    put(0x3E, 2, 2);
    elf.replace(blockOffset, block.size(), block);
    elf.replace(namesOffset, names.size(), names);
    // Index 0 is never filled, because ELF wants the first section header to be all zero.
    auto section = [&](int index, uint64_t name, uint64_t type, uint64_t offset, uint64_t size) {
        uint64_t at = tableOffset + 64 * static_cast<uint64_t>(index);
        put(at, name, 4);
        put(at + 4, type, 4);
        put(at + 0x18, offset, 8);
        put(at + 0x20, size, 8);
        put(at + 0x30, 1, 8);
    };
    // The name arguments are offsets into the names string: ".pelver" starts at 1 after the
    // leading zero, and ".shstrtab" at 1 + 7 + 1 = 9.
    section(1, 1, 1, blockOffset, block.size());  // PROGBITS
    section(2, 9, 3, namesOffset, names.size());  // STRTAB
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += "Outlook.exe";
    {
        // The inner scope closes the file before the registry names it, and a reported write error
        // returns with the registry untouched.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(elf.data(), static_cast<std::streamsize>(elf.size()));
        if (!out) return MAPI_E_DISK_ERROR;
    }
    return Guarded([&] {
        Win::TWinRegistry& machine = Win::Registry(Win::HKEY_LOCAL_MACHINE);
        machine.WriteValue(kOutlookKey, "", Win::TRegValue::String(path));
        // Outlook's setup values: its program id with the version, and mail kept in profiles
        // (corporate/workgroup mail), which is what this MAPI offers.
        const std::string majorText = Rtl::IntToStr(major);
        // For major version 9 this writes "Outlook.Application.9", and the setup key below gets
        // the part "9.0"; the minor version isn't used in either.
        machine.WriteValue("SOFTWARE\\Classes\\Outlook.Application\\CurVer", "",
                           Win::TRegValue::String("Outlook.Application." + majorText));
        machine.WriteValue("Software\\Microsoft\\Office\\" + majorText + ".0\\Outlook\\Setup", "MailSupport",
                           Win::TRegValue::Integer(1));
        return S_OK;
    });
}

}  // namespace Mapi
