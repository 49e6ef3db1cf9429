#pragma once
// What the caller tells the views about one shown message; the caller creates and frees it.

#include <string>

struct TMdoMessageViewContext {
    // Given by the caller; the views keep the record but do not read it.
    char Kind = 0;
    // The message's folder as the caller names it, folder names separated by "\" or by the
    // character of code 1 (folders of several passes by code 2).
    std::string FolderPath;
};
