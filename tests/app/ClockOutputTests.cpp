// Where the MIDI clock goes: the port the command line names, remembered
// for the runs after it until another command line changes it.

#include "app/ClockOutput.h"
#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct StartedWith {
    QStringList arguments;
    const char* port; // what this run sends its clock to
};

TEST(RememberedClockPort, EachRunSendsWhereTheLastCommandLineSaid) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QCoreApplication::setApplicationName("BrindovaClockTest");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings().clear();
    const StartedWith runs[] = {
        {{"brindova"}, ""},
        {{"brindova", "--midi-clock-out", "drums"}, "drums"},
        {{"brindova"}, "drums"},
        {{"brindova", "--midi-clock-out=Hydrogen:in"}, "Hydrogen:in"},
        {{"brindova", "song.brindova"}, "Hydrogen:in"},
        {{"brindova", "--midi-clock-out="}, ""},
        {{"brindova"}, ""},
    };
    for (const StartedWith& run : runs) {
        const CommandLine line = CommandLine::parse(run.arguments);
        ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
        EXPECT_EQ(ClockOutput::chosenPort(line).toStdString(), run.port)
            << run.arguments.join(' ').toStdString();
    }
}

TEST(ClockPortOption, WithoutAPortIsRefused) {
    EXPECT_FALSE(CommandLine::parse({"brindova", "--midi-clock-out"}).error.isEmpty());
}

} // namespace
