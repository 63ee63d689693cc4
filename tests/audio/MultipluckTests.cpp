#include "audio/Multipluck.h"
#include "model/NoteFrequency.h"
#include "tests/support/Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

// One voice's own output over `frames` ticks of the whole instrument.
std::vector<float> voiceOutput(Multipluck& strings, unsigned int voice, int frames) {
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
        strings.tick();
        out.push_back(float(strings.voice(voice)->lastOut()));
    }
    return out;
}

TEST(Multipluck, IsSilentBeforeAnyNoteWhateverTheChannel) {
    Multipluck strings(110.0);
    for (unsigned int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(strings.tick(channel), 0.0);
    }
}

TEST(Multipluck, NotesRotateThroughEightVoicesAndTheNinthReplucksTheFirst) {
    Multipluck strings(110.0);
    for (unsigned int i = 0; i < 8; ++i) {
        EXPECT_EQ(strings.nextVoice(), i);
        strings.noteOn(220.0 + 20.0 * i, 1.0);
    }
    EXPECT_EQ(strings.nextVoice(), 0u);
    strings.noteOn(880.0, 1.0);
    EXPECT_EQ(strings.nextVoice(), 1u);

    // Voice 0 now plays the ninth note, voice 1 still the second, each in tune.
    std::vector<float> first = voiceOutput(strings, 0, 8192);
    EXPECT_NEAR(
        testsupport::cents(testsupport::dominantFrequency(first, 0, first.size(), kRate), 880.0),
        0.0, 2.0);
    Multipluck again(110.0);
    again.noteOn(220.0, 1.0);
    again.noteOn(240.0, 1.0);
    std::vector<float> second = voiceOutput(again, 1, 8192);
    EXPECT_NEAR(
        testsupport::cents(testsupport::dominantFrequency(second, 0, second.size(), kRate), 240.0),
        0.0, 2.0);
}

TEST(Multipluck, OutputIsThePlainSumOfTheVoices) {
    Multipluck strings(110.0);
    strings.noteOn(300.0, 1.0);
    strings.noteOn(450.0, 0.5);
    for (int i = 0; i < 1000; ++i) {
        const double sum = strings.tick();
        double voices = 0.0;
        for (unsigned int v = 0; v < 8; ++v) {
            voices += strings.voice(v)->lastOut();
        }
        ASSERT_DOUBLE_EQ(sum, voices);
    }
}

TEST(Multipluck, NoteOffLeavesEveryVoiceRingingAndTheRotationAlone) {
    Multipluck strings(110.0);
    strings.noteOn(330.0, 1.0);
    std::vector<float> before;
    for (int i = 0; i < 2205; ++i) {
        before.push_back(float(strings.tick()));
    }
    strings.noteOff(1.0);
    EXPECT_EQ(strings.nextVoice(), 1u);
    std::vector<float> after;
    for (int i = 0; i < 2205; ++i) {
        after.push_back(float(strings.tick()));
    }
    // A damped string would fall silent at once; this one decays only slowly.
    EXPECT_GT(testsupport::rms(after, 0, after.size()),
              0.5 * testsupport::rms(before, 0, before.size()));
}

// STK's voice stretches its string for a pitch below the one it was built
// for, so the lowest keys still sound at their own pitch.
TEST(Multipluck, NotesBelowTheLowestFrequencyStillSoundAtTheirPitch) {
    Multipluck strings(110.0);
    const double e2 = noteFrequency(40); // about 82 Hz
    strings.noteOn(e2, 1.0);
    std::vector<float> out;
    for (int i = 0; i < 16384; ++i) {
        out.push_back(float(strings.tick()));
    }
    EXPECT_NEAR(testsupport::cents(testsupport::dominantFrequency(out, 0, out.size(), kRate), e2),
                0.0, 2.0);
}

// A pluck starts from random noise; from some starts its second partial
// repeats closely at half the period in the first stretch of sound, and
// these seeds once read an octave high.
TEST(Multipluck, EveryRandomStartOfAPluckReadsAtItsPitch) {
    for (unsigned int seed : {305u, 323u, 583u, 660u}) {
        Multipluck strings(110.0);
        std::srand(seed);
        strings.noteOn(440.0, 0.8);
        std::vector<float> out;
        for (int i = 0; i < 8192; ++i) {
            out.push_back(float(strings.tick()));
        }
        EXPECT_NEAR(
            testsupport::cents(testsupport::dominantFrequency(out, 0, out.size(), kRate), 440.0),
            0.0, 2.0)
            << "seed " << seed;
    }
}

} // namespace
