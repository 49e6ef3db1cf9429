#pragma once
// The generated mail in a real store file: written as a Maildir per folder and imported with
// mailstore into "<dir>/Bench.pst" (store "Generated Store"), the default store of the profile
// "Bench", which becomes the default profile. The profile file follows PEL_MAPI_PROFILES.

#include <string>

// Builds the store of `count` messages with the mailstore program at that path; answers the
// seconds of the import alone.
double BuildStoreFile(const std::string& mailstore, const std::string& dir, int count);
// Delivers the generated messages numbered from `first` on, `count` of them, into the Inbox of the
// store that BuildStoreFile made, as new mail.
void DeliverToStoreFile(const std::string& mailstore, const std::string& dir, int first, int count);
