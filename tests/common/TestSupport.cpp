#include "TestSupport.h"

#include "RtlFiles.h"

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <stdexcept>

namespace TestSupport {

namespace {
std::string gRoot;
}

void InitTestRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmara-test-XXXXXX";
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

TScopedTimeZone::TScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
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
