#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A performer pans the track half left and sends it to the room with
// Alt and the arrows, takes one step back with Ctrl+Z, and saves: the
// file's mix keeps the pan and the send.
TEST(ThePanAndSendKeys, PlaceTheTrackWhereTheSavedFilesMixKeepsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Track only(88200, 0);
    only.addNote(1000, 2000, 440.0, 1.0);
    std::vector<Track*> tracks{&only};
    const QString path = dir.filePath("tune.brindova");
    ASSERT_TRUE(projectfile::write(
        path, LibraryEntry(writeProjectArchive(&tracks), "Tune\nBy Ann", nullptr), nullptr));
    const QDateTime written = QFileInfo(path).lastModified();

    e2e::ProgramRun program(QString(), {path});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    for (const char* key : {"alt+Left", "alt+Left", "alt+Right", "alt+Left", "alt+Up", "alt+Up",
                            "alt+Up", "alt+Up", "alt+Down", "ctrl+z"}) {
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
    // Half left and a send of 40 %: the undone step took the last press back.
    EXPECT_EQ(entry->text(LibraryEntry::kMixKey), std::optional<std::string>("0,0,-0.5,0.4"));
    const TrackList read = readProjectArchive(*entry->project());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 1u);
}

} // namespace
