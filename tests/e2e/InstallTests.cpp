// What `cmake --install` puts on a desktop: the program, its desktop entry
// and the project files' MIME type, installed into a folder of its own and
// read as the desktop reads them.

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        return -1;
    }
    return process.exitCode();
}

TEST(InstalledDesktopFiles, OpenProjectFilesWithTheProgram) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_EQ(run("cmake", {"--install", BRINDOVA_BUILD_DIR, "--prefix", prefix.path()}), 0);
    const QString share = prefix.filePath("share");
    EXPECT_TRUE(QFile::exists(prefix.filePath("bin/brindova")));
    ASSERT_EQ(run("update-mime-database", {share + "/mime"}), 0);

    // Before this process's first MIME look-up, which reads the folders once.
    qputenv("XDG_DATA_DIRS", share.toUtf8());
    const QMimeDatabase mime;
    const QMimeType type =
        mime.mimeTypeForFile(QStringLiteral("song.brindova"), QMimeDatabase::MatchExtension);
    EXPECT_EQ(type.name(), "application/x-brindova-project");
    EXPECT_TRUE(type.inherits("application/xml"));

    QFile desktop(share + "/applications/brindova.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = desktop.readAll().split('\n');
    EXPECT_TRUE(lines.contains("Exec=brindova %f"));
    EXPECT_TRUE(lines.contains("MimeType=application/x-brindova-project;"));
}

// Session managers list the programs whose entry says they take part.
TEST(InstalledDesktopFiles, TellSessionManagersTheProgramTakesPartInTheirSessions) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_EQ(run("cmake", {"--install", BRINDOVA_BUILD_DIR, "--prefix", prefix.path()}), 0);
    QFile desktop(prefix.filePath("share/applications/brindova.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    EXPECT_TRUE(desktop.readAll().split('\n').contains("X-NSM-Capable=true"));
}

} // namespace
