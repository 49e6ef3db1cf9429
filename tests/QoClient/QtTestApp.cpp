/*
 * Gives the test program a single QApplication that lives from before the first test until after
 * the last, through a global gtest environment registered during static initialisation.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The final 0 leaves a platform already chosen in the environment in force.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to these, so they are static and outlive SetUp.
        static int argc = 1;
        static char name[] = "clienttest";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QApplication> FApp;
};

[[maybe_unused]] testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
