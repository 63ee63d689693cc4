#pragma once

// The sound-tree node that plays one track: on each frame it strikes the
// notes that start at the track's playhead on the track's instrument, takes
// one sample from that instrument and moves the playhead on by one frame.
// Over a whole buffer it does the same in runs: the voices play through the
// frames between two note starts in a row.

#include "audio/DrumSamples.h"
#include "audio/Instrument.h"
#include "audio/StrikeQueue.h"
#include "audio/Synthesizer.h"
#include "model/NoteSchedule.h"
#include "model/Track.h"

#include <memory>
#include <vector>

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

    // main thread: the drum kit, once made, plays the sounds read at start-up
    explicit TrackSynthesizer(Track* track);
    ~TrackSynthesizer() override;

    Track* track() const { return m_track; }

    // main thread: the note sounds at the node's next pass, on the instrument
    // the track has then, whatever the schedule holds. False when too many
    // strikes are already waiting; the note is then not struck.
    bool strike(double frequency, double amplitude) {
        return m_strikes.push({frequency, amplitude});
    }

    // audio thread: made the first time the track names it (that first call
    // allocates); null for an id without a slot
    Instrument* instrument(unsigned int id);
    // audio thread: reads no file; waits only on the track's schedule lock
    double synthesizeSelf(double input) override;
    // audio thread: as many frames of synthesizeSelf, taking the track's
    // schedule lock once
    void renderSelf(double* out, unsigned int frames) override;

protected:
    // audio thread, once per slot: the instrument of a slot that has one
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
    std::vector<Instrument*>* m_instruments;
    std::shared_ptr<const DrumSamples> m_drumSamples;
    NoteSchedule::Cursor m_cursor; // audio thread only
    StrikeQueue m_strikes;

    // Audio thread only: the gain now applied, moving toward the track's,
    // and how many frames the pause has faded for.
    double m_gain;
    unsigned int m_pausedFrames;
};
