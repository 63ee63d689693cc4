#pragma once

// The sound-tree node that plays one track: on each frame it strikes the
// notes that start at the track's playhead on the track's instrument, takes
// one sample from that instrument and moves the playhead on by one frame.
//
// It finds the due notes through the track's schedule (notes sorted by start)
// with a cursor that follows the playhead, so a frame costs the same however
// many notes the track holds.

#include "audio/Synthesizer.h"
#include "model/Track.h"

#include <atomic>
#include <bitset>
#include <iosfwd>
#include <string>
#include <vector>

#include <stk/Instrmnt.h>

class TrackSynthesizer : public Synthesizer {
public:
    static constexpr unsigned int kPluckedString = 0;
    static constexpr unsigned int kDrumKit = 1;
    static constexpr double kLowestPluckedFrequency = 110.0;
    // A pause fades out over this many frames (about 6 ms) before the
    // playhead stands still; every gain change moves at most kGainStep a
    // frame, so the loudest track fades fully within the same time.
    static constexpr unsigned int kFadeFrames = 256;
    static constexpr double kGainStep = 2.0 / kFadeFrames;

    explicit TrackSynthesizer(Track* track);
    ~TrackSynthesizer() override;

    Track* track() const { return m_track; }

    // audio thread: made on first use (the only allocation the node makes);
    // null for an id without a slot
    stk::Instrmnt* instrument(unsigned int id);
    // audio thread: no I/O of its own; waits only on the parent's and the track's locks
    double synthesizeSelf(double input) override;

    // main thread: if a drum sample could not be read since start-up, says so
    // on `err`, once per run. Returns whether it printed.
    static bool reportSampleFailure(std::ostream& err, const std::string& rawwavePath);

protected:
    // audio thread, once per slot: the instrument of a slot that has one
    virtual stk::Instrmnt* makeInstrument(unsigned int id);

private:
    void noteOn(stk::Instrmnt* instrument, unsigned int id, const ScheduledNote& note);
    void startDueNotes(stk::Instrmnt* instrument, unsigned int id, unsigned int playhead);

    Track* m_track;
    std::vector<stk::Instrmnt*>* m_instruments;

    // Audio thread only: the gain now applied, moving toward the track's,
    // and how many frames the pause has faded for.
    double m_gain;
    unsigned int m_pausedFrames;

    // Drum sounds whose sample could not be read. STK's kit keeps a failed
    // sound half set up, and striking it again would play from no data, so
    // its notes are skipped from then on.
    std::bitset<128> m_unreadableDrums;

    // Audio thread only: the first schedule entry not yet passed in this
    // loop, valid while the schedule version and the expected playhead hold
    // (a new node starts at entry 0 of the empty schedule, version 0, frame 0).
    std::size_t m_cursor = 0;
    unsigned long m_cursorVersion = 0;
    unsigned int m_cursorPlayhead = 0;

    static std::atomic<bool> s_sampleFailed;
    static std::atomic<bool> s_sampleFailureReported;
};
