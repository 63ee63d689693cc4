/*
 * Frees the tracks together with their list unless release() has handed them over; m_tracks is
 * nulled whenever the list is given up, so nothing is deleted twice.
 */
#include "model/TrackList.h"

#include "model/Track.h"

#include <utility>

TrackList::~TrackList() {
    reset();
}

TrackList::TrackList(TrackList&& other) noexcept
    : m_tracks(std::exchange(other.m_tracks, nullptr)) {}

TrackList& TrackList::operator=(TrackList&& other) noexcept {
    if (this != &other) {
        reset();
        m_tracks = std::exchange(other.m_tracks, nullptr);
    }
    return *this;
}

std::vector<Track*> TrackList::release() {
    std::vector<Track*> tracks;
    if (m_tracks != nullptr) {
        // Takes the pointers out first, so deleting the list leaves the tracks alive.
        tracks.swap(*m_tracks);
        delete std::exchange(m_tracks, nullptr);
    }
    return tracks;
}

void TrackList::reset() {
    if (m_tracks == nullptr) {
        return;
    }
    for (Track* track : *m_tracks) {
        delete track;
    }
    delete std::exchange(m_tracks, nullptr);
}
