// A project re-timed from 120 to 90 beats a minute and back, and exported
// from the command line as a performer would: the frames come back, and the
// export of the slower project strikes each note at its new frame, at the
// same pitch.

#include "app/ProjectFile.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "performance/Performance.h"
#include "tests/support/Pitch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sndfile.h>
#include <stk/Stk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The start is a frame at 120 beats a minute. None of the starts below lands on a whole frame when
// stretched by 4/3 (2000 becomes 2666.67), so the way back to 120 has a rounding to undo.
struct Placed {
    unsigned int start;
    double frequency;
    double amplitude;
};
// Each louder than the one before, so its pitch stands out over the last one's tail.
const Placed kNotes[] = {{2000, 440.0, 0.1}, {50000, 220.0, 0.3}, {100001, 330.0, 1.0}};

// Returns the samples of the export's first channel. The checks here are non-fatal because
// GoogleTest's ASSERT macros need a void function; without a file the result is empty, and the
// caller's size check stops the test.
std::vector<float> exported(const QString& project, const QString& out) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // With PulseAudio pointed at a socket that does not exist and JACK kept from starting a
    // server, the export has to manage without sound output.
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:/nonexistent/brindova"));
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRINDOVA_PROGRAM), {"--export", out, "--passes", "1", project});
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // libsndfile wants the format field zero when a file is opened for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(out.toUtf8().constData(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "no export at " << out.toStdString();
        return {};
    }
    std::vector<float> sound(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, sound.data(), info.frames);
    sf_close(file);
    if (info.channels > 1) { // the first channel
        for (std::size_t i = 0; i < std::size_t(info.frames); ++i) {
            // Packing in place works because the read index is never behind the write index: in
            // stereo, sample 3 comes from position 6, which has not been overwritten yet.
            sound[i] = sound[i * std::size_t(info.channels)];
        }
        sound.resize(std::size_t(info.frames));
    }
    return sound;
}

void retime(Performance& performance, double bpm) {
    std::vector<std::unique_ptr<TrackContent>> sides = performance.retimed(bpm);
    // The address passed is that of this function's own parameter, so it is valid only during the
    // call.
    performance.swapContents(sides, &bpm, true);
}

TEST(RetimedExport, NotesComeBackAfterNinetyAndTheSlowExportStrikesAtTheNewFrames) {
    stk::Stk::setSampleRate(44100.0);
    Performance performance;
    performance.setLatencyCompensation(false);
    performance.addTrack();
    // This reference is used again after the contents are swapped, so the test relies on the
    // performance keeping the same Track object throughout.
    Track& track = *performance.tracks()[0];
    for (const Placed& note : kNotes) {
        track.addNote(note.start, note.start + 1000, note.frequency, note.amplitude);
    }
    const std::string original = performance.projectArchive();

    retime(performance, 90.0);
    // Eight beats at 90 a minute last 5.33 seconds, which is 235200 frames at 44100 a second; at
    // 120 they are 176400.
    ASSERT_EQ(track.duration(), 235200u);
    // The slow archive has to be taken now, since the next call puts the performance back to 120.
    const std::string slow = performance.projectArchive();
    retime(performance, 120.0);
    EXPECT_EQ(performance.projectArchive(), original) << "every frame comes back exactly";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LibraryEntry entry(slow, "Slow\nBy B", nullptr);
    entry.setReal(LibraryEntry::kTempoKey, 90.0);
    entry.setInteger(LibraryEntry::kBeatsKey, 8);
    ASSERT_TRUE(projectfile::write(dir.filePath("slow.brindova"), entry, nullptr));
    const std::vector<float> sound =
        exported(dir.filePath("slow.brindova"), dir.filePath("slow.wav"));
    ASSERT_GE(sound.size(), std::size_t(235200));
    for (const Placed& note : kNotes) {
        const std::size_t expected = std::size_t(tempo::scaled(note.start, 120.0 / 90.0));
        // Above what the last note's tail reaches just before.
        float tail = 0.0f;
        // The window ends 100 frames early to keep the strike itself out of the measurement. The
        // indices are unsigned, so a note's scaled start must be at least 1500; the first one,
        // near 2667, is.
        for (std::size_t i = expected - 1500; i < expected - 100; ++i) {
            tail = std::max(tail, std::abs(sound[i]));
        }
        // The small constant keeps the threshold above zero when silence comes before the note.
        // Searching from 100 frames early lets a strike that comes too soon show up as an error.
        const std::size_t heard = testsupport::firstAbove(sound, 2.0 * tail + 1e-4, expected - 100);
        EXPECT_NEAR(double(heard), double(expected), 1.0) << note.frequency;
        // A note merely played slower would drop to three quarters of its pitch, 440 to 330 Hz,
        // far outside the 2 percent allowed.
        EXPECT_NEAR(testsupport::dominantFrequency(sound, expected + 256, expected + 8448, 44100.0),
                    note.frequency, note.frequency * 0.02);
    }
}

} // namespace
