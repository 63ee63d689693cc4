#pragma once

// The notes of one track as the audio thread strikes them: sorted by start
// frame (equal starts in the order they were added), with a version that
// changes with every new schedule. A schedule never changes once made: the
// main thread builds the next one off to the side and the track swaps it in.

#include "model/Note.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

class NoteSchedule {
public:
    // A note's start and sound, copied out of the note so the audio thread
    // reads one contiguous array. `note` is kept for identity only.
    struct Entry {
        unsigned int startTime;
        double frequency;
        double amplitude;
        const Note* note;
    };

    NoteSchedule() = default; // no notes, version 0
    // Main thread: the schedule of `notes` (in the order they were added).
    NoteSchedule(const std::vector<Note*>& notes, unsigned long version);

    // Main thread: the next version, with `note` after every entry of the same start.
    std::unique_ptr<const NoteSchedule> with(const Note& note) const;
    // Main thread: the next version, without `note`.
    std::unique_ptr<const NoteSchedule> without(const Note* note) const;

    unsigned long version() const { return m_version; }
    std::size_t size() const { return m_entries.size(); }
    const Entry& operator[](std::size_t index) const { return m_entries[index]; }

    // Audio thread: follows one track's playhead through its schedule, so a
    // frame costs the same however many notes the track holds. A new cursor
    // starts at entry 0 of the empty schedule, version 0, frame 0.
    class Cursor {
    public:
        // Strikes (calls `strike(entry)` for) every entry that starts at
        // `playhead`, in order, and returns the frames from `playhead` to the
        // next entry's start or the loop's end, whichever comes first (at
        // least 1): no note starts in between.
        template <class Strike>
        unsigned int strikeDue(const NoteSchedule& schedule, unsigned int duration,
                               unsigned int playhead, Strike&& strike) {
            if (m_version != schedule.version() || playhead < m_from || playhead > m_to ||
                playhead >= duration) {
                // A new schedule, a wrap or a skipped frame: find the place again.
                seek(schedule, playhead);
            }
            const std::size_t count = schedule.size();
            while (m_index < count && schedule[m_index].startTime == playhead) {
                strike(schedule[m_index]);
                ++m_index;
            }
            // Every entry from m_index on starts after this frame.
            const unsigned int next =
                m_index < count ? std::min(schedule[m_index].startTime, duration) : duration;
            m_from = playhead + 1;
            m_to = next;
            return next > playhead ? next - playhead : 1;
        }

    private:
        void seek(const NoteSchedule& schedule, unsigned int playhead);

        std::size_t m_index = 0;
        unsigned long m_version = 0;
        // The playheads for which m_index is the first entry not yet passed.
        unsigned int m_from = 0;
        unsigned int m_to = 0;
    };

private:
    std::vector<Entry> m_entries;
    unsigned long m_version = 0;
};
