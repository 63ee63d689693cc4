// The score view in the real program: F2 shows it, the mouse places, moves
// and takes out notes through the X server (xdotool), Ctrl+Z undoes, and the
// saved project file holds what the mouse left; the next start opens in the
// view chosen last.

#include "app/ProjectFile.h"
#include "model/NoteFrequency.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "model/TrackList.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/Screen.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kLoop = 176400;
// The current bar's ground and its resting notes in the score view.
constexpr QRgb kCurrentGround = qRgb(232, 240, 250);
constexpr QRgb kCurrentNote = qRgb(41, 84, 140);

// The bounding box of the pixels of about one colour inside a part of the screen.
std::optional<QRect> boxOf(const QImage& image, const QRect& area, QRgb colour) {
    QRect box;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // GL rounds a colour to bytes its own way.
            if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                    std::abs(qBlue(p) - qBlue(colour)) <=
                3) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box.isNull() ? std::nullopt : std::optional<QRect>(box);
}

void xdotool(const QStringList& arguments) {
    e2e::run("xdotool", arguments);
    QThread::msleep(80);
}

void clickAt(QPoint p) {
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
    xdotool({"click", "1"});
    QThread::msleep(150);
}

void dragFrom(QPoint from, QPoint to) {
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
        const QPoint p = from + (to - from) * step / 4;
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    xdotool({"mouseup", "1"});
    QThread::msleep(150);
}

QString projectWith(const QTemporaryDir& dir, const std::vector<Track*>& tracks) {
    const QString path = dir.filePath("tune.brindova");
    EXPECT_TRUE(projectfile::write(
        path, LibraryEntry(writeProjectArchive(&tracks), "Tune\nBy Ann", nullptr), nullptr));
    return path;
}

bool saved(e2e::ProgramRun& program, const QString& path) {
    const QDateTime before = QFileInfo(path).lastModified();
    program.key({"ctrl+s"});
    for (int i = 0; i < 50 && QFileInfo(path).lastModified() == before; ++i) {
        QThread::msleep(100);
    }
    return QFileInfo(path).lastModified() != before;
}

struct Stored {
    unsigned int start;
    unsigned int stop;
    int note;
};

std::vector<Stored> storedNotes(const QString& path) {
    QString why;
    const auto entry = projectfile::read(path, &why);
    EXPECT_TRUE(entry) << why.toStdString();
    std::vector<Stored> notes;
    if (!entry) {
        return notes;
    }
    const TrackList read = readProjectArchive(*entry->project());
    EXPECT_TRUE(read);
    if (!read || read->empty()) {
        return notes;
    }
    const Track& track = *read->front();
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        const Note& n = *track.noteAt(i);
        notes.push_back(
            {n.startTime(), n.stopTime(), int(std::lround(noteNumberOf(n.frequency())))});
    }
    std::sort(notes.begin(), notes.end(),
              [](const Stored& a, const Stored& b) { return a.start < b.start; });
    return notes;
}

std::string describe(const std::vector<Stored>& notes) {
    std::string text;
    for (const Stored& n : notes) {
        text += std::to_string(n.start) + "-" + std::to_string(n.stop) + " note " +
                std::to_string(n.note) + "; ";
    }
    return text;
}

// One track holding D4 over the second half of its first bar of beats: in
// the score view its bar has the twelve rows of the octave C4 to B4.
TEST(TheScoreViewsMouse, PlacesMovesAndTakesOutNotesThatTheSavedFileKeeps) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Track only(kLoop, 0);
    only.addNote(88200, 110250, noteFrequency(62), 1.0);
    const QString path = projectWith(dir, {&only});

    e2e::ProgramRun program(QString(), {path});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    program.key({"F2"});
    QThread::msleep(2500); // the project's bar has slid into its place
    const QRect window = program.geometry();
    const QImage screen = e2e::grabScreen();
    const auto ground = boxOf(screen, window, kCurrentGround);
    const auto note = boxOf(screen, window, kCurrentNote);
    ASSERT_TRUE(ground && note) << "F2 shows the score view's current bar and its note";

    // The bar spans the loop; the note's block gives the rows' height.
    const double unitsPerFrame = double(ground->width()) / kLoop;
    const double row = double(ground->bottom() + 2 - (ground->top() + 16)) / 12.0;
    EXPECT_NEAR(note->left(), ground->left() + 88200 * unitsPerFrame, 2.0);
    const int d4 = note->center().y();
    auto frameX = [&](unsigned int frame) { return ground->left() + int(frame * unitsPerFrame); };
    auto rowY = [&](int fromD4) { return int(std::lround(d4 - fromD4 * row)); };

    // A click on empty space three rows up (F4), a quarter of the way in;
    // the rows stay as they are, the notes being inside their octave.
    clickAt(QPoint(frameX(44100) + 1, rowY(3)));
    // A note placed and taken out again with a second click on it.
    clickAt(QPoint(frameX(150000) + 1, rowY(1)));
    clickAt(QPoint(frameX(150000) + 2, rowY(1)));
    // The D4 dragged one beat later and two rows down (C4).
    dragFrom(QPoint(frameX(99000), d4), QPoint(frameX(99000 + 22050), rowY(-2)));
    ASSERT_TRUE(saved(program, path));
    const std::vector<Stored> edited = storedNotes(path);
    ASSERT_EQ(edited.size(), 2u) << describe(edited);
    EXPECT_NEAR(double(edited[0].start), 44100.0, 2.0 / unitsPerFrame);
    EXPECT_EQ(edited[0].stop - edited[0].start, 1000u) << "as long as a key's note";
    EXPECT_EQ(edited[0].note, 65);
    EXPECT_NEAR(double(edited[1].start), 88200.0 + 22050.0, 2.0 / unitsPerFrame);
    EXPECT_EQ(edited[1].stop - edited[1].start, 22050u) << "moved, as long as it was";
    EXPECT_EQ(edited[1].note, 60);

    // Three undos: the move, the taking out, the placing.
    program.key({"ctrl+z", "ctrl+z", "ctrl+z"});
    ASSERT_TRUE(saved(program, path));
    const std::vector<Stored> undone = storedNotes(path);
    ASSERT_EQ(undone.size(), 2u);
    EXPECT_EQ(undone[0].note, 65);
    EXPECT_EQ(undone[1].start, 88200u);
    EXPECT_EQ(undone[1].stop, 110250u);
    EXPECT_EQ(undone[1].note, 62);
    EXPECT_EQ(program.quit(), 0);

    // The choice is remembered: the next start opens in the score view.
    e2e::ProgramRun again(program.home(), {path});
    ASSERT_TRUE(again.waitForWindow()) << again.process().readAllStandardError().toStdString();
    QThread::msleep(2500);
    EXPECT_TRUE(boxOf(e2e::grabScreen(), again.geometry(), kCurrentGround))
        << "the score view's current bar";
    EXPECT_EQ(again.quit(), 0);
}

// A note the mouse places sounds as a key's note does, on every pass of
// the loop from the next one on.
TEST(TheScoreViewsMouse, PlacesANoteThatSoundsOnEveryPass) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    program.key({"F2"});
    QThread::msleep(2500); // the first bar has slid into its place
    const auto ground = boxOf(e2e::grabScreen(), program.geometry(), kCurrentGround);
    ASSERT_TRUE(ground) << "the score view's current bar";
    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    QThread::msleep(300);

    // The empty bar's rows are the octave from C4: A4 is the third from the top.
    const double row = double(ground->bottom() + 2 - (ground->top() + 16)) / 12.0;
    clickAt(QPoint(ground->left() + ground->width() / 2,
                   int(std::lround(ground->top() + 16 + 2.5 * row))));
    QThread::msleep(9500);
    const std::vector<float> recorded = recorder.stop();
    EXPECT_EQ(program.quit(), 0);

    const std::size_t first = testsupport::onset(recorded, 0.02);
    ASSERT_LT(first, recorded.size()) << "nothing was heard";
    const std::size_t next = first + kLoop;
    constexpr std::size_t kPitchWindow = 3072;
    ASSERT_LT(next + 4410 + kPitchWindow, recorded.size()) << "the recording ended early";
    for (const std::size_t at : {first, next}) {
        const double pitch = testsupport::dominantFrequency(
            recorded, at + 1323, at + 1323 + kPitchWindow, testsupport::kRecordRate);
        EXPECT_NEAR(pitch, 440.0, 0.03 * 440.0) << "at sample " << at;
    }
    EXPECT_GT(testsupport::rms(recorded, next, next + 4410),
              3.0 * testsupport::rms(recorded, next - 8820, next - 4410))
        << "struck again one loop later";
}

// A fresh start shows the first picture: no score view's ground anywhere.
TEST(TheFirstStart, OpensTheFirstPicture) {
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    QThread::msleep(300);
    EXPECT_FALSE(boxOf(e2e::grabScreen(), program.geometry(), kCurrentGround));
    EXPECT_EQ(program.quit(), 0);
}

} // namespace
