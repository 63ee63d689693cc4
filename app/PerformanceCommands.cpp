#include "app/PerformanceCommands.h"

#include "app/BV2OpenGLView.h"
#include "model/Track.h"

#include <utility>

AddNoteCommand::AddNoteCommand(BV2OpenGLView* view, Track* track, int noteNumber, double amplitude)
    : m_view(view), m_track(track), m_noteNumber(noteNumber), m_strength(amplitude) {}

void AddNoteCommand::redo() {
    if (!m_placed) {
        m_view->insertNote(m_noteNumber, m_strength);
        m_placed = true;
        m_note = m_track->noteAt(m_track->numNotes() - 1);
        m_start = m_note->startTime();
        m_stop = m_note->stopTime();
        m_frequency = m_note->frequency();
        m_amplitude = m_note->amplitude();
        return;
    }
    m_track->addNote(m_start, m_stop, m_frequency, m_amplitude);
    m_note = m_track->noteAt(m_track->numNotes() - 1);
}

void AddNoteCommand::undo() {
    // The track's own removal swaps in a schedule without the note under its lock.
    m_track->removeNote(m_note);
    m_note = nullptr;
}

AddTrackCommand::AddTrackCommand(BV2OpenGLView* view) : m_view(view) {}

AddTrackCommand::~AddTrackCommand() {
    if (m_owned) {
        delete m_track;
    }
}

void AddTrackCommand::redo() {
    m_previousCurrent = m_view->currentTrack();
    if (m_track == nullptr) {
        m_view->addTrack();
        m_track = m_view->tracks().back();
        m_index = int(m_view->tracks().size()) - 1;
        return;
    }
    m_view->putTrack(m_track, m_index);
    m_owned = false;
}

void AddTrackCommand::undo() {
    m_index = m_view->takeTrack(m_track);
    m_owned = true;
    m_view->setCurrentTrack(m_previousCurrent);
}

DeleteTrackCommand::DeleteTrackCommand(BV2OpenGLView* view, Track* track)
    : m_view(view), m_track(track) {}

DeleteTrackCommand::~DeleteTrackCommand() {
    if (m_owned) {
        delete m_track; // its node left the sound tree when it was taken out
    }
}

void DeleteTrackCommand::redo() {
    m_index = m_view->takeTrack(m_track);
    m_owned = true;
}

void DeleteTrackCommand::undo() {
    m_view->putTrack(m_track, m_index);
    m_owned = false;
}

SwitchInstrumentCommand::SwitchInstrumentCommand(Track* track)
    : m_track(track), m_before(track->instrumentID()) {}

void SwitchInstrumentCommand::redo() {
    m_track->setInstrumentID((m_before + 1) & 1);
}

void SwitchInstrumentCommand::undo() {
    m_track->setInstrumentID(m_before);
}

VolumeCommand::VolumeCommand(Track* track, float db)
    : m_track(track), m_before(track->volumeDb()), m_after(db) {}

void VolumeCommand::redo() {
    m_track->setVolumeDb(m_after);
}

void VolumeCommand::undo() {
    m_track->setVolumeDb(m_before);
}

MuteCommand::MuteCommand(Track* track) : m_track(track), m_before(track->muted()) {}

void MuteCommand::redo() {
    m_track->setMuted(!m_before);
}

void MuteCommand::undo() {
    m_track->setMuted(m_before);
}

LoadProjectCommand::LoadProjectCommand(BV2OpenGLView* view, std::vector<Track*> loaded)
    : m_view(view), m_waiting(std::move(loaded)) {}

LoadProjectCommand::~LoadProjectCommand() {
    for (Track* track : m_waiting) {
        delete track; // out of the performance: no node plays it
    }
}

void LoadProjectCommand::swap() {
    const int current = m_view->currentTrack();
    m_waiting = m_view->replaceTracks(std::move(m_waiting));
    if (m_otherCurrent >= 0) {
        m_view->setCurrentTrack(m_otherCurrent);
    }
    m_otherCurrent = current;
}

void LoadProjectCommand::redo() {
    swap();
}

void LoadProjectCommand::undo() {
    swap();
}
