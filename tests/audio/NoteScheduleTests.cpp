#include "audio/TrackSynthesizer.h"

#include <gtest/gtest.h>

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Strike {
    double frequency;
    double amplitude;
    bool operator==(const Strike&) const = default;
};

// An instrument that only remembers what it was asked to play.
class RecordingInstrument : public stk::Instrmnt {
public:
    explicit RecordingInstrument(std::vector<Strike>* strikes) : m_strikes(strikes) {}
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override {
        m_strikes->push_back({frequency, amplitude});
    }
    void noteOff(stk::StkFloat) override {}
    stk::StkFloat tick(unsigned int = 0) override { return 0.0; }
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int = 0) override { return frames; }

private:
    std::vector<Strike>* m_strikes;
};

class RecordingTrackSynthesizer : public TrackSynthesizer {
public:
    RecordingTrackSynthesizer(Track* track, std::vector<Strike>* strikes)
        : TrackSynthesizer(track), m_strikes(strikes) {}

protected:
    stk::Instrmnt* makeInstrument(unsigned int) override {
        return new RecordingInstrument(m_strikes);
    }

private:
    std::vector<Strike>* m_strikes;
};

// What a plain scan of the list would strike at the track's playhead.
std::vector<Strike> plainScan(const Track& track) {
    std::vector<Strike> due;
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        const Note* note = track.noteAt(i);
        if (note->startTime() == track.nextSample()) {
            due.push_back({note->frequency(), note->amplitude()});
        }
    }
    return due;
}

// Many loops of random tracks, with notes added and removed between frames
// (at the playhead, just behind it, anywhere), instruments switched to an id
// without a slot and back, and loop wraps: the schedule strikes exactly what
// a scan of every note would, frame by frame, in list order.
TEST(NoteSchedule, StrikesExactlyWhatAPlainScanWould) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 40; ++round) {
        const unsigned int duration = std::uniform_int_distribution<unsigned int>(1, 300)(random);
        Track track(duration, 0);
        std::vector<Strike> strikes;
        Synthesizer root;
        root.addChild(new RecordingTrackSynthesizer(&track, &strikes));
        std::uniform_int_distribution<int> action(0, 99);
        std::uniform_int_distribution<unsigned int> anywhere(0, 3 * duration);
        int struck = 0;
        for (unsigned int frame = 0; frame < 12 * duration; ++frame) {
            const int a = action(random);
            const unsigned int playhead = track.nextSample();
            const double pitch = 100.0 + double(frame);
            if (a < 10) {
                track.addNote(playhead, playhead + 5, pitch, 1.0);
            } else if (a < 15) {
                track.addNote(playhead + duration - 1, playhead, pitch, 0.5); // just behind
            } else if (a < 30) {
                track.addNote(anywhere(random), 0, pitch, 0.25);
            } else if (a < 33 && track.numNotes() > 0) {
                const auto which =
                    std::uniform_int_distribution<unsigned int>(0, track.numNotes() - 1)(random);
                track.removeNote(track.noteAt(which));
            } else if (a < 35) {
                track.setInstrumentID(track.instrumentID() == 0 ? 7 : 0);
            }
            const std::vector<Strike> expected =
                track.instrumentID() == 0 ? plainScan(track) : std::vector<Strike>{};
            strikes.clear();
            root.tick(0.0);
            ASSERT_EQ(strikes, expected) << "round " << round << ", frame " << frame;
            struck += int(strikes.size());
        }
        EXPECT_GT(struck, 0);
        root.removeAllChildren();
    }
}

// A project's notes are not folded when loaded: one that starts at or past
// the loop's end is kept but never meets the playhead.
TEST(NoteSchedule, LoadedNotesBeyondTheLoopNeverSound) {
    Track written(100, 0);
    written.addNote(10, 20, 440.0, 1.0);
    written.addNote(11, 20, 550.0, 1.0);
    std::ostringstream out;
    {
        boost::archive::text_oarchive archive(out);
        const Track* root = &written;
        archive << root;
    }
    // The notes' start frames, 10 and 11, become 100 and 4000.
    std::string text = out.str();
    text.replace(text.find(" 10 20 "), 7, " 100 20 ");
    text.replace(text.find(" 11 20 "), 7, " 4000 20 ");

    std::istringstream in(text);
    Track* loaded = nullptr;
    {
        boost::archive::text_iarchive archive(in);
        archive >> loaded;
    }
    ASSERT_EQ(loaded->numNotes(), 2u);
    EXPECT_EQ(loaded->noteAt(0)->startTime(), 100u);
    std::vector<Strike> strikes;
    Synthesizer root;
    root.addChild(new RecordingTrackSynthesizer(loaded, &strikes));
    for (int i = 0; i < 1000; ++i) {
        root.tick(0.0);
    }
    EXPECT_TRUE(strikes.empty());

    loaded->addNote(5, 6, 660.0, 1.0); // the loaded track still plays what is added
    for (int i = 0; i < 100; ++i) {
        root.tick(0.0);
    }
    EXPECT_EQ(strikes, (std::vector<Strike>{{660.0, 1.0}}));
    root.removeAllChildren();
    delete loaded;
}

} // namespace
