#pragma once
// Splits the display name of an address into first, middle and last name. A name that the rules
// do not split (a company, a list, a nickname) stays whole in OtherName.

#include <string>
#include <string_view>
#include <vector>

class TJubNameTransform {
public:
    std::string FirstName;
    std::string MiddleName;
    std::string LastName;
    // The trimmed name while it is not split; empty after a split.
    std::string OtherName;

    // Trims Name (codes up to 32 at both ends) and splits it.
    void SetName(std::string_view Name);

    static bool IsCompanyWord(std::string_view Word);
    static bool IsNameConnector(std::string_view Word);
    static bool IsQuotedName(std::string_view Name);
    // "Smith, John Quincy": applies when the first word ends in a comma; fills the parts then.
    bool SplitCommaForm();

private:
    void Split();
    bool SplitCommaForm(const std::vector<std::string>& Words);
};
