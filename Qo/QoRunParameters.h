#pragma once
// The parsed command line. Every argument is a two-character switch and a value (the rest);
// switches and values compare ignoring case.

#include "RtlText.h"

#include <cstdint>
#include <string>
#include <vector>

class TQoRunParameters {
public:
    // Parses the process's arguments (Rtl::ParamStr 1..ParamCount). An empty access word grants nothing.
    explicit TQoRunParameters(const std::string& accessWord);
    // Parses the given arguments (the program name excluded).
    TQoRunParameters(const std::string& accessWord, std::vector<std::string> arguments);

    bool DeveloperAccess = false;
    bool StartMinimized = false;
    uint8_t RebuildMode = 0;
    Rtl::TStringList TraceOptions;

    bool HasOption(const std::string& name) const;
    // Switch and value of argument index (1-based); empty outside the range.
    std::string GetSwitch(int index) const;
    std::string GetSwitchValue(int index) const;

private:
    void Parse(const std::string& accessWord);

    std::vector<std::string> FArguments;
};
