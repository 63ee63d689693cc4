/*
 * Builds start-sorted snapshots of a track's notes and finds a playhead's place in them. Adding or
 * removing a note copies the entries into a new schedule one version higher, and that number makes
 * a cursor search again instead of trusting its old index.
 */
#include "model/NoteSchedule.h"

#include <iterator>

namespace {

bool startsBefore(const NoteSchedule::Entry& a, const NoteSchedule::Entry& b) {
    return a.startTime < b.startTime;
}

} // namespace

NoteSchedule::NoteSchedule(const std::vector<Note*>& notes, unsigned long version)
    : m_version(version) {
    m_entries.reserve(notes.size());
    for (const Note* note : notes) {
        m_entries.push_back({note->startTime(), note->frequency(), note->amplitude(), note});
    }
    // Stable, because startsBefore treats equal starts as equivalent and a plain sort could
    // reorder them.
    std::stable_sort(m_entries.begin(), m_entries.end(), startsBefore);
}

std::unique_ptr<const NoteSchedule> NoteSchedule::with(const Note& note) const {
    const Entry entry{note.startTime(), note.frequency(), note.amplitude(), &note};
    auto next = std::make_unique<NoteSchedule>();
    next->m_version = m_version + 1;
    next->m_entries.reserve(m_entries.size() + 1);
    // After every note with the same start, so equal starts keep the order of addition.
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry, startsBefore);
    next->m_entries.insert(next->m_entries.end(), m_entries.begin(), at);
    next->m_entries.push_back(entry);
    next->m_entries.insert(next->m_entries.end(), at, m_entries.end());
    return next;
}

std::unique_ptr<const NoteSchedule> NoteSchedule::without(const Note* note) const {
    auto next = std::make_unique<NoteSchedule>();
    next->m_version = m_version + 1;
    next->m_entries.reserve(m_entries.size());
    // Matches by address, so another note with identical values stays; an unknown note still
    // yields a new version.
    std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(next->m_entries),
                 [note](const Entry& entry) { return entry.note != note; });
    return next;
}

// Binary search for the first entry not before the playhead: with starts 0, 100, 100, 300, frame
// 100 gives index 1 and frame 301 gives 4, the end. strikeDue sets m_from and m_to afterwards.
void NoteSchedule::Cursor::seek(const NoteSchedule& schedule, unsigned int playhead) {
    const auto first = std::lower_bound(
        schedule.m_entries.begin(), schedule.m_entries.end(), playhead,
        [](const Entry& entry, unsigned int frame) { return entry.startTime < frame; });
    m_index = std::size_t(first - schedule.m_entries.begin());
    m_version = schedule.version();
}
