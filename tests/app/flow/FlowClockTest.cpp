/*
 * Tests FlowClock::system. A pause returns at once and runs its continuation after the given
 * duration, letting other queued events run first. No continuation runs once the context QObject
 * is destroyed, whether the pause was scheduled before or after the destruction.
 */
#include "app/flow/FlowClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace tesmerin {
namespace {

TEST(FlowClockSystem, PauseLetsTheEventLoopRunAndThenContinues)
{
    QObject context;
    const FlowClock clock = FlowClock::system(&context);
    bool otherWorkRan = false;
    bool continued = false;
    bool otherWorkRanBeforeContinuation = false;
    const auto start = clock.now();

    clock.pause(FlowClock::Duration(200), [&] {
        continued = true;
        otherWorkRanBeforeContinuation = otherWorkRan;
    });
    QTimer::singleShot(0, [&] { otherWorkRan = true; });
    // pause must not run the continuation before returning.
    EXPECT_FALSE(continued);

    QElapsedTimer limit;
    limit.start();
    while (!continued && limit.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_TRUE(continued);
    EXPECT_TRUE(otherWorkRanBeforeContinuation);
    // 190 ms leaves 10 ms of slack below the requested 200 ms for timer granularity.
    EXPECT_GE(clock.now() - start, std::chrono::milliseconds(190));
}

TEST(FlowClockSystem, NoContinuationAfterTheContextIsGone)
{
    auto context = std::make_unique<QObject>();
    const FlowClock clock = FlowClock::system(context.get());
    bool continued = false;
    clock.pause(FlowClock::Duration(10), [&] { continued = true; });
    // The context goes before the first 10 ms pause fires, and the second pause is scheduled
    // afterwards.
    context.reset();
    clock.pause(FlowClock::Duration(10), [&] { continued = true; });

    QElapsedTimer limit;
    limit.start();
    // 100 ms is ten times either pause, enough for any continuation that wrongly survived to run.
    while (limit.elapsed() < 100) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(continued);
}

} // namespace
} // namespace tesmerin
