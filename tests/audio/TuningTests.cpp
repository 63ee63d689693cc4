#include "app/NoteKeys.h"
#include "audio/Multipluck.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "tests/support/Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

// Strikes one note on a plucked-string track at frame 0 and returns what the
// tree sends out over `frames`. The pluck's noise comes from a fixed seed (set
// after the strings are made, since each reseeds rand() from the clock), so a
// run measures the same sound every time.
std::vector<float> strike(double frequency, int frames) {
    Synthesizer root;
    Track track(unsigned(frames) + 1, TrackSynthesizer::kPluckedString);
    track.addNote(0, 1000, frequency, 1.0);
    auto* node = new TrackSynthesizer(&track);
    root.addChild(node);
    node->instrument(TrackSynthesizer::kPluckedString);
    std::srand(3);
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(float(root.tick(0.0)));
    }
    root.removeAllChildren();
    return out;
}

class EveryKey : public ::testing::TestWithParam<notekeys::NoteKey> {};

TEST_P(EveryKey, SoundsItsNoteWithinTwoCents) {
    const double expected = noteFrequency(GetParam().noteNumber);
    const std::vector<float> out = strike(expected, 8820); // 0.2 s
    const double heard = testsupport::dominantFrequency(out, 0, out.size(), kRate);
    const double deviation = testsupport::cents(heard, expected);
    EXPECT_NEAR(deviation, 0.0, 2.0) << "note " << GetParam().noteNumber << ": " << heard << " Hz";
    RecordProperty("cents", std::to_string(deviation));
}

std::string keyName(const ::testing::TestParamInfo<notekeys::NoteKey>& info) {
    return "Note" + std::to_string(info.param.noteNumber) + "Key" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(KeyTable, EveryKey, ::testing::ValuesIn(notekeys::kNoteKeys), keyName);

struct ArchivedNote {
    double frequency;
    int frames;  // long enough for a few periods and the tracker's window
    double high; // the tracker's upper bound
};
// Names the case in the test list.
void PrintTo(const ArchivedNote& c, std::ostream* out) {
    *out << c.frequency << " Hz";
}

// Notes from an archive may lie anywhere from MIDI note 0 to 127, off the
// semitones too; where a string still rings long enough to have a pitch,
// it is the note's.
class ArchivedFrequency : public ::testing::TestWithParam<ArchivedNote> {};

TEST_P(ArchivedFrequency, SoundsWithinTwoCents) {
    const ArchivedNote note = GetParam();
    const std::vector<float> out = strike(note.frequency, note.frames);
    const double heard =
        testsupport::dominantFrequency(out, 0, out.size(), kRate, 0.8 * note.frequency, note.high);
    EXPECT_NEAR(testsupport::cents(heard, note.frequency), 0.0, 2.0)
        << note.frequency << " Hz sounded " << heard << " Hz";
}

INSTANTIATE_TEST_SUITE_P(AcceptedRange, ArchivedFrequency,
                         ::testing::Values(ArchivedNote{noteFrequency(0), 30000, 20.0},
                                           ArchivedNote{noteFrequency(5) * 1.013, 24000, 20.0},
                                           ArchivedNote{noteFrequency(24), 20000, 100.0},
                                           ArchivedNote{noteFrequency(38), 8820, 2000.0},
                                           ArchivedNote{noteFrequency(77), 8820, 2000.0},
                                           ArchivedNote{noteFrequency(88) * 0.994, 8820, 3000.0},
                                           ArchivedNote{noteFrequency(84), 4410, 3000.0}));

// Higher, the string dies within milliseconds and a period spans so few
// samples that the tracker itself errs by cents; the voice still takes a
// frequency whose delay STK's line can hold, up to the top of the range.
TEST(VoiceFrequency, StaysWithinWhatTheStringCanPlayUpToNote127) {
    for (double note = 0.0; note <= 127.0; note += 0.01) {
        const double voice =
            Multipluck::voiceFrequency(noteFrequency(0) * std::pow(2.0, note / 12.0));
        const double delay = kRate / voice - 0.5; // what STK sets its line to
        ASSERT_GE(delay, 0.5) << note;
        ASSERT_LE(delay, kRate / kLowestNoteFrequency) << note;
    }
    const std::vector<float> top = strike(noteFrequency(127), 200);
    EXPECT_GT(testsupport::rms(top, 0, top.size()), 0.01);
    for (float sample : top) {
        ASSERT_TRUE(std::isfinite(sample));
    }
}

} // namespace
