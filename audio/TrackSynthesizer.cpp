#include "audio/TrackSynthesizer.h"

#include "audio/DrumKit.h"
#include "audio/Instruments.h"
#include "audio/Multipluck.h"

#include <algorithm>

TrackSynthesizer::TrackSynthesizer(Track* track)
    : m_track(track), m_instruments(new std::vector<Instrument*>(2, nullptr)),
      m_drumSamples(instruments::drumSamples()) {}

TrackSynthesizer::~TrackSynthesizer() {
    for (Instrument*& instrument : *m_instruments) {
        delete instrument;
        instrument = nullptr;
    }
    delete m_instruments;
}

Instrument* TrackSynthesizer::instrument(unsigned int id) {
    if (id >= m_instruments->size()) {
        return nullptr;
    }
    Instrument*& slot = (*m_instruments)[id];
    if (slot == nullptr) {
        slot = makeInstrument(id);
    }
    return slot;
}

Instrument* TrackSynthesizer::makeInstrument(unsigned int id) {
    if (id == kPluckedString) {
        return new Multipluck(kLowestPluckedFrequency);
    }
    return new DrumKit(m_drumSamples);
}

double TrackSynthesizer::synthesizeSelf(double /*input*/) {
    double sample = 0.0;
    Instrument* playing = instrument(m_track->instrumentID());
    if (playing != nullptr) {
        {
            Track::ScheduleLock notes(*m_track);
            strikeDue(*playing, notes.schedule(), m_track->nextSample());
        }
        sample = playing->tick();
    }
    m_track->advanceNextSample();
    return sample;
}

void TrackSynthesizer::renderSelf(double* out, unsigned int frames) {
    Instrument* playing = instrument(m_track->instrumentID());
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
}
