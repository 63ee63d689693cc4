#include "app/TimingSettings.h"
#include "tests/support/CaseName.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Qt's settings kept in a folder of the test's own.
class RememberedTiming : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QCoreApplication::setApplicationName("BrindovaTimingTest");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
    }
    QTemporaryDir folder;
};

struct LineCase {
    const char* name;
    QStringList arguments;
    bool accepted;
    LatencyMode latency;
    bool compensation;
};

const LineCase kLineCases[] = {
    {"nothing given", {"brindova"}, true, LatencyMode::Safe, true},
    {"low", {"brindova", "--latency=low"}, true, LatencyMode::Low, true},
    {"safe as two words", {"brindova", "--latency", "safe"}, true, LatencyMode::Safe, true},
    {"compensation off", {"brindova", "--compensation=off"}, true, LatencyMode::Safe, false},
    {"both", {"brindova", "--compensation", "off", "--latency=low"}, true, LatencyMode::Low, false},
    {"unknown latency", {"brindova", "--latency=fast"}, false, LatencyMode::Safe, true},
    {"unknown compensation", {"brindova", "--compensation=yes"}, false, LatencyMode::Safe, true},
    {"missing value", {"brindova", "--latency"}, false, LatencyMode::Safe, true},
    {"unknown option", {"brindova", "--lateness=low"}, false, LatencyMode::Safe, true},
};

class CommandLine : public RememberedTiming, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommandLine, ChoosesTheTimingOrSaysWhyNot) {
    const LineCase& c = GetParam();
    QString why;
    const std::optional<TimingSettings> timing = TimingSettings::fromCommandLine(c.arguments, &why);
    ASSERT_EQ(timing.has_value(), c.accepted) << why.toStdString();
    if (timing) {
        EXPECT_EQ(timing->latency, c.latency);
        EXPECT_EQ(timing->compensation, c.compensation);
        EXPECT_TRUE(why.isEmpty());
    } else {
        EXPECT_FALSE(why.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(TimingSettings, CommandLine, ::testing::ValuesIn(kLineCases),
                         testsupport::CaseName());

// What one run chose is what the next run starts with, until a command line
// changes it again; an option not given keeps its remembered value.
TEST_F(RememberedTiming, TheNextRunStartsWithWhatTheLastOneChose) {
    QString why;
    TimingSettings::fromCommandLine({"brindova", "--latency=low", "--compensation=off"}, &why)
        ->remember();
    const TimingSettings next = *TimingSettings::fromCommandLine({"brindova"}, &why);
    EXPECT_EQ(next.latency, LatencyMode::Low);
    EXPECT_FALSE(next.compensation);
    const TimingSettings changed =
        *TimingSettings::fromCommandLine({"brindova", "--compensation=on"}, &why);
    EXPECT_EQ(changed.latency, LatencyMode::Low);
    EXPECT_TRUE(changed.compensation);
}

TEST_F(RememberedTiming, ADamagedRememberedValueGivesTheDefault) {
    QSettings().setValue("timing/latency", "warp");
    EXPECT_EQ(TimingSettings::remembered().latency, LatencyMode::Safe);
}

} // namespace
