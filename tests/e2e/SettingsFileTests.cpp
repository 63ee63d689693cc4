// Where the real program keeps what it remembers: under its own name in the
// user's configuration folder, with what an earlier build kept under Qt's
// default names carried over once. The program runs on the display without
// a sound server: it remembers the command line's choices before it tries
// to play, then ends by itself.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct Place {
    const char* name;
    bool xdgConfigHome; // set XDG_CONFIG_HOME, or leave the folder to HOME
};

class SettingsFile : public testing::TestWithParam<Place> {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QString configFolder() const {
        return GetParam().xdgConfigHome ? home.filePath("config") : home.filePath(".config");
    }
    QString newFile() const { return configFolder() + "/brindova/brindova.conf"; }
    QString oldFile() const { return configFolder() + "/Unknown Organization/Brindova.conf"; }

    void start(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        if (GetParam().xdgConfigHome) {
            environment.insert("XDG_CONFIG_HOME", configFolder());
        } else {
            environment.remove("XDG_CONFIG_HOME");
        }
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(BRINDOVA_PROGRAM, arguments);
        ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end by itself";
        said = program.readAllStandardError() + program.readAllStandardOutput();
    }

    // Read afresh: a copy under a name never read before, so that no settings
    // object of this process answers from what it read of the file earlier.
    QString valueIn(const QString& file, const QString& key) {
        QFile text(file);
        EXPECT_TRUE(text.open(QIODevice::ReadOnly)) << qPrintable(file);
        lastRead = text.readAll();
        const QString copy = home.filePath(QStringLiteral("read-%1.conf").arg(++reads));
        QFile out(copy);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(lastRead) == lastRead.size());
        out.close();
        return QSettings(copy, QSettings::IniFormat).value(key).toString();
    }
    // What was read last and what the program said, for a failure's message.
    std::string seen() const {
        return "the file held:\n" + lastRead.toStdString() + "the program said:\n" +
               said.toStdString();
    }

    QTemporaryDir home;
    QByteArray said;
    QByteArray lastRead;
    int reads = 0;
};

TEST_P(SettingsFile, IsNamedAfterTheProgram) {
    start({"--latency=low", "--compensation=off"});
    EXPECT_EQ(valueIn(newFile(), "timing/latency"), "low");
    EXPECT_EQ(valueIn(newFile(), "timing/compensation"), "false");
    EXPECT_FALSE(QDir(configFolder() + "/Unknown Organization").exists());
}

TEST_P(SettingsFile, CarriesOverWhatAnEarlierBuildRememberedOnce) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(oldFile()).path()));
    {
        QSettings old(oldFile(), QSettings::IniFormat);
        old.setValue("timing/latency", "low");
        old.setValue("timing/compensation", false);
    }
    start({});
    EXPECT_EQ(valueIn(newFile(), "timing/latency"), "low");
    EXPECT_EQ(valueIn(newFile(), "timing/compensation"), "false");

    // From then on the program's own file is the one that counts.
    {
        QSettings old(oldFile(), QSettings::IniFormat);
        old.setValue("timing/latency", "safe");
    }
    start({"--compensation=on"});
    EXPECT_EQ(valueIn(newFile(), "timing/latency"), "low") << seen();
    EXPECT_EQ(valueIn(newFile(), "timing/compensation"), "true") << seen();
}

INSTANTIATE_TEST_SUITE_P(Places, SettingsFile,
                         testing::Values(Place{"under XDG_CONFIG_HOME", true},
                                         Place{"under HOME", false}),
                         testsupport::CaseName());

} // namespace
