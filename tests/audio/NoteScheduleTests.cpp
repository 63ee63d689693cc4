#include "audio/TrackSynthesizer.h"
#include "model/NoteSchedule.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/model/ArchiveTexts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Strike {
    double frequency;
    double amplitude;
    bool operator==(const Strike&) const = default;
};

// What a plain scan of the note list would strike at `playhead`.
std::vector<Strike> plainScan(const Track& track, unsigned int playhead) {
    std::vector<Strike> due;
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        const Note* note = track.noteAt(i);
        if (note->startTime() == playhead) {
            due.push_back({note->frequency(), note->amplitude()});
        }
    }
    return due;
}

// The first frame after `playhead` at which a note of the list starts, or the
// loop's end.
unsigned int nextStartAfter(const Track& track, unsigned int playhead) {
    unsigned int next = track.duration();
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        const unsigned int start = track.noteAt(i)->startTime();
        if (start > playhead && start < next) {
            next = start;
        }
    }
    return next;
}

// Many loops of random tracks, with notes added and removed between calls
// (at the playhead, just behind it, anywhere), frames passed over without a
// call (a track on an id without an instrument), jumps as long as the cursor
// says no note starts in between, and loop wraps: the cursor strikes exactly
// what a scan of every note would, in list order, and names the next start.
TEST(NoteScheduleCursor, StrikesExactlyWhatAPlainScanWould) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 40; ++round) {
        const unsigned int duration = std::uniform_int_distribution<unsigned int>(1, 300)(random);
        Track track(duration, 0);
        NoteSchedule::Cursor cursor;
        std::uniform_int_distribution<int> action(0, 99);
        std::uniform_int_distribution<unsigned int> anywhere(0, 3 * duration);
        unsigned int playhead = 0;
        int struck = 0;
        for (unsigned int step = 0; step < 12 * duration; ++step) {
            const int a = action(random);
            const double pitch = 100.0 + double(step);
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
            } else if (a < 36) {
                playhead = track.fold(playhead + 1); // passed over
                continue;
            }
            std::vector<Strike> strikes;
            const unsigned int untilNext = cursor.strikeDue(
                track.schedule(), duration, playhead, [&strikes](const NoteSchedule::Entry& entry) {
                    strikes.push_back({entry.frequency, entry.amplitude});
                });
            ASSERT_EQ(strikes, plainScan(track, playhead))
                << "round " << round << ", step " << step << ", frame " << playhead;
            ASSERT_EQ(playhead + untilNext, nextStartAfter(track, playhead))
                << "round " << round << ", step " << step << ", frame " << playhead;
            struck += int(strikes.size());
            const unsigned int jump =
                a < 60 ? 1 : std::uniform_int_distribution<unsigned int>(1, untilNext)(random);
            playhead = track.fold(playhead + jump);
        }
        EXPECT_GT(struck, 0);
    }
}

// A project's notes are not folded when loaded: one that starts at or past
// the loop's end is kept but never meets the playhead.
TEST(NoteScheduleCursor, LoadedNotesBeyondTheLoopNeverSound) {
    // The first track's note starts at frame 1000 of 176400; the second
    // track's two at 5000 and 90000 become 176400 and 4000000.
    std::string text = archivetexts::twoTracks();
    text.replace(text.find("6 5000 6000"), 11, "6 176400 6000");
    text.replace(text.find("7 90000 91000"), 13, "7 4000000 91000");
    TrackList tracks = readProjectArchive(text);
    ASSERT_TRUE(tracks);
    Track& loaded = *(*tracks)[1];
    ASSERT_EQ(loaded.numNotes(), 2u);
    EXPECT_EQ(loaded.noteAt(0)->startTime(), 176400u);

    NoteSchedule::Cursor cursor;
    int struck = 0;
    const auto count = [&struck](const NoteSchedule::Entry&) { ++struck; };
    for (unsigned int frame = 0; frame < loaded.duration(); ++frame) {
        cursor.strikeDue(loaded.schedule(), loaded.duration(), frame, count);
    }
    EXPECT_EQ(struck, 0);

    loaded.addNote(5, 6, 660.0, 1.0); // the loaded track still plays what is added
    for (unsigned int frame = 0; frame < loaded.duration(); ++frame) {
        cursor.strikeDue(loaded.schedule(), loaded.duration(), frame, count);
    }
    EXPECT_EQ(struck, 1);
}

// An instrument whose first strike fails the way an allocation would.
class FailingOnceInstrument : public Instrument {
public:
    void noteOn(stk::StkFloat, stk::StkFloat) override {
        if (!m_failed) {
            m_failed = true;
            throw std::bad_alloc();
        }
        ++m_struck;
    }
    void noteOff(stk::StkFloat) override {}
    stk::StkFloat tick(unsigned int = 0) override { return 0.0; }
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int = 0) override { return frames; }
    int struck() const { return m_struck; }

private:
    bool m_failed = false;
    int m_struck = 0;
};

class FailingOnceNode : public TrackSynthesizer {
public:
    using TrackSynthesizer::TrackSynthesizer;

protected:
    Instrument* makeInstrument(unsigned int) override { return new FailingOnceInstrument; }
};

// A throw between taking the schedule lock and releasing it (here a strike
// that runs out of memory) leaves the lock free: the next frame plays and the
// main thread's next note goes in, on any thread.
TEST(ScheduleLock, AThrowWhileStrikingLeavesTheLockFree) {
    using namespace std::chrono_literals;
    Track track(100, 0);
    track.addNote(0, 10, 440.0, 1.0);
    track.addNote(0, 10, 550.0, 1.0);
    Synthesizer root;
    auto* node = new FailingOnceNode(&track);
    root.addChild(node);
    EXPECT_THROW(root.tick(0.0), std::bad_alloc);

    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread other([&] {
        track.addNote(1, 10, 660.0, 1.0);
        track.setNextSample(0);
        root.tick(0.0); // frame 0 again: both notes at 0 strike
        root.tick(0.0); // frame 1: the new note
        done.set_value();
    });
    if (finished.wait_for(20s) != std::future_status::ready) {
        other.detach(); // it waits for ever on the lock left held
        FAIL() << "the schedule lock was left held";
    }
    other.join();
    EXPECT_EQ(track.numNotes(), 3u);
    EXPECT_EQ(static_cast<FailingOnceInstrument*>(node->instrument(0))->struck(), 3);
    root.removeAllChildren();
}

} // namespace
