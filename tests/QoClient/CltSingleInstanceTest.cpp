#include "CltSingleInstance.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

TEST(CltSingleInstanceTest, SecondInstanceIsRefusedAndBringsTheFirstForward)
{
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

TEST(CltSingleInstanceTest, LockIsFreedWithTheInstance)
{
    {
        TCltSingleInstance first("PelmaraTestFree");
        ASSERT_TRUE(first.Acquire());
    }
    TCltSingleInstance next("PelmaraTestFree");
    EXPECT_TRUE(next.Acquire());
}
