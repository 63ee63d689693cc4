#include "audio/TrackSynthesizer.h"

#include "audio/Multipluck.h"

#include <ostream>

#include <stk/Drummer.h>

std::atomic<bool> TrackSynthesizer::s_sampleFailed{false};
std::atomic<bool> TrackSynthesizer::s_sampleFailureReported{false};

TrackSynthesizer::TrackSynthesizer(Track* track)
    : m_track(track), m_instruments(new std::vector<stk::Instrmnt*>(2, nullptr)) {}

TrackSynthesizer::~TrackSynthesizer() {
    for (stk::Instrmnt*& instrument : *m_instruments) {
        delete instrument;
        instrument = nullptr;
    }
    delete m_instruments;
}

stk::Instrmnt* TrackSynthesizer::instrument(unsigned int id) {
    if (id >= m_instruments->size()) {
        return nullptr;
    }
    stk::Instrmnt*& slot = (*m_instruments)[id];
    if (slot == nullptr) {
        if (id == kPluckedString) {
            slot = new Multipluck(kLowestPluckedFrequency);
        } else {
            slot = new stk::Drummer();
        }
    }
    return slot;
}

void TrackSynthesizer::noteOn(stk::Instrmnt* instrument, const Note& note) {
    try {
        instrument->noteOn(note.frequency(), note.amplitude());
    } catch (const stk::StkError&) {
        // A drum sample that cannot be read: skip the note; the main thread tells.
        s_sampleFailed.store(true, std::memory_order_relaxed);
    }
}

double TrackSynthesizer::synthesizeSelf(double /*input*/) {
    double sample = 0.0;
    stk::Instrmnt* playing = instrument(m_track->instrumentID());
    const unsigned int playhead = m_track->nextSample();
    if (playing != nullptr) {
        m_track->lockNotes();
        const unsigned int count = m_track->numNotes();
        for (unsigned int i = 0; i < count; ++i) {
            const Note& note = *m_track->noteAt(i);
            if (note.startTime() == playhead) {
                noteOn(playing, note);
            }
        }
        m_track->unlockNotes();
        sample = playing->tick();
    }
    m_track->advanceNextSample();
    return sample;
}

bool TrackSynthesizer::reportSampleFailure(std::ostream& err, const std::string& rawwavePath) {
    if (!s_sampleFailed.load(std::memory_order_relaxed) ||
        s_sampleFailureReported.exchange(true)) {
        return false;
    }
    err << "brindova: a drum sample could not be read from " << rawwavePath
        << "; its notes are skipped." << std::endl;
    return true;
}
