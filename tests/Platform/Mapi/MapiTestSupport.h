#pragma once
// Helpers of the MAPI stand-in's tests: a fresh store file, folders by path, entry ids as strings.

#include <string>
#include <vector>

#include "MapiFolder.h"
#include "MapiMsgStore.h"
#include "MapiTags.h"

namespace MapiTest {

// A new store file in a private folder, opened.
Mapi::LPMDB NewStore(const std::string& hint, std::string* path = nullptr);
// The folder of an entry id (must succeed).
Mapi::LPMAPIFOLDER OpenFolder(Mapi::LPMDB store, const std::string& entryId);
// A folder below the IPM subtree by its name ("Inbox"), null when there is none.
Mapi::LPMAPIFOLDER OpenTopFolder(Mapi::LPMDB store, const std::string& name);
std::string EntryIdOf(Mapi::LPMAPIPROP object);
std::string DisplayNameOf(Mapi::LPMAPIPROP object);
// Display names of the subfolders, in table order.
std::vector<std::string> SubfolderNames(Mapi::LPMAPIFOLDER folder);
Mapi::SBinary Bin(const std::string& bytes);
// The message of an entry id, opened for writing (must succeed).
Mapi::IMessage* OpenMessage(Mapi::LPMDB store, const std::string& entryId);
// Entry ids of the messages of a folder, in table order.
std::vector<std::string> MessageIds(Mapi::LPMAPIFOLDER folder);

}  // namespace MapiTest
