#include "CltSingleInstance.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>

namespace {

// The names in a folder.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

}  // namespace

TEST(CltSingleInstanceTest, SecondInstanceIsRefusedAndBringsTheFirstForward) {
    TCltSingleInstance first("PelmaraTest");
    ASSERT_TRUE(first.Acquire());
    int restores = 0;
    QEventLoop loop;
    QObject::connect(&first, &TCltSingleInstance::RestoreRequested, [&] {
        ++restores;
        loop.quit();
    });

    {
        TCltSingleInstance second("PelmaraTest");
        EXPECT_FALSE(second.Acquire());
        EXPECT_TRUE(second.SignalFirstInstance());
    }
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a guard only; the signal ends the wait
    loop.exec();
    EXPECT_EQ(restores, 1);

    // Once the first has gone, the next start takes over, and a stale socket does not stand in its way.
    TCltSingleInstance other("PelmaraTestOther");
    EXPECT_FALSE(other.SignalFirstInstance(200));
}

TEST(CltSingleInstanceTest, LockIsFreedWithTheInstance) {
    {
        TCltSingleInstance first("PelmaraTestFree");
        ASSERT_TRUE(first.Acquire());
    }
    TCltSingleInstance next("PelmaraTestFree");
    EXPECT_TRUE(next.Acquire());
}

// Another login with other settings folders runs a copy of its own: the two neither signal nor
// remove each other's socket, which lies in the runtime folder of the user.
TEST(CltSingleInstanceTest, CopiesWithOtherSettingsFoldersKeepToTheirOwnSocket) {
    std::string runtime = TestSupport::MakeTempDir("runtime");
    std::string stateA = TestSupport::MakeTempDir("stateA"), stateB = TestSupport::MakeTempDir("stateB");
    const char* oldState = std::getenv("XDG_STATE_HOME");
    std::string savedState = oldState ? oldState : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_STATE_HOME", stateA.c_str(), 1);
    TCltSingleInstance first("PelmaraTestLogins");
    ASSERT_TRUE(first.Acquire());
    EXPECT_EQ(Names(runtime + "Tavrin Organizer").size(), 1u) << "the socket lies in the runtime folder";
    setenv("XDG_STATE_HOME", stateB.c_str(), 1);
    {
        TCltSingleInstance other("PelmaraTestLogins");
        EXPECT_TRUE(other.Acquire()) << "a lock of its own";
        EXPECT_EQ(Names(runtime + "Tavrin Organizer").size(), 2u);
    }
    // The other copy has ended; the first one's socket is still there for a later start of its own.
    setenv("XDG_STATE_HOME", stateA.c_str(), 1);
    int restores = 0;
    QEventLoop loop;
    QObject::connect(&first, &TCltSingleInstance::RestoreRequested, [&] {
        ++restores;
        loop.quit();
    });
    TCltSingleInstance later("PelmaraTestLogins");
    EXPECT_FALSE(later.Acquire());
    EXPECT_TRUE(later.SignalFirstInstance());
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a guard only; the signal ends the wait
    loop.exec();
    EXPECT_EQ(restores, 1);
    unsetenv("XDG_RUNTIME_DIR");
    if (oldState) setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}
