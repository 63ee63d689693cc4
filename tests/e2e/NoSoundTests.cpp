#include "tests/e2e/ProgramRun.h"

#include <QProcessEnvironment>

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// Without any sound server or sound card the program says why on standard
// error and ends by itself, in order, with a status that tells it failed.
TEST(StartingWithoutSound, SaysWhyAndEndsWithAFailureStatus) {
    e2e::ProgramRun program(QString(), {"--verbose"});
    ASSERT_TRUE(program.process().waitForStarted(10000));
    ASSERT_TRUE(program.process().waitForFinished(15000)) << "the program did not end by itself";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.process().exitCode(), 0);
    const std::string err = program.process().readAllStandardError().toStdString();
    EXPECT_NE(err.find("RtApi"), std::string::npos) << err;
}

struct MissingPart {
    const char* situation;
    QStringList arguments;
    QStringList environment; // NAME=VALUE to set, or NAME alone to unset
    int exitCode;
    const char* firstLine; // what standard error starts with
    bool libraryMessageFollows;
};

class StartingWithoutWhatItNeeds : public testing::TestWithParam<MissingPart> {};

// What was missing, said in the performer's words on the first line of
// standard error, and nothing after it but, for the sound with --verbose,
// the library's own message; none of alsa-lib's or Qt's complaints before it.
TEST_P(StartingWithoutWhatItNeeds, SaysWhatIsMissingFirstAndEnds) {
    const MissingPart& part = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    for (const QString& setting : part.environment) {
        const qsizetype equals = setting.indexOf('=');
        if (equals < 0) {
            environment.remove(setting);
        } else {
            environment.insert(setting.left(equals), setting.mid(equals + 1));
        }
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(BRINDOVA_PROGRAM, part.arguments);
    ASSERT_TRUE(program.waitForFinished(15000)) << "the program did not end by itself";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), part.exitCode);
    QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split('\n');
    // Qt's own note about a missing runtime folder is not a complaint about sound.
    lines.removeIf(
        [](const QString& line) { return line.isEmpty() || line.startsWith("QStandardPaths:"); });
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().toStdString(), part.firstLine) << lines.join('\n').toStdString();
    if (part.libraryMessageFollows) {
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[1].startsWith("RtApi")) << lines.join('\n').toStdString();
    } else {
        EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartingWithoutWhatItNeeds,
    testing::Values(
        MissingPart{"no sound at all",
                    {},
                    {},
                    1,
                    "No sound output: no PulseAudio or PipeWire server, no JACK server, and no "
                    "sound card could be opened.",
                    false},
        MissingPart{"no sound at all, told in full",
                    {"--verbose"},
                    {},
                    1,
                    "No sound output: no PulseAudio or PipeWire server, no JACK server, and no "
                    "sound card could be opened.",
                    true},
        MissingPart{"JACK asked for, none running",
                    {"--audio", "jack"},
                    {},
                    1,
                    "No sound output: no JACK server could be opened.",
                    false},
        MissingPart{"JACK asked for in full, none running",
                    {"--audio", "jack", "--verbose"},
                    {},
                    1,
                    "No sound output: no JACK server could be opened.",
                    true},
        MissingPart{"no display named",
                    {},
                    {"DISPLAY"},
                    1,
                    "Brindova needs a graphical display (none found: DISPLAY is not set)",
                    false},
        MissingPart{"a display that is not there",
                    {},
                    {"DISPLAY=:987"},
                    1,
                    "Brindova needs a graphical display (none found: the X server :987 cannot be "
                    "opened)",
                    false},
        MissingPart{"a sound system it does not know",
                    {"--audio=oss"},
                    {},
                    2,
                    "brindova: --audio takes pulse, jack or alsa, not “oss”.",
                    false}),
    [](const testing::TestParamInfo<MissingPart>& param) {
        return testsupport::caseName(param.param.situation);
    });

} // namespace
