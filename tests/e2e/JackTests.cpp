/*
 * Runs the real program against a JACK server and checks sound going out and MIDI coming in. The
 * first test records the program's output port and measures when a note starts and at what pitch.
 * The other two play MIDI into the program, press Share, quit it and decode the library file,
 * since the stored notes are visible outside the process only there. In each test the window comes
 * up first, then the JACK connections are awaited, and only then is anything played. The polling
 * loops are bounded, and one that runs out is caught by a later assertion.
 */
#include "library/SharedLibrary.h"
#include "model/NoteFrequency.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/JackRecorder.h"
#include "tests/support/Pitch.h"

#include <QFile>
#include <QThread>

#include <RtMidi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The program's own audio port (the left side), once its stream is up:
// the right side's port is made last.
std::string programPort(const testsupport::JackRecorder& jack) {
    // Polls for up to about 5 s (100 looks, 50 ms apart). One port alone is not enough, so a
    // caller that gets a name can look up both sides at once. An empty string means the ports
    // never came.
    for (int i = 0; i < 100; ++i) {
        const std::vector<std::string> ports =
            jack.ports("^brindova.*:outport [01]$", JackPortIsOutput);
        if (ports.size() >= 2) {
            return ports.front();
        }
        QThread::msleep(50);
    }
    return std::string();
}

// A performer on a JACK system hears the instrument on both sides, at its
// pitch: the left on the first playback port, the right on the second.
TEST(PlayingThroughJack, TheNoteReachesEveryPlaybackPortAtItsPitch) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    e2e::ProgramRun program(QString(), {"--audio", "jack"});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    testsupport::JackRecorder jack;
    ASSERT_TRUE(jack.running());
    const std::string port = programPort(jack);
    ASSERT_FALSE(port.empty()) << "the program has no JACK port";
    const std::vector<std::string> sides =
        jack.ports("^brindova.*:outport [01]$", JackPortIsOutput);
    const std::vector<std::string> playbacks = jack.ports("^system:playback_", JackPortIsInput);
    ASSERT_EQ(sides.size(), 2u);
    ASSERT_GE(playbacks.size(), 2u);
    std::vector<std::string> reached;
    for (std::size_t side = 0; side < 2; ++side) {
        // Polls up to 2 s a side. A side that stays unconnected leaves the list empty, so the
        // search below fails for it and the loop still checks the other side.
        std::vector<std::string> connected = jack.connectionsOf(sides[side]);
        for (int i = 0; i < 40 && connected.empty(); ++i) { // connected once the stream starts
            QThread::msleep(50);
            connected = jack.connectionsOf(sides[side]);
        }
        EXPECT_NE(std::find(connected.begin(), connected.end(), playbacks[side]), connected.end())
            << sides[side] << " to " << playbacks[side];
        // Gathered before the recorder is connected below, so the recorder's own connection is not
        // in the printed count.
        reached.insert(reached.end(), connected.begin(), connected.end());
    }
    ASSERT_TRUE(jack.connectFrom(port));
    // Leaves 300 ms of quiet between connecting and the key press; the onset check below asks for
    // more than 200 ms, which leaves 100 ms to spare.
    QThread::msleep(300);
    program.key({"n"});
    QThread::msleep(2000);
    const std::vector<float> recorded = jack.stop();

    const double rate = jack.sampleRate();
    const std::size_t heard = testsupport::onset(recorded, 0.02);
    ASSERT_LT(heard, recorded.size()) << "the note was not heard";
    EXPECT_GT(heard, std::size_t(0.2 * rate)) << "sound before the key was pressed";
    // The 8192 frames after the onset are about 0.19 s at 44100 Hz, well within the 2 s recorded
    // after the key. The 2 % tolerance accepts 431.2 to 448.8 Hz, so a neighbouring semitone
    // (about 415 or 466 Hz) fails.
    const double pitch = testsupport::dominantFrequency(recorded, heard, heard + 8192, rate);
    EXPECT_NEAR(pitch, 440.0, 0.02 * 440.0);
    double peak = 0.0;
    for (float sample : recorded) {
        peak = std::max(peak, double(std::abs(sample)));
    }
    std::printf("JACK recording of the program: %zu frames at %.0f Hz, key heard at %.3f s, "
                "pitch %.2f Hz, peak %.3f, ports reached: %zu\n",
                recorded.size(), rate, double(heard) / rate, pitch, peak, reached.size());
    EXPECT_EQ(program.quit(), 0);
}

// A MIDI keyboard (the test's own JACK MIDI port, there before the program
// or not) plays into the current track: the shared project holds its notes
// with their pitches and velocities, in the order they were played.
TEST(PlayingAMidiKeyboard, ItsNotesAreStoredWithTheirPitchesAndVelocitiesInOrder) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    e2e::ProgramRun program(QString(), {"--audio", "jack"});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    // Opened after the window is up, so the program has to notice a keyboard that appears while it
    // runs.
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "brindova-test-keyboard");
    keyboard.openVirtualPort("keys");
    testsupport::JackRecorder jack;
    ASSERT_TRUE(jack.running());
    // Waits up to 6 s, because notes sent from an unconnected port would reach nobody.
    for (int i = 0; i < 60 && jack.connectionsOf("brindova-test-keyboard:keys").empty(); ++i) {
        QThread::msleep(100);
    }
    ASSERT_FALSE(jack.connectionsOf("brindova-test-keyboard:keys").empty())
        << "the program did not connect the keyboard that appeared";

    // Five messages but three notes: 0x80 is a note-off, and a note-on with velocity 0 counts as
    // one too. The last note has the lowest sounding velocity and is never released.
    const std::vector<std::vector<unsigned char>> played = {
        {0x90, 60, 127}, {0x80, 60, 0}, {0x90, 64, 64}, {0x90, 64, 0}, {0x90, 31, 1}};
    for (auto message : played) {
        keyboard.sendMessage(&message);
        QThread::msleep(40);
    }
    QThread::msleep(300);
    program.key({"alt+s"}); // Share: the project goes to the library file
    const QString file = program.home() + "/brindova2data.plist";
    for (int i = 0; i < 50 && !QFile::exists(file); ++i) {
        QThread::msleep(100);
    }
    // Quitting before the file is read means the program can no longer be writing it.
    EXPECT_EQ(program.quit(), 0);

    QFile library(file);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly)) << "nothing was shared";
    const QByteArray bytes = library.readAll();
    const std::unique_ptr<SharedLibrary> shared =
        SharedLibrary::fromBytes(bytes.constData(), std::size_t(bytes.size()));
    ASSERT_NE(shared, nullptr);
    const std::optional<std::string> project = shared->project(0);
    ASSERT_TRUE(project.has_value());
    const TrackList tracks = readProjectArchive(*project);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1u);
    const Track& track = *tracks->front();
    // Amplitude is velocity / 127, so velocity 64 gives about 0.504.
    const struct {
        int number;
        double amplitude;
    } expected[] = {{60, 1.0}, {64, 64.0 / 127.0}, {31, 1.0 / 127.0}};
    // Must stop the test on a mismatch, since the loop indexes expected by the track's own note
    // count.
    ASSERT_EQ(track.numNotes(), std::size(expected));
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        const double frequency = noteFrequency(expected[i].number);
        EXPECT_NEAR(track.noteAt(i)->frequency(), frequency, 1e-9 * frequency) << i;
        EXPECT_DOUBLE_EQ(track.noteAt(i)->amplitude(), expected[i].amplitude) << i;
    }
}

// A flood of MIDI into one track: the track fills to its bound and no
// further, the status line says so once, and the shared project holds
// exactly the bound's worth of notes.
TEST(PlayingAMidiKeyboard, AFloodFillsTheTrackToItsBoundAndSaysSoOnce) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    e2e::ProgramRun program(QString(), {"--audio", "jack"});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "brindova-test-flood");
    keyboard.openVirtualPort("keys");
    testsupport::JackRecorder jack;
    ASSERT_TRUE(jack.running());
    for (int i = 0; i < 60 && jack.connectionsOf("brindova-test-flood:keys").empty(); ++i) {
        QThread::msleep(100);
    }
    ASSERT_FALSE(jack.connectionsOf("brindova-test-flood:keys").empty());

    // 500 notes more than the track may hold, so the bound is passed with a wide margin.
    const unsigned int sent = Track::kMaxNotes + 500;
    for (unsigned int i = 0; i < sent; ++i) {
        // Numbers cycle from 40 to 79 and then start again at 40. Velocity is never 0, so every
        // message is a note-on that counts towards the bound.
        std::vector<unsigned char> message = {0x90, (unsigned char)(40 + i % 40), 100};
        keyboard.sendMessage(&message);
        if (i % 50 == 49) {
            QThread::msleep(30); // well inside what the queue holds between two looks
        }
    }
    QThread::msleep(1000);
    program.key({"alt+s"});
    const QString file = program.home() + "/brindova2data.plist";
    for (int i = 0; i < 50 && !QFile::exists(file); ++i) {
        QThread::msleep(100);
    }
    EXPECT_EQ(program.quit(), 0);
    // The messages streamed into the assertions above are evaluated only on failure, so they have
    // not consumed any of this output.
    const QString err = QString::fromLocal8Bit(program.process().readAllStandardError());
    EXPECT_EQ(err.count("This track is full"), 1) << err.toStdString();
    // A queue overrun would drop notes before they reached the track, and the count below would
    // then no longer test the bound alone.
    EXPECT_FALSE(err.contains("MIDI notes came faster")) << err.toStdString();

    QFile library(file);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly)) << "nothing was shared";
    const QByteArray bytes = library.readAll();
    const std::unique_ptr<SharedLibrary> shared =
        SharedLibrary::fromBytes(bytes.constData(), std::size_t(bytes.size()));
    ASSERT_NE(shared, nullptr);
    const std::optional<std::string> project = shared->project(0);
    ASSERT_TRUE(project.has_value());
    const TrackList tracks = readProjectArchive(*project);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1u);
    EXPECT_EQ(tracks->front()->numNotes(), Track::kMaxNotes);
}

} // namespace
