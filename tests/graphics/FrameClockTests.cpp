/*
 * Checks the frame clock in XGfx: getCurrentTime(true) takes and stores a new reading,
 * getCurrentTime(false) returns the stored one, and delta() is the interval between the last two
 * readings times a factor. The tests work out the expected interval from the readings they were
 * given, so they don't depend on how long a sleep really took.
 */
#include "graphics/XGfx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The clock's state lives for the whole process. Each test below takes the
// readings it reasons about itself and puts the factor back afterwards.
class FrameClock : public testing::Test {
protected:
    // A factor of 0 or 2 left behind would break the later tests that compare delta() with the
    // bare interval.
    void TearDown() override { XGfx::setDeltaFactor(1.0f); }

    // Two readings 20 ms apart; returns them.
    static std::pair<double, double> twoReadings() {
        const double first = XGfx::getCurrentTime(true);
        std::this_thread::sleep_for(20ms);
        const double second = XGfx::getCurrentTime(true);
        return {first, second};
    }
};

// Checks what only a process that has never read the clock can show; the
// death-test machinery runs it in a freshly started copy of this binary.
int checkTheFirstReadings() {
    // The count becomes the exit status of the child process, so 0 means that every check held.
    // Counting instead of stopping lets one run report all the failures.
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    // These two checks have to come before the first getCurrentTime(true), which ends the
    // untouched state for the rest of the process.
    check(XGfx::delta() == 0.0f, "delta() before any reading is 0");
    check(XGfx::getCurrentTime(false) == 0.0, "the stored reading starts at zero");
    const double first = XGfx::getCurrentTime(true);
    check(first > 0.0, "the first reading reads the time of day");
    check(XGfx::delta() == 0.0f, "delta() after only the first reading is 0");
    std::this_thread::sleep_for(20ms);
    const double second = XGfx::getCurrentTime(true);
    // The subtraction is done in double and only the result is narrowed. Seconds since 1970 are
    // above a billion, where neighbouring floats are 128 apart, so narrowing the readings first
    // would lose a 20 ms interval.
    check(XGfx::delta() == static_cast<float>(second - first),
          "delta() after the second reading is the interval between the two");
    check(XGfx::delta() >= 0.015f, "the interval spans the 20 ms sleep");
    return failures;
}

TEST_F(FrameClock, DeltaIsZeroUntilTheSecondReadingOfTheRun) {
    // The threadsafe style starts the binary again for the child. A plain fork would inherit the
    // readings that earlier tests took in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(checkTheFirstReadings()), testing::ExitedWithCode(0), "");
}

TEST_F(FrameClock, DeltaIsTheIntervalBetweenTheLastTwoReadings) {
    const auto [first, second] = twoReadings();
    EXPECT_EQ(XGfx::delta(), static_cast<float>(second - first));
    EXPECT_GE(XGfx::delta(), 0.015f);
    EXPECT_LT(XGfx::delta(), 5.0f);
}

TEST_F(FrameClock, ReadingsAreTheTimeOfDayInSeconds) {
    const double reading = XGfx::getCurrentTime(true);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(reading, now, 1.0);
}

TEST_F(FrameClock, ReadingWithFalseReturnsTheLastReadingAndLeavesDeltaAlone) {
    const auto [first, second] = twoReadings();
    const float interval = XGfx::delta();
    // Time has to pass here, or a call that wrongly took a new reading could return almost the
    // same value.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(XGfx::getCurrentTime(false), second);
    EXPECT_EQ(XGfx::delta(), interval);
    // Shows that the two readings differ, so matching the second one above really means the
    // latest.
    EXPECT_NE(first, second);
}

TEST_F(FrameClock, DeltaReadsNoClockItself) {
    twoReadings();
    const float interval = XGfx::delta();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(XGfx::delta(), interval);
}

TEST_F(FrameClock, TheFactorMultipliesTheInterval) {
    const auto [first, second] = twoReadings();
    XGfx::setDeltaFactor(2.0f);
    // Exact comparison is fine because doubling a float only changes its exponent.
    EXPECT_EQ(XGfx::delta(), 2.0f * static_cast<float>(second - first));
    XGfx::setDeltaFactor(0.0f);
    EXPECT_EQ(XGfx::delta(), 0.0f);
}

TEST_F(FrameClock, ResetMakesDeltaZeroUntilTheNextReadingWhichSpansTheReset) {
    const auto [first, second] = twoReadings();
    ASSERT_GT(XGfx::delta(), 0.0f);
    XGfx::resetCurrentTime();
    EXPECT_EQ(XGfx::delta(), 0.0f);
    EXPECT_EQ(XGfx::getCurrentTime(false), second) << "the current reading is kept";
    // Asking for the stored reading must not count as the next reading and bring the interval
    // back.
    EXPECT_EQ(XGfx::delta(), 0.0f);
    std::this_thread::sleep_for(10ms);
    const double third = XGfx::getCurrentTime(true);
    // The reset keeps the second reading as the start of the next interval, so the time that
    // passed around the reset is included.
    EXPECT_EQ(XGfx::delta(), static_cast<float>(third - second));
    EXPECT_NE(first, third);
}

} // namespace
