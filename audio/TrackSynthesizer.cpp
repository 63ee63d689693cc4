#include "audio/TrackSynthesizer.h"

#include <algorithm>
#include <memory>

TrackSynthesizer::TrackSynthesizer(Track* track)
    : m_track(track), m_placement(track), m_gain(track->paused() ? 0.0 : track->gain()),
      m_pausedFrames(track->paused() ? kFadeFrames : 0) {}

// The slots free the instruments, on the main thread like every deletion of a node.
TrackSynthesizer::~TrackSynthesizer() = default;

void TrackSynthesizer::prepare() {
    // The Right key moves between the plucked string and the kit without
    // reaching the node, so both are made now, with the one the track starts
    // on; any other is made when the track is switched to it.
    prepareInstrument(kPluckedString);
    prepareInstrument(kDrumKit);
    prepareInstrument(m_track->instrumentID());
}

Instrument* TrackSynthesizer::prepareInstrument(unsigned int id) {
    if (m_instruments.empty(id)) {
        m_instruments.put(id, std::unique_ptr<Instrument>(makeInstrument(id)));
    }
    return instrument(id);
}

Instrument* TrackSynthesizer::makeInstrument(unsigned int id) {
    return instruments::make(id).release();
}

double TrackSynthesizer::synthesizeSelf(double /*input*/) {
    const bool paused = m_track->paused();
    if (paused && m_pausedFrames >= kFadeFrames) {
        strikeWaiting(nullptr); // a key struck while paused is not kept for later
        m_pass.stood(1);
        return 0.0; // faded out: the playhead and the voices wait
    }
    if (!paused && countingIn()) {
        strikeWaiting(nullptr); // the loop waits for the click's four beats
        m_pass.countIn(m_countedIn++, 1, m_countInFrames);
        return 0.0;
    }
    m_pausedFrames = paused ? m_pausedFrames + 1 : 0;
    const double goal = paused ? 0.0 : m_track->gain();
    m_gain += std::clamp(goal - m_gain, -kGainStep, kGainStep);

    double sample = 0.0;
    Instrument* playing = instrument(m_track->instrumentID());
    strikeWaiting(playing);
    if (playing != nullptr) {
        {
            Track::ScheduleLock notes(*m_track);
            strikeDue(*playing, notes.schedule(), m_track->nextSample());
        }
        sample = playing->tick();
    }
    m_pass.move(m_track->nextSample(), 1);
    m_track->advanceNextSample();
    return sample * m_gain;
}

void TrackSynthesizer::renderSelf(double* out, unsigned int frames) {
    const bool paused = m_track->paused();
    if (paused && m_pausedFrames >= kFadeFrames) {
        strikeWaiting(nullptr);            // a key struck while paused is not kept for later
        std::fill(out, out + frames, 0.0); // faded out: the playhead and the voices wait
        m_pass.stood(frames);
        return;
    }
    if (!paused && countingIn()) {
        // The count-in ends on a frame of its own: the loop plays on from it.
        const unsigned int wait = std::min(frames, m_countInFrames - m_countedIn);
        strikeWaiting(nullptr);
        std::fill(out, out + wait, 0.0);
        m_pass.countIn(m_countedIn, wait, m_countInFrames);
        m_countedIn += wait;
        if (wait < frames) {
            renderSelf(out + wait, frames - wait);
        }
        return;
    }
    if (paused || m_gain != m_track->gain()) {
        // A fade or a gain change under way moves every frame: frame by frame, as it does.
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] = synthesizeSelf(0.0);
        }
        m_level.measure(out, frames, 1);
        return;
    }
    m_pausedFrames = 0;
    m_pass.move(m_track->nextSample(), frames);
    Instrument* playing = instrument(m_track->instrumentID());
    strikeWaiting(playing);
    if (playing == nullptr) {
        std::fill(out, out + frames, 0.0);
    } else {
        Track::ScheduleLock notes(*m_track);
        unsigned int playhead = m_track->nextSample();
        for (unsigned int done = 0; done < frames;) {
            // No note starts inside a run, so the voices play it in a row.
            const unsigned int untilNext = strikeDue(*playing, notes.schedule(), playhead);
            const unsigned int run = std::min(frames - done, untilNext);
            playing->render(out + done, run);
            done += run;
            playhead = m_track->fold(playhead + run);
        }
    }
    m_track->advanceNextSample(frames);
    if (m_gain != 1.0) {
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] *= m_gain;
        }
    }
    m_level.measure(out, frames, 1);
}
