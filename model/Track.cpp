#include "model/Track.h"

#include <algorithm>

Track::Track() : m_notes(new std::vector<Note*>) {}

Track::Track(unsigned int duration, unsigned int instrumentID)
    : m_duration(duration), m_instrumentID(instrumentID), m_notes(new std::vector<Note*>) {}

Track::~Track() { deleteNotes(); }

void Track::deleteNotes() {
    if (m_notes == nullptr) {
        return;
    }
    for (Note* note : *m_notes) {
        delete note;
    }
    delete m_notes;
    m_notes = nullptr;
}

void Track::setNextSample(unsigned int sample) {
    m_nextSample.store(fold(sample), std::memory_order_relaxed);
}

void Track::addNote(unsigned int startTime, unsigned int stopTime, double frequency,
                    double amplitude) {
    // Allocate before the lock, so the audio thread can only ever wait for the append.
    auto* note = new Note(fold(startTime), fold(stopTime), frequency, amplitude);
    std::lock_guard lock(m_mutex);
    m_notes->push_back(note);
}

void Track::removeNote(Note* note) {
    std::lock_guard lock(m_mutex);
    auto found = std::find(m_notes->begin(), m_notes->end(), note);
    if (found != m_notes->end()) {
        delete *found;
        m_notes->erase(found);
    }
}
