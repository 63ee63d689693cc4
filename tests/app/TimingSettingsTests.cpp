/*
 * Checks how a run's timing is chosen and carried to the next run. A command line is parsed into a
 * CommandLine, chosen() lays its options over the remembered values, and remember() stores the
 * result for remembered() to read back. The grid and the click have storing calls of their own,
 * and a later remember() must leave them in place. Values written straight under their settings
 * keys stand for damaged ones, which have to read as something usable. The tests share Qt's
 * process-wide settings path, so the fixture points it to a new folder and empties the settings
 * before each test.
 */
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
        // A default-made QSettings finds its file through the application's name, so the name and
        // the path must both be set before the clear() below.
        QCoreApplication::setApplicationName("BrindovaTimingTest");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
    }
    QTemporaryDir folder;
};

// One command line and what it should give. In a row that is not accepted, the latency and the
// compensation are never compared.
struct LineCase {
    const char* name;
    QStringList arguments;
    bool accepted;
    LatencyMode latency;
    bool compensation;
};

// The first argument is the program's own name, as in argv. An option's value may follow "=" or
// stand as the next word, and a plain file name is no error.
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
    {"with a project file",
     {"brindova", "--latency=low", "song.brindova"},
     true,
     LatencyMode::Low,
     true},
};

// The fixture has no parameter of its own; the interface adds one, so these cases start from the
// same emptied settings.
class TimingLine : public RememberedTiming, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TimingLine, ChoosesTheTimingOrSaysWhyNot) {
    const LineCase& c = GetParam();
    const CommandLine line = CommandLine::parse(c.arguments);
    // The error text is the verdict: empty for an accepted line, filled for a refused one.
    ASSERT_EQ(line.error.isEmpty(), c.accepted) << line.error.toStdString();
    if (c.accepted) {
        // Nothing is remembered at this point, so an option missing from the line shows its
        // default: Safe, with compensation on.
        const TimingSettings timing = TimingSettings::chosen(line);
        EXPECT_EQ(timing.latency, c.latency);
        EXPECT_EQ(timing.compensation, c.compensation);
    }
}

INSTANTIATE_TEST_SUITE_P(TimingSettings, TimingLine, ::testing::ValuesIn(kLineCases),
                         testsupport::CaseName());

// What one run chose is what the next run starts with, until a command line
// changes it again; an option not given keeps its remembered value.
TEST_F(RememberedTiming, TheNextRunStartsWithWhatTheLastOneChose) {
    TimingSettings::chosen(CommandLine::parse({"brindova", "--latency=low", "--compensation=off"}))
        .remember();
    const TimingSettings next = TimingSettings::chosen(CommandLine::parse({"brindova"}));
    EXPECT_EQ(next.latency, LatencyMode::Low);
    EXPECT_FALSE(next.compensation);
    // Only the compensation is named here, so Low can come only from what the first run stored.
    const TimingSettings changed =
        TimingSettings::chosen(CommandLine::parse({"brindova", "--compensation=on"}));
    EXPECT_EQ(changed.latency, LatencyMode::Low);
    EXPECT_TRUE(changed.compensation);
}

TEST_F(RememberedTiming, ADamagedRememberedValueGivesTheDefault) {
    // Written under the raw key, since remember() can store only a real LatencyMode.
    QSettings().setValue("timing/latency", "warp");
    EXPECT_EQ(TimingSettings::remembered().latency, LatencyMode::Safe);
}

} // namespace

namespace {

class RememberedGrid : public RememberedTiming,
                       public ::testing::WithParamInterface<tempo::Grid> {};

TEST_P(RememberedGrid, TheQuantizeGridComesBackOnTheNextStart) {
    EXPECT_EQ(TimingSettings::remembered().grid, tempo::Grid::Off) << "off until chosen";
    TimingSettings::rememberGrid(GetParam());
    EXPECT_EQ(TimingSettings::remembered().grid, GetParam());
    // The struct is read back after the grid was stored, then saved whole with another latency;
    // that save must not reset the grid.
    TimingSettings timing = TimingSettings::remembered();
    timing.latency = LatencyMode::Low;
    timing.remember();
    EXPECT_EQ(TimingSettings::remembered().grid, GetParam()) << "the other settings keep it";
}

INSTANTIATE_TEST_SUITE_P(Grids, RememberedGrid, ::testing::ValuesIn(tempo::kGrids));

TEST_F(RememberedTiming, AnUnknownGridReadsAsOff) {
    // No grid has this name, so the reader has to fall back instead of failing.
    QSettings().setValue("timing/quantize", "1/7");
    EXPECT_EQ(TimingSettings::remembered().grid, tempo::Grid::Off);
}

} // namespace

namespace {

TEST_F(RememberedTiming, TheClickTheCountInAndTheClickLevelComeBackOnTheNextStart) {
    const TimingSettings first = TimingSettings::remembered();
    EXPECT_FALSE(first.click) << "off until chosen";
    EXPECT_FALSE(first.countIn);
    EXPECT_EQ(first.clickLevelDb, ClickSettings::kDefaultDb);
    // -21 is a whole number that a float holds exactly, so it can be compared without a tolerance
    // after its trip through the settings.
    TimingSettings::rememberClick(true, true, -21.0f);
    TimingSettings timing = TimingSettings::remembered();
    EXPECT_TRUE(timing.click);
    EXPECT_TRUE(timing.countIn);
    EXPECT_EQ(timing.clickLevelDb, -21.0f);
    timing.latency = LatencyMode::Low;
    timing.remember();
    EXPECT_TRUE(TimingSettings::remembered().click) << "the other settings keep it";
}

// Two different rescues: a number beyond the range is pulled to its nearest end, so 40 reads as
// the loudest level, while text that is no number gives the default. A plain QVariant conversion
// would turn "loud" into 0.
TEST_F(RememberedTiming, AClickLevelOutOfRangeOrNoNumberReadsWithinTheRange) {
    QSettings().setValue("timing/clickLevel", 40.0);
    EXPECT_EQ(TimingSettings::remembered().clickLevelDb, ClickSettings::kLoudestDb);
    QSettings().setValue("timing/clickLevel", "loud");
    EXPECT_EQ(TimingSettings::remembered().clickLevelDb, ClickSettings::kDefaultDb);
}

} // namespace
