/*
 * Turns a catalog name into a directory path and finds free names beside an existing one. Free
 * names are found by counting up from 2 until nothing is in the way, and the check and the later
 * use are separate steps.
 */
#include "CltCatalogPlace.h"

#include "QoExceptions.h"

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "WinFolders.h"

#include <cstring>

std::string CatalogDirectoryName(const std::string& catalogName) {
    std::string name;
    for (char c : catalogName) {
        auto byte = static_cast<unsigned char>(c);
        // The unsigned cast keeps UTF-8 bytes of 128 and above from counting as control
        // characters.
        bool replaced = byte < 32 || byte == 127 || std::strchr("/\\:*?\"<>|", c) != nullptr;
        name += replaced ? '_' : c;
    }
    // "../Mail" is ".._Mail" by now and ends as "___Mail", so the result can be neither "." nor
    // "..".
    for (char& c : name) {
        if (c != '.') break;
        c = '_';
    }
    name = Rtl::Utf8TruncateBytes(name, MaxCatalogDirectoryName);
    return name.empty() ? "_" : name;
}

std::string DefaultCatalogDirectory(const std::string& catalogName) {
    std::string folder = Rtl::IncludeTrailingPathDelimiter(Win::AppDataFolder()) + Win::ProductFolderName + "/";
    // Creates the parent folder only, not the catalog's own directory.
    Rtl::ForceDirectories(folder);
    return folder + CatalogDirectoryName(catalogName) + "/";
}

std::string FreeCatalogDirectory(const std::string& directory) {
    std::string base = Rtl::ExcludeTrailingPathDelimiter(directory);
    std::string free = base;
    for (int n = 2; Rtl::FileExists(free + "/Catalog.CFG"); ++n) free = base + " " + Rtl::IntToStr(n);
    return free + "/";
}

std::string SetCatalogAside(const std::string& directory) {
    std::string from = Rtl::ExcludeTrailingPathDelimiter(directory);
    std::string to = from + ".damaged";
    // A file of that name blocks the rename as a directory does, so both are checked.
    for (int n = 2; Rtl::FileExists(to) || Rtl::DirectoryExists(to); ++n) to = from + ".damaged-" + Rtl::IntToStr(n);
    if (!Rtl::RenameFile(from, to))
        throw EQoError(Rtl::Format("The damaged catalog at \"%0:s\" could not be set aside.", {from}));
    return to;
}
