#pragma once
// The saved-search text kept in a search folder's third free text: the
// restriction text with its length, the subject-only and fuzzy flags, the restrict view kind,
// the restrict folders and the phrase, without separators. Numbers are written as "%.11d" writes
// them (a negative one takes a leading "-" before its eleven digits).

#include "QoUtils.h"

#include <cstdint>
#include <string>
#include <vector>

struct TCltSearchSpec {
    std::string Restriction;
    // '1' checked, '0' unchecked; a stored string may hold another character, which leaves the box.
    char SubjectOnly = '0';
    char Fuzzy = '0';
    int32_t RestrictViewKind = 0;
    std::vector<TrQoEid> Folders;
    std::string Phrase;
};

std::string BuildSearchSpec(const TCltSearchSpec& spec);
// False for a text that is not a whole saved search (a width or count that runs past its end, a
// field that is not a number or a GUID): such a folder holds no saved search. An empty text is false.
bool ParseSearchSpec(const std::string& text, TCltSearchSpec& spec);
