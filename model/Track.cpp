#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

namespace {

bool startsBefore(const ScheduledNote& a, const ScheduledNote& b) {
    return a.startTime < b.startTime;
}

} // namespace

Track::Track() : Track(0, 0) {}

Track::Track(unsigned int duration, unsigned int instrumentID)
    : m_duration(duration), m_instrumentID(instrumentID) {
    // Neither list may be left behind if the other cannot be made.
    auto notes = std::make_unique<std::vector<Note*>>();
    m_schedule = new NoteSchedule;
    m_notes = notes.release();
}

Track::~Track() {
    deleteNotes();
    delete m_schedule;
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

void Track::addNote(unsigned int startTime, unsigned int stopTime, double frequency,
                    double amplitude) {
    // Everything is allocated before the lock, so the audio thread can only
    // ever wait for the swap and the append themselves.
    auto note = std::make_unique<Note>(fold(startTime), fold(stopTime), frequency, amplitude);
    const ScheduledNote entry{note->startTime(), frequency, amplitude, note.get()};
    auto schedule = std::make_unique<NoteSchedule>();
    schedule->reserve(m_schedule->size() + 1);
    // After every note with the same start, so equal starts keep the order of addition.
    auto at = std::upper_bound(m_schedule->begin(), m_schedule->end(), entry, startsBefore);
    schedule->insert(schedule->end(), m_schedule->begin(), at);
    schedule->push_back(entry);
    schedule->insert(schedule->end(), at, m_schedule->end());
    // Only the main thread reads the list itself, so growing it needs no lock.
    if (m_notes->size() == m_notes->capacity()) {
        m_notes->reserve(std::max<std::size_t>(16, 2 * m_notes->capacity()));
    }

    NoteSchedule* old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_notes->push_back(note.release()); // room was made above: this cannot throw
        old = std::exchange(m_schedule, schedule.release());
        ++m_scheduleVersion;
    }
    delete old;
}

void Track::removeNote(Note* note) {
    auto found = std::find(m_notes->begin(), m_notes->end(), note);
    if (found == m_notes->end()) {
        return;
    }
    auto schedule = std::make_unique<NoteSchedule>();
    schedule->reserve(m_schedule->size());
    std::copy_if(m_schedule->begin(), m_schedule->end(), std::back_inserter(*schedule),
                 [note](const ScheduledNote& entry) { return entry.note != note; });

    NoteSchedule* old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_notes->erase(found);
        delete note;
        old = std::exchange(m_schedule, schedule.release());
        ++m_scheduleVersion;
    }
    delete old;
}

NoteSchedule* Track::buildSchedule() const {
    auto schedule = std::make_unique<NoteSchedule>();
    if (m_notes != nullptr) {
        schedule->reserve(m_notes->size());
        for (const Note* note : *m_notes) {
            if (note != nullptr) {
                schedule->push_back(
                    {note->startTime(), note->frequency(), note->amplitude(), note});
            }
        }
    }
    std::stable_sort(schedule->begin(), schedule->end(), startsBefore);
    return schedule.release();
}

void Track::replaceSchedule(NoteSchedule* schedule) {
    NoteSchedule* old = nullptr;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_schedule, schedule);
        ++m_scheduleVersion;
    }
    delete old;
}
