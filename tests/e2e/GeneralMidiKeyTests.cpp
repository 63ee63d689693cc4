#include "app/ProjectFile.h"
#include "audio/Instruments.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "model/TrackList.h"
#include "tests/e2e/ProgramRun.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A performer steps the track to the first General MIDI program with Page
// Up, one step too far and back with Ctrl+Z, and saves: the file names the
// piano.
TEST(ThePaletteKey, StepsTheTrackToAGeneralMidiProgramTheSavedFileKeeps) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Track only(88200, instruments::kPluckedString);
    only.addNote(1000, 2000, 440.0, 1.0);
    std::vector<Track*> tracks{&only};
    const QString path = dir.filePath("tune.brindova");
    ASSERT_TRUE(projectfile::write(
        path, LibraryEntry(writeProjectArchive(&tracks), "Tune\nBy Ann", nullptr), nullptr));
    const QDateTime written = QFileInfo(path).lastModified();

    e2e::ProgramRun program(QString(), {path});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    for (const char* key : {"Page_Up", "Page_Up", "Page_Up", "ctrl+z", "Page_Down", "Page_Up"}) {
        program.key({key});
        QThread::msleep(50);
    }
    QThread::msleep(300);
    program.key({"ctrl+s"});
    for (int i = 0; i < 50 && QFileInfo(path).lastModified() == written; ++i) {
        QThread::msleep(100);
    }
    EXPECT_EQ(program.quit(), 0);

    QString why;
    const auto entry = projectfile::read(path, &why);
    ASSERT_TRUE(entry) << why.toStdString();
    const TrackList read = readProjectArchive(*entry->project());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front()->instrumentID(), instruments::kFirstProgram);
}

// A sound font that is not there is one sentence in the status line, and
// the program plays on.
TEST(AMissingSoundFont, IsOneSentenceAndTheProgramPlaysOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("gone.sf2");
    e2e::ProgramRun program(QString(), {"--soundfont", missing});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    QThread::msleep(1000);
    EXPECT_EQ(program.quit(), 0);
    const QStringList said =
        QString::fromUtf8(program.process().readAllStandardError()).split('\n');
    const QStringList aboutIt = said.filter("gone.sf2");
    ASSERT_EQ(aboutIt.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(aboutIt[0].contains("cannot be read")) << aboutIt[0].toStdString();
    EXPECT_TRUE(aboutIt[0].contains("plucked string and the drum kit play"));
}

} // namespace
