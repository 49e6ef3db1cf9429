#pragma once
// Mail in a real store file, imported with mailstore into "<dir>/Bench.pst" (store "Generated
// Store"), the default store of the profile "Bench", which becomes the default profile. The
// profile file follows PEL_MAPI_PROFILES.

#include <string>

// Builds the store of `count` generated messages, written as a Maildir per folder, with the
// mailstore program at that path; answers the seconds of the import alone.
double BuildStoreFile(const std::string& mailstore, const std::string& dir, int count);
// The same store made from a Maildir, or a folder of Maildirs, each going to a folder of its
// name; answers the seconds of the import alone and the mail files it found.
double ImportMaildir(const std::string& mailstore, const std::string& dir, const std::string& maildir, int& messages);
