/*
 * Runs TrackSynthesizer nodes frame by frame under a plain Synthesizer root and checks when notes
 * are struck, which instrument plays them and what happens when one cannot sound. A Track supplies
 * the notes, loop length, instrument id and playhead; ticking the root drives the node, which
 * moves that playhead on. Strikes are read from the string instrument's voice counter, sound from
 * the RMS of the returned samples. The sample folder given to instruments::prepare is shared by
 * all tests, so each sets it before its first tick.
 */
#include "audio/Instruments.h"
#include "audio/Multipluck.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "tests/support/Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

std::string resourceRawwaves() {
    return std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/";
}

// Ticks `node` under a root, as the output stream does, and returns the samples.
std::vector<float> play(Synthesizer& root, int frames) {
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(float(root.tick(0.0)));
    }
    return out;
}

// The track must stay declared before the node, since members are initialised in that order and
// the node is built from the track's pointer. TearDown empties the root first, so the tree no
// longer holds the node when its track is deleted.
class TrackPlayback : public ::testing::Test {
protected:
    void SetUp() override { instruments::prepare(resourceRawwaves()); }
    Track* track = new Track(1000, 0);
    TrackSynthesizer* node = new TrackSynthesizer(track);
    Synthesizer root;
    void attach() { root.addChild(node); }
    void TearDown() override {
        root.removeAllChildren();
        delete track;
    }
};

TEST_F(TrackPlayback, WithoutNotesThePlayheadAdvancesOncePerTickAndWraps) {
    attach();
    // From 997 one tick leads to 998; two more pass 999 and wrap to 0, as the loop is 1000 frames
    // long. A further 1000 ticks end at 0 again.
    track->setNextSample(997);
    EXPECT_EQ(root.tick(0.0), 0.0);
    EXPECT_EQ(track->nextSample(), 998u);
    play(root, 2);
    EXPECT_EQ(track->nextSample(), 0u);
    play(root, 1000);
    EXPECT_EQ(track->nextSample(), 0u);
}

TEST_F(TrackPlayback, ANoteStartsExactlyAtItsFrameAndAgainEveryLoop) {
    track->addNote(0, 100, 440.0, 1.0);
    attach();
    // Starting one frame past the note makes the playhead go through the rest of the loop first,
    // so a note struck early or late would show up as sound here.
    track->setNextSample(1);
    std::vector<float> beforeWrap = play(root, 999); // frames 1 .. 999
    EXPECT_EQ(testsupport::rms(beforeWrap, 0, beforeWrap.size()), 0.0);
    EXPECT_EQ(track->nextSample(), 0u);
    root.tick(0.0); // frame 0: the note is struck and its first sample is in this frame
    // The cast is unchecked and holds only because slot 0 contains the plucked strings. Each
    // strike takes the next voice, so the counter tells strikes apart: 1 after the first, still 1
    // after frames 1 to 999, 2 when frame 0 returns.
    auto* strings = static_cast<Multipluck*>(node->instrument(0));
    EXPECT_EQ(strings->nextVoice(), 1u);
    play(root, 999);
    EXPECT_EQ(strings->nextVoice(), 1u);
    root.tick(0.0);
    EXPECT_EQ(strings->nextVoice(), 2u);
}

TEST_F(TrackPlayback, TwoNotesAtOneFrameTakeTwoConsecutiveVoicesInOneTick) {
    track->addNote(5, 100, 440.0, 1.0);
    track->addNote(5, 100, 660.0, 1.0);
    attach();
    // Five ticks play frames 0 to 4 and leave the playhead on 5, with neither note struck yet.
    play(root, 5);
    auto* strings = static_cast<Multipluck*>(node->instrument(0));
    EXPECT_EQ(strings->nextVoice(), 0u);
    root.tick(0.0);
    EXPECT_EQ(strings->nextVoice(), 2u);
    play(root, 1);
    EXPECT_NE(strings->voice(0)->lastOut(), 0.0);
    EXPECT_NE(strings->voice(1)->lastOut(), 0.0);
}

TEST_F(TrackPlayback, SwitchingInstrumentsKeepsTheSameObjects) {
    attach();
    root.tick(0.0);
    stk::Instrmnt* strings = node->instrument(0);
    // The node sees a new id only through the track, so a tick follows each change before the
    // pointers are compared.
    track->setInstrumentID(1);
    root.tick(0.0);
    stk::Instrmnt* drums = node->instrument(1);
    EXPECT_NE(drums, nullptr);
    EXPECT_NE(drums, strings);
    track->setInstrumentID(0);
    root.tick(0.0);
    EXPECT_EQ(node->instrument(0), strings);
    EXPECT_EQ(node->instrument(1), drums);
}

TEST_F(TrackPlayback, AnIdWithoutASlotPlaysSilenceAndStillAdvances) {
    track->setInstrumentID(7);
    track->addNote(0, 10, 440.0, 1.0);
    attach();
    EXPECT_EQ(node->instrument(7), nullptr);
    EXPECT_EQ(node->instrument(2), nullptr);
    // Two whole loops, so the note at frame 0 is met twice and the playhead ends back at 0.
    std::vector<float> out = play(root, 2000);
    EXPECT_EQ(testsupport::rms(out, 0, out.size()), 0.0);
    EXPECT_EQ(track->nextSample(), 0u);
}

TEST_F(TrackPlayback, ANoteAddedAtAFrameAlreadyPlayedWaitsForTheNextPass) {
    attach();
    play(root, 10); // frames 0 .. 9 played, playhead at 10
    track->addNote(9, 20, 440.0, 1.0);
    auto* strings = static_cast<Multipluck*>(node->instrument(0));
    // The playhead goes from 10 to 999 without reaching frame 9 again; the 11 ticks after that end
    // exactly on it.
    play(root, 989); // up to frame 998
    EXPECT_EQ(strings->nextVoice(), 0u);
    play(root, 11); // frames 999, 0 .. 9
    EXPECT_EQ(strings->nextVoice(), 1u);
}

TEST_F(TrackPlayback, TheDrumKitPlaysItsSamples) {
    track->setInstrumentID(1);
    // A drum is chosen by the note's frequency, so the MIDI number is converted to hertz here.
    track->addNote(0, 10, noteFrequency(38), 1.0); // snare
    attach();
    std::vector<float> out = play(root, 1000);
    EXPECT_GT(testsupport::rms(out, 0, out.size()), 0.01);
}

// A kit whose snare sample is missing: it is found when the kit's sounds
// are read at start and told once, with the file's name; the snare's notes
// are skipped every loop, and the bass drum beside it still plays.
TEST(DrumSamples, AnUnreadableSampleSkipsItsNotesAndIsReportedOnce) {
    const std::filesystem::path kit =
        std::filesystem::temp_directory_path() / ("brindova-kit-" + std::to_string(getpid()));
    std::filesystem::create_directories(kit);
    for (const auto& sample : std::filesystem::directory_iterator(resourceRawwaves())) {
        if (sample.path().filename() != "snardrum.raw") {
            std::filesystem::copy_file(sample.path(), kit / sample.path().filename());
        }
    }
    // The path is passed without a trailing slash, yet the reported folder is expected to end in
    // one. Taking the report also clears it, which is why the second call must return nothing.
    instruments::prepare(kit.string());
    const std::optional<instruments::MissingDrumSamples> first =
        instruments::takeMissingDrumSamples();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->folder, kit.string() + "/");
    EXPECT_EQ(first->files, std::vector<std::string>{"snardrum.raw"});
    EXPECT_FALSE(instruments::takeMissingDrumSamples().has_value());

    const double snare = noteFrequency(38);
    const double bass = noteFrequency(36);
    Track snareOnly(2000, 1);
    snareOnly.addNote(0, 10, snare, 1.0);
    snareOnly.addNote(0, 10, snare, 1.0);
    Track both(2000, 1);
    both.addNote(0, 10, snare, 1.0);
    both.addNote(0, 10, bass, 1.0);
    Synthesizer snareRoot;
    snareRoot.addChild(new TrackSynthesizer(&snareOnly));
    Synthesizer bothRoot;
    bothRoot.addChild(new TrackSynthesizer(&both));

    std::vector<float> silent = play(snareRoot, 3 * 2000); // three loops
    std::vector<float> withBass = play(bothRoot, 3 * 2000);
    EXPECT_EQ(testsupport::rms(silent, 0, silent.size()), 0.0);
    EXPECT_GT(testsupport::rms(withBass, 4000, 6000), 0.001); // struck again on the third pass
    EXPECT_EQ(snareOnly.nextSample(), 0u);

    snareRoot.removeAllChildren();
    bothRoot.removeAllChildren();
    std::filesystem::remove_all(kit);
    // Puts the full kit back for later tests in this process, as the temporary folder has just
    // been deleted.
    instruments::prepare(resourceRawwaves());
    EXPECT_FALSE(instruments::takeMissingDrumSamples().has_value()); // the whole kit again
}

TEST(DrumSamples, FrequenciesOutsideTheKitsMapAreSkipped) {
    instruments::prepare(resourceRawwaves());
    Track track(1000, 1);
    // With A at 440 Hz as note 69, 0.5 Hz comes out near note -48 and 40000 Hz near 147, both off
    // the MIDI scale.
    track.addNote(0, 10, 0.5, 1.0);     // below MIDI note 0
    track.addNote(1, 10, 40000.0, 1.0); // above note 127
    Synthesizer root;
    root.addChild(new TrackSynthesizer(&track));
    std::vector<float> out = play(root, 1000);
    EXPECT_EQ(testsupport::rms(out, 0, out.size()), 0.0);
    root.removeAllChildren();
}

} // namespace
