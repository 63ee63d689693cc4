#include "audio/GeneralMidi.h"
#include "audio/Instruments.h"
#include "audio/SoundFont.h"
#include "audio/Synthesizer.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kRate = 44100;

std::shared_ptr<const SoundFont> systemFont() {
    static const std::shared_ptr<const SoundFont> font = [] {
        std::string error;
        return SoundFont::load(defaultSoundFontPath(), error);
    }();
    return font;
}

double loudest(const std::vector<double>& sound) {
    double peak = 0.0;
    for (double sample : sound) {
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

// A track on the first General MIDI program plays nothing while no font is
// read, its keys dropped without a wait; once the font is set and the node
// has made the instrument, the same key sounds.
TEST(AGeneralMidiTrack, IsSilentUntilTheFontIsReadAndThenPlaysItsKeys) {
    ASSERT_NE(systemFont(), nullptr) << "no General MIDI sound font is installed";
    instruments::setSoundFont(nullptr);
    Track track(kRate, instruments::kFirstProgram);
    Synthesizer root;
    tracknodes::hangInStep(root, &track, track);
    TrackSynthesizer* node = tracknodes::nodeOf(root, &track);
    EXPECT_EQ(node->instrument(instruments::kFirstProgram), nullptr);
    std::vector<double> sound(4096);
    node->strike(noteFrequency(60), 1.0);
    root.render(sound.data(), unsigned(sound.size()));
    EXPECT_EQ(loudest(sound), 0.0);

    instruments::setSoundFont(systemFont());
    EXPECT_NE(node->prepareInstrument(instruments::kFirstProgram), nullptr);
    node->strike(noteFrequency(60), 1.0);
    root.render(sound.data(), unsigned(sound.size()));
    EXPECT_GT(loudest(sound), 0.01);
    root.removeAllChildren();
}

// The plucked string and the kit are made whatever the font: their ids
// never depend on it.
TEST(TheBuiltInInstruments, AreMadeWithoutASoundFont) {
    instruments::setSoundFont(nullptr);
    EXPECT_NE(instruments::make(instruments::kPluckedString), nullptr);
    EXPECT_NE(instruments::make(instruments::kDrumKit), nullptr);
    EXPECT_EQ(instruments::make(instruments::kGeneralMidiDrums), nullptr);
    EXPECT_EQ(instruments::make(instruments::kCount), nullptr);
}

struct Pitch {
    double frequency;
    int note;
};

TEST(GeneralMidiNotes, AreTheNearestMidiNoteOfTheStoredPitch) {
    for (const Pitch& p : {Pitch{noteFrequency(36), 36}, Pitch{noteFrequency(42), 42},
                           Pitch{440.0, 69}, Pitch{noteFrequency(60) * 1.02, 60},
                           Pitch{noteFrequency(127), 127}, Pitch{noteFrequency(0), 0}}) {
        EXPECT_EQ(GeneralMidi::noteNumber(p.frequency), p.note) << p.frequency;
    }
}

} // namespace
