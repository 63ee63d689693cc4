// What `brindova --version` and `brindova --help` print, read from the real
// program: no display and no sound server are needed for either.

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A status of -1 stands for a run without a normal exit: one that crashed, never started or ran
// out of time. In the last two cases both texts are empty as well.
struct Printed {
    int status;
    QString out;
    QString err;
};

Printed runProgram(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    program.setProcessEnvironment(environment);
    program.start(BRINDOVA_PROGRAM, arguments);
    // A false result means a failed start as well as 20 seconds gone by. The second wait lets the
    // killed process end before the QProcess is destroyed.
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return {-1, {}, {}};
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
    // and cannot pass for a 0.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

TEST(ProgramVersion, IsTheProjectsVersionUnderTheProgramsName) {
    for (const char* option : {"--version", "-v"}) {
        const Printed printed = runProgram({option});
        EXPECT_EQ(printed.status, 0) << option;
        // The literals are joined at compile time, so BRINDOVA_VERSION has to be a string literal.
        // The whole output is compared, which makes one extra line a failure.
        EXPECT_EQ(printed.out.toStdString(), "brindova " BRINDOVA_VERSION "\n") << option;
        EXPECT_TRUE(printed.err.isEmpty()) << printed.err.toStdString();
    }
}

TEST(ProgramHelp, NamesTheProgramInItsUsageLine) {
    const Printed printed = runProgram({"--help"});
    EXPECT_EQ(printed.status, 0);
    // Only the first line is compared, so the text below it can change without touching this test.
    EXPECT_EQ(printed.out.section('\n', 0, 0).toStdString(), "Usage: brindova [options] FILE");
}

class ProgramHelpOption : public testing::TestWithParam<const char*> {};

TEST_P(ProgramHelpOption, IsListed) {
    const Printed printed = runProgram({"--help"});
    // The two leading spaces tie the match to an indented entry, so a mention after a single space
    // within a sentence does not count.
    EXPECT_TRUE(printed.out.contains(QString("  ") + GetParam())) << printed.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryOption, ProgramHelpOption,
                         testing::Values("-h, --help", "-v, --version", "--export <OUT>",
                                         "--passes <N>", "--pcm24", "--audio <SYSTEM>",
                                         "--device <NAME>", "--midi <PORT>", "--list-devices",
                                         "--latency <safe|low>", "--compensation <on|off>",
                                         "--click", "--midi-clock-out <PORT>", "--link"),
                         [](const testing::TestParamInfo<const char*>& option) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must differ from each other. Copying stops at the
                             // first space: "--export <OUT>" gives "export", "-h, --help" gives
                             // "h" and "--list-devices" gives "listdevices".
                             std::string name;
                             for (const char* c = option.param; *c != '\0' && *c != ' '; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) {
                                     name += *c;
                                 }
                             }
                             return name.empty() ? std::string("unnamed") : name;
                         });

} // namespace
