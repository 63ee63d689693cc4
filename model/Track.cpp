#include "model/Track.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

TrackContent::TrackContent(unsigned int duration, const std::vector<Note>& notes)
    : m_duration(duration), m_notes(new std::vector<Note*>) {
    m_notes->reserve(notes.size());
    for (const Note& note : notes) {
        m_notes->push_back(new Note(note));
    }
}

TrackContent::~TrackContent() {
    for (Note* note : *m_notes) {
        delete note;
    }
    delete m_notes;
}

Track::Track() : Track(0, 0) {}

Track::Track(unsigned int duration, unsigned int instrumentID)
    : m_duration(duration), m_instrumentID(instrumentID),
      m_schedule(std::make_unique<const NoteSchedule>()) {
    m_notes = new std::vector<Note*>;
}

Track::~Track() {
    deleteNotes();
}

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

void Track::setVolumeDb(float db) {
    const float volume = std::clamp(db, kSilentDb, kLoudestDb);
    // Worked out here so the audio thread reads a plain factor.
    const float linear = volume <= kSilentDb ? 0.0f : std::pow(10.0f, volume / 20.0f);
    m_linearGain.store(linear, std::memory_order_relaxed);
    m_volumeDb.store(volume, std::memory_order_relaxed);
}

void Track::setPan(float pan) {
    // A value that is no number sits in the middle rather than poisoning the mix.
    m_pan.store(std::isnan(pan) ? 0.0f : std::clamp(pan, kHardLeft, kHardRight),
                std::memory_order_relaxed);
}

void Track::setSend(float send) {
    m_send.store(std::isnan(send) ? 0.0f : std::clamp(send, 0.0f, kMaxSend),
                 std::memory_order_relaxed);
}

bool Track::addNote(unsigned int startTime, unsigned int stopTime, double frequency,
                    double amplitude) {
    if (full()) {
        return false;
    }
    // Everything is allocated before the lock, so the audio thread can only
    // ever wait for the swap and the append themselves.
    auto note = std::make_unique<Note>(fold(startTime), fold(stopTime), frequency, amplitude);
    std::unique_ptr<const NoteSchedule> schedule = m_schedule->with(*note);
    if (m_notes->size() == m_notes->capacity()) {
        m_notes->reserve(std::max<std::size_t>(16, 2 * m_notes->capacity()));
    }
    {
        std::lock_guard lock(m_scheduleMutex);
        m_notes->push_back(note.release()); // room was made above: this cannot throw
        std::swap(m_schedule, schedule);
    }
    // The old schedule is freed here, off the lock.
    return true;
}

void Track::removeNote(Note* note) {
    auto found = std::find(m_notes->begin(), m_notes->end(), note);
    if (found == m_notes->end()) {
        return;
    }
    std::unique_ptr<const NoteSchedule> schedule = m_schedule->without(note);
    {
        std::lock_guard lock(m_scheduleMutex);
        std::swap(m_schedule, schedule);
    }
    // The list is the main thread's alone: it loses the note off the lock, and
    // the note goes once no schedule the audio thread reads still names it.
    m_notes->erase(found);
    delete note;
}

void Track::replaceSchedule(std::unique_ptr<const NoteSchedule> schedule) {
    std::lock_guard lock(m_scheduleMutex);
    std::swap(m_schedule, schedule);
}

void Track::prepareSwap(TrackContent& side) const {
    // A version past the current one, so the audio thread's cursor seeks afresh.
    side.m_schedule =
        std::make_unique<const NoteSchedule>(*side.m_notes, m_schedule->version() + 1);
}

void Track::swapContent(TrackContent& side) {
    assert(side.m_schedule != nullptr);
    {
        std::lock_guard lock(m_scheduleMutex);
        std::swap(m_schedule, side.m_schedule);
        std::swap(m_notes, side.m_notes);
        std::swap(m_duration, side.m_duration);
    }
    // The side keeps the former schedule until it is prepared again.
    m_nextSample.store(fold(nextSample()), std::memory_order_relaxed);
}
