#include "audio/AudioStream.h"
#include "audio/Synthesizer.h"
#include "model/NotePlacement.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A stream that opens nothing (or fails to) but says how far behind the
// playhead the performer hears.
class LatencyOnlyStream : public AudioStream {
public:
    LatencyOnlyStream(unsigned int latency, bool opens) : m_latency(latency), m_opens(opens) {}
    bool open(Synthesizer* root) override {
        played = root;
        return m_opens;
    }
    unsigned int outputLatencyFrames() const override { return m_latency; }
    Synthesizer* played = nullptr;

private:
    unsigned int m_latency;
    bool m_opens;
};

// Two tracks, the newest current, the oldest's playhead moved on.
struct TwoTracks {
    TwoTracks() {
        p.setLatencyCompensation(false);
        p.addTrack();
        p.addTrack();
        first().setNextSample(5000);
    }
    Track& first() const { return *p.tracks()[0]; }
    Track& second() const { return *p.tracks()[1]; }
    Performance p;
};

TEST(PerformanceNotes, ANoteGoesIntoTheTrackNamedNotTheCurrentOne) {
    TwoTracks t;
    ASSERT_EQ(t.p.currentTrack(), 1);
    Note* note = t.p.insertNote(t.first(), 69);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(t.first().numNotes(), 1u);
    EXPECT_EQ(t.first().noteAt(0), note);
    EXPECT_EQ(t.second().numNotes(), 0u);
    EXPECT_EQ(note->startTime(), 5000 + noteplacement::kLead);
    EXPECT_EQ(note->stopTime(), 5000 + noteplacement::kLead + 1000);
    EXPECT_NEAR(note->frequency(), 440.0, 1e-6);
    EXPECT_EQ(note->amplitude(), 1.0);
}

TEST(PerformanceNotes, ANotePlacedAheadNearTheLoopsEndFoldsToItsStart) {
    TwoTracks t;
    t.first().setNextSample(t.first().duration() - 100);
    const Note* note = t.p.insertNote(t.first(), 60, 0.5);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->startTime(), noteplacement::kLead - 100);
    EXPECT_EQ(note->amplitude(), 0.5);
}

// With compensation the note is stored where the performer heard the loop:
// the stream's latency behind the playhead.
TEST(PerformanceNotes, ACompensatedNoteIsStoredWhereTheStreamWasHeard) {
    TwoTracks t;
    auto stream = std::make_unique<LatencyOnlyStream>(1200, true);
    LatencyOnlyStream* heard = stream.get();
    ASSERT_TRUE(t.p.play(std::move(stream)));
    EXPECT_EQ(heard->played, t.p.synthesizer());
    EXPECT_EQ(t.p.audioStream(), heard);
    t.p.setLatencyCompensation(true);
    const Note* note = t.p.insertNote(t.first(), 69);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->startTime(), 5000u - 1200u);
    EXPECT_EQ(note->startTime(), noteplacement::heardPosition(5000, 1200, t.first().duration()));
}

// A stream whose last callback left the playhead `behind` frames ahead of
// where the stream stands now.
class BetweenCallbacksStream : public LatencyOnlyStream {
public:
    BetweenCallbacksStream(unsigned int latency, unsigned int behind)
        : LatencyOnlyStream(latency, true), m_behind(behind) {}
    unsigned int playheadNow(const Track& track) const override {
        return noteplacement::heardPosition(track.nextSample(), m_behind, track.duration());
    }

private:
    unsigned int m_behind;
};

// The latency counts from where the stream stands between two callbacks, so
// a compensated note goes back from there, not from the last callback's
// playhead; a note placed ahead still goes ahead of the playhead itself,
// which is where the audio thread will look.
TEST(PerformanceNotes, ACompensatedNoteCountsBackFromWhereTheStreamStandsNow) {
    TwoTracks t;
    ASSERT_TRUE(t.p.play(std::make_unique<BetweenCallbacksStream>(1200, 150)));
    t.p.setLatencyCompensation(true);
    const Note* note = t.p.insertNote(t.first(), 69);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->startTime(), 5000u - 150u - 1200u);

    t.p.setLatencyCompensation(false);
    const Note* ahead = t.p.insertNote(t.first(), 69);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->startTime(), 5000u + noteplacement::kLead);
}

TEST(PerformanceStream, AStreamThatDoesNotOpenIsToldAndNoneIsNothingToOpen) {
    Performance p;
    EXPECT_TRUE(p.play(nullptr));
    EXPECT_EQ(p.audioStream(), nullptr);
    EXPECT_FALSE(p.play(std::make_unique<LatencyOnlyStream>(0, false)));
    p.stop();
    EXPECT_EQ(p.audioStream(), nullptr);
}

// Taking a note back and putting it again are inverse steps, whatever
// other notes came in between: the note handed back is the one that goes.
TEST(PerformanceNotes, TheNoteHandedBackIsTheOneTakenAndPutBack) {
    TwoTracks t;
    Note* mine = t.p.insertNote(t.first(), 69);
    ASSERT_NE(mine, nullptr);
    const unsigned int start = mine->startTime();
    const unsigned int stop = mine->stopTime();
    t.first().setNextSample(9000);
    t.p.insertNote(t.first(), 72);
    t.p.insertNote(t.second(), 60);

    t.p.removeNote(t.first(), mine);
    ASSERT_EQ(t.first().numNotes(), 1u);
    EXPECT_EQ(t.first().noteAt(0)->startTime(), 9000 + noteplacement::kLead);
    ASSERT_EQ(t.first().schedule().size(), 1u);
    EXPECT_EQ(t.second().numNotes(), 1u);

    Note* again = t.p.addNote(t.first(), start, stop, 440.0, 1.0);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(t.first().numNotes(), 2u);
    EXPECT_EQ(t.first().noteAt(1), again);
    EXPECT_EQ(again->startTime(), start);
    EXPECT_EQ(again->stopTime(), stop);
    EXPECT_EQ(t.first().schedule().size(), 2u);
}

} // namespace
