#pragma once
// Where a profile's catalog lives by default, and setting a damaged catalog aside before it is
// made anew.

#include <string>

// The directory name made from a catalog (profile) name: each of / \ : * ? " < > | and every
// control character becomes an underscore, leading dots become underscores, the name is cut to
// MaxCatalogDirectoryName bytes at a character boundary and an empty name becomes "_". The result
// is always one safe path component.
inline constexpr size_t MaxCatalogDirectoryName = 120;
std::string CatalogDirectoryName(const std::string& catalogName);

// The application-data folder (created when missing), "Tavrin Organizer/" and the directory
// name of the catalog name, with a trailing '/'.
std::string DefaultCatalogDirectory(const std::string& catalogName);

// The directory itself when it holds no catalog (no Catalog.CFG), else the first of "<directory> 2/",
// "<directory> 3/" ... that holds none, with a trailing '/'.
std::string FreeCatalogDirectory(const std::string& directory);

// Renames the catalog directory aside (directory name + ".damaged", then ".damaged-2" ...) so that
// nothing of it is lost, and answers the new path; EQoError when it cannot be renamed.
std::string SetCatalogAside(const std::string& directory);
