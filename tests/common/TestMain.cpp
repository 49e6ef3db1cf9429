#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace TestSupport {
void InitTestRoot();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TestSupport::InitTestRoot();
    int result = RUN_ALL_TESTS();
    // A failed run keeps its files for a look; PEL_TEST_KEEP keeps them always.
    if (result == 0 && !std::getenv("PEL_TEST_KEEP")) {
        std::error_code ignored;
        std::filesystem::remove_all(TestSupport::TestRoot(), ignored);
    }
    return result;
}
