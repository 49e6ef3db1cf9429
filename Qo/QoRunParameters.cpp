/*
 * Splits each command-line argument into its first two characters and the rest, and sets the
 * public fields from the pairs. Both constructors end in Parse, which runs once over the stored
 * arguments; HasOption then searches the trace options that Parse collected. Unknown switches are
 * ignored.
 */
#include "QoRunParameters.h"

#include "RtlParams.h"

namespace {

std::vector<std::string> ProcessArguments() {
    std::vector<std::string> arguments;
    for (int i = 1; i <= Rtl::ParamCount(); ++i) arguments.push_back(Rtl::ParamStr(i));
    return arguments;
}

}  // namespace

TQoRunParameters::TQoRunParameters(const std::string& accessWord) : TQoRunParameters(accessWord, ProcessArguments()) {}

TQoRunParameters::TQoRunParameters(const std::string& accessWord, std::vector<std::string> arguments)
    : FArguments(std::move(arguments)) {
    Parse(accessWord);
}

void TQoRunParameters::Parse(const std::string& accessWord) {
    int count = static_cast<int>(FArguments.size());
    // Without this test an argument with no value, such as a bare "-m", would equal an empty
    // access word.
    if (!accessWord.empty()) {
        for (int i = 1; i <= count; ++i)
            if (Rtl::SameText(GetSwitchValue(i), accessWord)) DeveloperAccess = true;
    }
    for (int i = 1; i <= count; ++i) {
        std::string sw = GetSwitch(i);
        if (Rtl::SameText(sw, "-m")) StartMinimized = true;
        else if (Rtl::SameText(sw, "-r")) {
            // The argument "-rebuildCatalog" splits into "-r" and "ebuildCatalog", so the value
            // lacks its first letter.
            if (Rtl::SameText(GetSwitchValue(i), "ebuildCatalog")) RebuildMode = 1;
        } else if (Rtl::SameText(sw, "-t")) {
            TraceOptions.push_back(GetSwitchValue(i));
        }
    }
}

bool TQoRunParameters::HasOption(const std::string& name) const {
    for (const auto& option : TraceOptions)
        if (Rtl::SameText(option, name)) return true;
    return false;
}

std::string TQoRunParameters::GetSwitch(int index) const {
    if (index < 1 || index > static_cast<int>(FArguments.size())) return std::string();
    return Rtl::Utf8Left(FArguments[static_cast<size_t>(index - 1)], 2);
}

std::string TQoRunParameters::GetSwitchValue(int index) const {
    if (index < 1 || index > static_cast<int>(FArguments.size())) return std::string();
    const std::string& argument = FArguments[static_cast<size_t>(index - 1)];
    // Cuts by the switch's size in bytes, since two characters can take more than two bytes in
    // UTF-8.
    return argument.substr(GetSwitch(index).size());
}
