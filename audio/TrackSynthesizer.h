#pragma once

// The sound-tree node that plays one track: on each frame it strikes the
// notes that start at the track's playhead on the track's instrument, takes
// one sample from that instrument and moves the playhead on by one frame.
// Over a whole buffer it does the same in runs: the voices play through the
// frames between two note starts in a row.

#include "audio/Instrument.h"
#include "audio/InstrumentSlots.h"
#include "audio/Instruments.h"
#include "audio/LoopPass.h"
#include "audio/LevelMeter.h"
#include "audio/StrikeQueue.h"
#include "audio/Synthesizer.h"
#include "audio/TrackPlacement.h"
#include "model/NoteSchedule.h"
#include "model/Track.h"

#include <algorithm>

class TrackSynthesizer : public Synthesizer {
public:
    static constexpr unsigned int kPluckedString = instruments::kPluckedString;
    static constexpr unsigned int kDrumKit = instruments::kDrumKit;
    static constexpr double kLowestPluckedFrequency = instruments::kLowestPluckedFrequency;
    // A pause fades out over this many frames (about 6 ms) before the
    // playhead stands still; every gain change moves at most kGainStep a
    // frame, so the loudest track fades fully within the same time.
    static constexpr unsigned int kFadeFrames = 256;
    static constexpr double kGainStep = 2.0 / kFadeFrames;

    // main thread; the instruments are made when the node is hung
    explicit TrackSynthesizer(Track* track);
    ~TrackSynthesizer() override;

    Track* track() const { return m_track; }

    // main thread: the note sounds at the node's next pass, on the instrument
    // the track has then, whatever the schedule holds. False when too many
    // strikes are already waiting; the note is then not struck.
    bool strike(double frequency, double amplitude) {
        return m_strikes.push({frequency, amplitude});
    }

    // main thread, before the node is hung: the two the Right key moves
    // between and the track's own, so that key's switch only has the node
    // pick another; any other is made by prepareInstrument() first
    void prepare() override;
    // main thread: makes the instrument of `id` unless the node has it, and
    // hands it over; call it before the track names an id the node may lack.
    // Null for an id without an instrument.
    Instrument* prepareInstrument(unsigned int id);
    // either thread: the instrument of `id` the main thread handed over, or
    // null; never makes one
    Instrument* instrument(unsigned int id) const { return m_instruments.at(id); }
    // audio thread: where the stereo mix places this node's sound
    TrackPlacement& placement() { return m_placement; }

    // main thread, while the root holds the audio thread's pass: an
    // unpaused node waits `length` frames in silence, its playhead still,
    // and plays on from the frame after them; `done` of them have passed
    // already (0 and 0: it plays at once)
    void countIn(unsigned int length, unsigned int done = 0) {
        m_countInFrames = length;
        m_countedIn = std::min(done, length);
    }
    unsigned int countInFrames() const { return m_countInFrames; }
    unsigned int countedIn() const { return m_countedIn; }
    // audio thread: where the passes since the last clearPass() went, for
    // the click that follows the loop
    const LoopPass& pass() const { return m_pass; }
    void clearPass() { m_pass.clear(); }

    // audio thread: reads no file; waits only on the track's schedule lock
    double synthesizeSelf(double input) override;
    // audio thread: as many frames of synthesizeSelf, taking the track's
    // schedule lock once
    void renderSelf(double* out, unsigned int frames) override;
    // main thread: how loud the track played, after its gain, since the last look
    LevelMeter& level() { return m_level; }

protected:
    // main thread, once per slot: a new instrument for `id`, or null
    virtual Instrument* makeInstrument(unsigned int id);

private:
    // audio thread, at the start of every pass (a frame or a buffer): the
    // strikes the keys sent since the last one; a track without an
    // instrument drops them
    void strikeWaiting(Instrument* playing) {
        m_strikes.drain([playing](const Strike& strike) {
            if (playing != nullptr) {
                playing->noteOn(strike.frequency, strike.amplitude);
            }
        });
    }
    // audio thread, under the schedule lock: the frames until the next note starts
    unsigned int strikeDue(Instrument& playing, const NoteSchedule& schedule,
                           unsigned int playhead) {
        return m_cursor.strikeDue(schedule, m_track->duration(), playhead,
                                  [&playing](const NoteSchedule::Entry& note) {
                                      playing.noteOn(note.frequency, note.amplitude);
                                  });
    }

    Track* m_track;
    InstrumentSlots m_instruments;
    NoteSchedule::Cursor m_cursor; // audio thread only
    StrikeQueue m_strikes;
    TrackPlacement m_placement; // audio thread only, after construction
    LevelMeter m_level;

    // Audio thread only: the gain now applied, moving toward the track's,
    // and how many frames the pause has faded for.
    double m_gain;
    unsigned int m_pausedFrames;
    // The count-in's frames and those waited out; it waits while fewer.
    unsigned int m_countInFrames = 0;
    unsigned int m_countedIn = 0;
    bool countingIn() const { return m_countedIn < m_countInFrames; }
    LoopPass m_pass;
};
