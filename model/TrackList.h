#pragma once

// A list of tracks held outside the view (a project just read, a list in a
// test): it owns the list and every track in it until release() hands the
// tracks over. Move-only. An empty TrackList holds no list at all, which is
// not the same as a list of no tracks.

#include <vector>

class Track;

class TrackList {
public:
    TrackList() = default;
    // Takes `tracks` and every track in it.
    explicit TrackList(std::vector<Track*>* tracks) : m_tracks(tracks) {}
    ~TrackList();
    TrackList(TrackList&& other) noexcept;
    TrackList& operator=(TrackList&& other) noexcept;
    TrackList(const TrackList&) = delete;
    TrackList& operator=(const TrackList&) = delete;

    explicit operator bool() const { return m_tracks != nullptr; }
    std::vector<Track*>* get() const { return m_tracks; }
    std::vector<Track*>& operator*() const { return *m_tracks; }
    std::vector<Track*>* operator->() const { return m_tracks; }

    // The archive loader writes the list it builds straight into this slot,
    // so whatever it made before a failure is owned from its first allocation.
    std::vector<Track*>*& slot() { return m_tracks; }

    // Hands every track over to the caller and frees the list; afterwards
    // this holds no list.
    std::vector<Track*> release();

private:
    void reset();

    std::vector<Track*>* m_tracks = nullptr;
};
