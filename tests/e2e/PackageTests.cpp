// The Debian package that `cpack -G DEB` builds from this build folder: what
// it holds, what lintian and the desktop's validators say of it, and the
// program unpacked from it, run with the drum samples it carries.

#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// status is the exit code, or -1 when the program did not start, crashed or ran out of time.
struct Output {
    int status;
    QString out; // standard output and standard error together
};

// Gives up after ten minutes unless told otherwise. After a kill it waits again, so that the
// process is gone before QProcess is destroyed, and still returns what was printed until then.
Output run(const QString& program, const QStringList& arguments, int timeoutMs = 600000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString::fromUtf8(process.readAll())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Adjacent literals are joined at compile time, so BRINDOVA_VERSION has to be a string literal.
// SetUp fails when cpack gives its file another name.
const QString kDebName = QStringLiteral("brindova_" BRINDOVA_VERSION "_amd64.deb");

// One package for the whole suite, built and unpacked once.
class Package : public testing::Test {
protected:
    // The folder has to exist first, since deb() and root() are paths inside it. The result of
    // cpack is only stored here; SetUp checks it before each test.
    static void SetUpTestSuite() {
        folder = std::make_unique<QTemporaryDir>();
        built = run("cpack", {"-G", "DEB", "--config", BRINDOVA_BUILD_DIR "/CPackConfig.cmake",
                              "-B", folder->path()});
        run("dpkg-deb", {"-x", deb(), root()});
    }
    // Destroying the QTemporaryDir removes the package, the unpacked tree and the song files
    // written by the export test.
    static void TearDownTestSuite() { folder.reset(); }
    // A failed ASSERT here skips the test body, so a broken package build shows cpack's own output
    // instead of a string of missing files.
    void SetUp() override {
        ASSERT_EQ(built.status, 0) << built.out.toStdString();
        ASSERT_TRUE(QFile::exists(deb())) << built.out.toStdString();
    }
    static QString deb() { return folder->filePath(kDebName); }
    static QString root() { return folder->filePath("root"); }
    // dpkg-deb ends the value with a newline, which is trimmed so that tests can compare the whole
    // field.
    static QString field(const QString& name) {
        return run("dpkg-deb", {"-f", deb(), name}).out.trimmed();
    }

    // Static because GoogleTest makes a new fixture object for each test, while the package is
    // shared by them all.
    static std::unique_ptr<QTemporaryDir> folder;
    static Output built;
};
std::unique_ptr<QTemporaryDir> Package::folder;
Output Package::built;

TEST_F(Package, HoldsWhatADesktopNeeds) {
    QStringList paths = {
        "usr/bin/brindova",
        "usr/share/applications/brindova.desktop",
        "usr/share/mime/packages/brindova-project.xml",
        "usr/share/metainfo/org.brindova.Brindova.metainfo.xml",
        "usr/share/man/man1/brindova.1.gz",
        "usr/share/doc/brindova/copyright",
        "usr/share/doc/brindova/changelog.gz",
        "usr/share/icons/hicolor/scalable/apps/brindova.svg",
        "usr/share/icons/hicolor/scalable/mimetypes/application-x-brindova-project.svg",
    };
    // These are the recordings that STK's Drummer opens by file name, so the names must stay
    // exactly as they are.
    for (const char* sample : {"dope", "bassdrum", "snardrum", "tomlowdr", "tommiddr", "tomhidrm",
                               "hihatcym", "ridecymb", "crashcym", "cowbell1", "tambourn"}) {
        paths << QStringLiteral("usr/share/brindova/rawwaves/%1.raw").arg(sample);
    }
    // EXPECT rather than ASSERT, so one run lists every file that is missing.
    for (const QString& path : paths) {
        EXPECT_TRUE(QFile::exists(root() + "/" + path)) << path.toStdString();
    }
}

TEST_F(Package, HasPictureIconsOfEverySizeForTheProgramAndItsFiles) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        for (const char* icon : {"apps/brindova", "mimetypes/application-x-brindova-project"}) {
            // The second arg fills both places marked %2: size 16 with the first icon gives
            // hicolor/16x16/apps/brindova.png.
            const QString path = QStringLiteral("%1/usr/share/icons/hicolor/%2x%2/%3.png")
                                     .arg(root())
                                     .arg(size)
                                     .arg(icon);
            const QImage image(path);
            ASSERT_FALSE(image.isNull()) << path.toStdString();
            // The folder name alone proves nothing about the picture, so the decoded size is
            // compared with it.
            EXPECT_EQ(image.size(), QSize(size, size)) << path.toStdString();
        }
    }
}

TEST_F(Package, TheFileTypeNamesItsOwnIcon) {
    QFile mime(root() + "/usr/share/mime/packages/brindova-project.xml");
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    // Compared as plain text, so other quoting or spacing in the element would fail even where the
    // XML means the same.
    EXPECT_TRUE(mime.readAll().contains("<icon name=\"application-x-brindova-project\"/>"));
}

TEST_F(Package, DependsOnTheLibrariesTheProgramLinksAndRecommendsTheSoundFont) {
    const QString depends = field("Depends");
    // Looks for the name within the field, because Depends may add a version condition, as in
    // "libc6 (>= 2.34)".
    for (const char* library :
         {"libc6", "libqt6widgets6", "librtaudio6", "libstk-4.6.2", "libplist3", "libsndfile1"}) {
        EXPECT_TRUE(depends.contains(library)) << library << " in " << depends.toStdString();
    }
    EXPECT_EQ(field("Recommends"), "fluid-soundfont-gm");
    EXPECT_EQ(field("Package"), "brindova");
    EXPECT_EQ(field("Version"), BRINDOVA_VERSION);
}

TEST_F(Package, HasNoLintianErrors) {
    const Output lintian = run("lintian", {"--no-tag-display-limit", deb()});
    // MultilineOption lets ^ match at the start of every line, not just at the start of the whole
    // output.
    EXPECT_FALSE(
        lintian.out.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption)))
        << lintian.out.toStdString();
    EXPECT_EQ(lintian.status, 0) << lintian.out.toStdString();
}

TEST_F(Package, DesktopEntryValidates) {
    const Output checked =
        run("desktop-file-validate", {root() + "/usr/share/applications/brindova.desktop"});
    EXPECT_EQ(checked.status, 0);
    // Both output streams are captured, so even a warning that leaves the status at 0 fails here.
    EXPECT_EQ(checked.out.toStdString(), "");
}

TEST_F(Package, MetainfoValidates) {
    // --no-net keeps the result independent of whether the links in the file can be reached.
    const Output checked =
        run("appstreamcli", {"validate", "--no-net", "--pedantic",
                             root() + "/usr/share/metainfo/org.brindova.Brindova.metainfo.xml"});
    EXPECT_EQ(checked.status, 0) << checked.out.toStdString();
    // Stricter than the exit status: lines marked as warnings or information fail the test too.
    EXPECT_FALSE(
        checked.out.contains(QRegularExpression("^[EWI]: ", QRegularExpression::MultilineOption)))
        << checked.out.toStdString();
}

TEST_F(Package, ManualPageHasEveryOptionAndTheKeys) {
    // ASCII output keeps hyphens as plain "-", without which the option names might not be found
    // in the page. -l reads the given file instead of searching the installed manuals.
    const Output page =
        run("man", {"-E", "ascii", "-l", root() + "/usr/share/man/man1/brindova.1.gz"});
    ASSERT_EQ(page.status, 0) << page.out.toStdString();
    // The list of options comes from the unpacked program itself, so an option added to --help but
    // not to the manual fails without any change here.
    const Output help = run(root() + "/usr/bin/brindova", {"--help"});
    const QRegularExpression option("--[a-z0-9-]+");
    for (auto match = option.globalMatch(help.out); match.hasNext();) {
        const QString name = match.next().captured();
        EXPECT_TRUE(page.out.contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(page.out.contains("KEYS"));
    EXPECT_TRUE(page.out.contains("Ctrl+Z"));
}

TEST_F(Package, UnpackedProgramExportsDrumsFromItsOwnSamples) {
    const Output version = run(root() + "/usr/bin/brindova", {"--version"});
    EXPECT_EQ(version.out.toStdString(), "brindova " BRINDOVA_VERSION "\n");

    Track drums(88200, 1);
    drums.addNote(1000, 2000, 65.4, 1.0); // the bass drum
    std::vector<Track*> tracks{&drums};
    const QString song = folder->filePath("song.brindova");
    ASSERT_TRUE(projectfile::write(
        song, LibraryEntry(writeProjectArchive(&tracks), "A\nB", nullptr), nullptr));
    const QString out = folder->filePath("song.wav");
    const Output exported = run(root() + "/usr/bin/brindova", {"--export", out, song});
    ASSERT_EQ(exported.status, 0) << exported.out.toStdString();

    // libsndfile expects the format field to be zero when it opens an ordinary file for reading,
    // hence the empty braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(out.toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // A frame holds one sample for each channel, so 1000 frames of 2 channels need 2000 floats.
    // sf_readf_float counts in frames, not in floats.
    std::vector<float> sound(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, sound.data(), info.frames);
    sf_close(file);
    float peak = 0.0f;
    // The absolute value lets a swing below zero count as much as one above.
    for (float sample : sound) {
        peak = std::max(peak, std::abs(sample));
    }
    // An export can end with status 0 and still be silent, which would give a peak of 0. Samples
    // read as float normally lie between -1 and 1, so this asks for more than a twentieth of full
    // scale.
    EXPECT_GT(peak, 0.05f);
}

} // namespace
