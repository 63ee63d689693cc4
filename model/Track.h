#pragma once

// One loop of the performance: a fixed number of sample frames, a playhead
// that walks through them, the instrument that plays them and the notes in it.
//
// Shared by two threads. The audio thread reads the instrument id and the
// schedule and advances the playhead; the main thread does everything else.
// The playhead and instrument id are atomic cells. The notes are kept twice:
// the list in the order they were added, which only the main thread reads
// (drawing and the archive), and the schedule, the same notes sorted by start
// frame, which the audio thread reads under m_scheduleMutex. The main thread
// builds each new schedule off to the side and only swaps it in under that lock.

#include "model/Note.h"
#include "model/NoteSchedule.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/vector.hpp>

class Track;

// A duration and a list of notes waiting to take a track's place, and,
// once swapped in, the track's former ones: a re-timing and its undoing
// swap the same two sides back and forth, so notes stay the same objects.
class TrackContent {
public:
    TrackContent(unsigned int duration, const std::vector<Note>& notes);
    ~TrackContent();
    TrackContent(const TrackContent&) = delete;
    TrackContent& operator=(const TrackContent&) = delete;
    unsigned int duration() const { return m_duration; }
    unsigned int numNotes() const { return static_cast<unsigned int>(m_notes->size()); }
    const Note& noteAt(unsigned int index) const { return *m_notes->at(index); }

private:
    friend class Track;
    unsigned int m_duration;
    std::vector<Note*>* m_notes;
    std::unique_ptr<const NoteSchedule> m_schedule; // made by Track::prepareSwap
};

class Track {
public:
    Track(); // for the archive loader only
    Track(unsigned int duration, unsigned int instrumentID);
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    unsigned int nextSample() const { return m_nextSample.load(std::memory_order_relaxed); }
    void setNextSample(unsigned int sample);
    // audio thread: one store, so no reader ever sees the duration itself
    void advanceNextSample() {
        const unsigned int next = nextSample() + 1;
        m_nextSample.store(next >= m_duration ? 0 : next, std::memory_order_relaxed);
    }
    // audio thread: `frames` frames at once, as one store
    void advanceNextSample(unsigned int frames) {
        m_nextSample.store(fold(nextSample() + frames), std::memory_order_relaxed);
    }

    unsigned int duration() const { return m_duration; }
    unsigned int instrumentID() const { return m_instrumentID.load(std::memory_order_relaxed); }
    void setInstrumentID(unsigned int id) { m_instrumentID.store(id, std::memory_order_relaxed); }

    // The track's place in the mix, set by the main thread; its node follows
    // with a ramp. Volume runs from kSilentDb (silent) to kLoudestDb, 0 dB
    // plays the notes as they are.
    static constexpr float kSilentDb = -60.0f;
    static constexpr float kLoudestDb = 6.0f;
    float volumeDb() const { return m_volumeDb.load(std::memory_order_relaxed); }
    void setVolumeDb(float db); // clamped into the range
    bool muted() const { return m_muted.load(std::memory_order_relaxed); }
    void setMuted(bool muted) { m_muted.store(muted, std::memory_order_relaxed); }
    // The linear gain the node moves toward: 0 when muted or silent.
    double gain() const {
        return muted() ? 0.0 : double(m_linearGain.load(std::memory_order_relaxed));
    }
    // Where the track sits between the speakers, -1 (left) to +1 (right),
    // and how much of it goes to the project's reverb, 0 (dry) to 1; set by
    // the main thread, followed by its node with a ramp. Clamped into range.
    static constexpr float kHardLeft = -1.0f;
    static constexpr float kHardRight = 1.0f;
    static constexpr float kMaxSend = 1.0f;
    float pan() const { return m_pan.load(std::memory_order_relaxed); }
    void setPan(float pan);
    float send() const { return m_send.load(std::memory_order_relaxed); }
    void setSend(float send);
    // Paused, the node fades out and then holds the playhead still.
    bool paused() const { return m_paused.load(std::memory_order_relaxed); }
    void setPaused(bool paused) { m_paused.store(paused, std::memory_order_relaxed); }

    // main thread: the note list, in the order the notes were added
    unsigned int numNotes() const { return static_cast<unsigned int>(m_notes->size()); }
    Note* noteAt(unsigned int index) const { return m_notes->at(index); }
    // The most notes one track holds. The fastest playing, some 20 notes a
    // second, takes more than three minutes on one loop to fill it, while each
    // added note copies the track's schedule (32 bytes a note: 128 KiB here)
    // and the view draws every note of every track each frame, as measured
    // up to 16 tracks of 1000 notes. The archive reader refuses more.
    static constexpr unsigned int kMaxNotes = 4096;
    bool full() const { return numNotes() >= kMaxNotes; }
    // false, and nothing added, when the track is full
    bool addNote(unsigned int startTime, unsigned int stopTime, double frequency, double amplitude);
    void removeNote(Note* note);

    void select() { m_selected = true; }
    void deselect() { m_selected = false; }
    bool selected() const { return m_selected; }

    // Main thread, off every lock: makes the side's schedule, so that the
    // swap itself allocates nothing.
    void prepareSwap(TrackContent& side) const;
    // Main thread, while the sound tree's root holds the audio thread's pass
    // (the playhead and the duration are read there): exchanges the
    // duration and the notes with the prepared side. The playhead stays as
    // it is, folded into the new duration.
    void swapContent(TrackContent& side);

    // main thread: the schedule the audio thread reads next; only this thread
    // swaps it, so it reads it without the lock
    const NoteSchedule& schedule() const { return *m_schedule; }

    // Audio thread: the schedule, held for as long as the lock lives. The
    // lock is released however the holder's scope is left, so a throw while
    // striking can never leave the main thread's next addNote waiting for ever.
    class ScheduleLock {
    public:
        explicit ScheduleLock(Track& track) : m_track(track) { m_track.lockNotes(); }
        ~ScheduleLock() { m_track.unlockNotes(); }
        ScheduleLock(const ScheduleLock&) = delete;
        ScheduleLock& operator=(const ScheduleLock&) = delete;
        const NoteSchedule& schedule() const { return *m_track.m_schedule; }

    private:
        Track& m_track;
    };

    // A position folded into the loop. A track of duration 0 (only a damaged
    // archive can carry one) has no frames, so every position folds to 0.
    unsigned int fold(unsigned int position) const {
        return m_duration == 0 ? 0 : position % m_duration;
    }

private:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& m_duration;
        unsigned int id = instrumentID();
        ar& id;
        setInstrumentID(id);
        if constexpr (Archive::is_loading::value) {
            // The archive hands back a list of its own; the empty one made by
            // Track() would otherwise leak.
            deleteNotes();
        }
        ar& m_notes;
        if constexpr (Archive::is_loading::value) {
            replaceSchedule(
                std::make_unique<const NoteSchedule>(*m_notes, m_schedule->version() + 1));
        }
    }
    void lockNotes() { m_scheduleMutex.lock(); }
    void unlockNotes() { m_scheduleMutex.unlock(); }
    void deleteNotes();
    void replaceSchedule(std::unique_ptr<const NoteSchedule> schedule);

    std::atomic<unsigned int> m_nextSample{0};
    unsigned int m_duration = 0;
    std::atomic<unsigned int> m_instrumentID{0};
    std::atomic<float> m_volumeDb{0.0f};
    std::atomic<float> m_linearGain{1.0f};
    std::atomic<bool> m_muted{false};
    std::atomic<float> m_pan{0.0f};
    std::atomic<float> m_send{0.0f};
    std::atomic<bool> m_paused{false};
    std::vector<Note*>* m_notes = nullptr;
    bool m_selected = false;
    std::mutex m_scheduleMutex;
    std::unique_ptr<const NoteSchedule> m_schedule;
};
