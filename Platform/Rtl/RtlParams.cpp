/*
 * Keeps one process-wide copy of the command line behind a mutex; the readers return copies, so no
 * caller holds a reference into the list while another thread replaces it.
 */
#include "RtlParams.h"

#include <mutex>

namespace Rtl {

namespace {
std::mutex gLock;
std::vector<std::string> gArguments;
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    SetCommandLine(std::move(arguments));
}

void SetCommandLine(std::vector<std::string> arguments) {
    std::lock_guard<std::mutex> guard(gLock);
    gArguments = std::move(arguments);
}

int ParamCount() {
    std::lock_guard<std::mutex> guard(gLock);
    // An empty list, as before main records one, gives 0 and not -1.
    return gArguments.empty() ? 0 : static_cast<int>(gArguments.size()) - 1;
}

std::string ParamStr(int index) {
    std::lock_guard<std::mutex> guard(gLock);
    if (index < 0 || index >= static_cast<int>(gArguments.size())) return std::string();
    return gArguments[static_cast<size_t>(index)];
}

}  // namespace Rtl
