/*
 * Gives a test program a private folder tree and locates the fixtures and programs it needs.
 * InitTestRoot has to run first: it fills gRoot, on which TestRoot and MakeTempDir rely, and
 * points the XDG variables below it, for child processes too. DataPath and BinDir read environment
 * variables instead, each with a fallback, and MakeSampleProfile uses both to run a script.
 */
#include "TestSupport.h"

#include "RtlFiles.h"

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace TestSupport {

namespace {
std::string gRoot;
}

void InitTestRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmara-test-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create the test root");
    gRoot = pattern + "/";
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        std::string folder = gRoot + var;
        Rtl::ForceDirectories(folder, 0700);
        ::setenv(var, folder.c_str(), 1);
    }
}

const std::string& TestRoot() { return gRoot; }

std::string MakeTempDir(const std::string& hint) {
    // Shared by all hints: "a" then "b" gives dir-a-1 and dir-b-2.
    static std::atomic<int> counter{0};
    std::string folder = gRoot + "dir-" + hint + "-" + std::to_string(++counter) + "/";
    if (!Rtl::ForceDirectories(folder, 0700)) throw std::runtime_error("cannot create " + folder);
    return folder;
}

std::string DataPath(const std::string& relative) {
    // ctest sets the variable; a test program run by hand finds the fixtures the build named.
    const char* data = std::getenv("PEL_TEST_DATA");
    return std::string(data && *data ? data : PEL_SOURCE_TEST_DATA) + "/" + relative;
}

std::string BinDir() {
    // Test programs are built into the bin folder themselves.
    const char* bin = std::getenv("PEL_BIN_DIR");
    return bin ? Rtl::IncludeTrailingPathDelimiter(bin) : Rtl::ExtractFilePath(Rtl::ProgramFileName());
}

void MakeSampleProfile(const std::string& folder) {
    std::vector<std::string> arguments{"/bin/sh", DataPath("../../scripts/sample-profile"), BinDir() + "..", folder};
    std::vector<char*> argv;
    // These pointers refer into arguments, which must stay unchanged until the spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start scripts/sample-profile");
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("scripts/sample-profile failed");
}

TScopedTimeZone::TScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    // Kept apart from the text because an empty TZ differs from an unset one.
    FHadZone = old != nullptr;
    if (old) FOldZone = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
    if (FHadZone) ::setenv("TZ", FOldZone.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace TestSupport
