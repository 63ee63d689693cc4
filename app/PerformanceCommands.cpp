#include "app/PerformanceCommands.h"

#include "audio/Instruments.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <utility>

AddNoteCommand::AddNoteCommand(Performance& performance, Track* track, int noteNumber,
                               double amplitude)
    : m_performance(performance), m_track(track), m_noteNumber(noteNumber), m_strength(amplitude) {}

void AddNoteCommand::redo() {
    if (!m_placed) {
        m_placed = true;
        m_note = m_performance.insertNote(*m_track, m_noteNumber, m_strength);
        if (m_note == nullptr) {
            setObsolete(true); // nothing to take back: the history drops the step
            return;
        }
        m_start = m_note->startTime();
        m_stop = m_note->stopTime();
        m_frequency = m_note->frequency();
        m_amplitude = m_note->amplitude();
        return;
    }
    m_note = m_performance.addNote(*m_track, m_start, m_stop, m_frequency, m_amplitude);
}

void AddNoteCommand::undo() {
    if (m_note != nullptr) {
        m_performance.removeNote(*m_track, m_note);
        m_note = nullptr;
    }
}

AddTrackCommand::AddTrackCommand(Performance& performance) : m_performance(performance) {}

AddTrackCommand::~AddTrackCommand() {
    if (m_owned) {
        delete m_track;
    }
}

void AddTrackCommand::redo() {
    m_previousCurrent = m_performance.currentTrack();
    if (m_track == nullptr) {
        m_performance.addTrack();
        m_track = m_performance.tracks().back();
        m_index = int(m_performance.tracks().size()) - 1;
        return;
    }
    m_performance.putTrack(m_track, m_index);
    m_owned = false;
}

void AddTrackCommand::undo() {
    m_index = m_performance.takeTrack(m_track);
    m_owned = true;
    m_performance.setCurrentTrack(m_previousCurrent);
}

DeleteTrackCommand::DeleteTrackCommand(Performance& performance, Track* track)
    : m_performance(performance), m_track(track) {}

DeleteTrackCommand::~DeleteTrackCommand() {
    if (m_owned) {
        delete m_track; // its node left the sound tree when it was taken out
    }
}

void DeleteTrackCommand::redo() {
    m_index = m_performance.takeTrack(m_track);
    m_owned = true;
}

void DeleteTrackCommand::undo() {
    m_performance.putTrack(m_track, m_index);
    m_owned = false;
}

SwitchInstrumentCommand::SwitchInstrumentCommand(Performance& performance, Track* track)
    : SwitchInstrumentCommand(performance, track,
                              track->instrumentID() == instruments::kPluckedString
                                  ? instruments::kDrumKit
                                  : instruments::kPluckedString) {}

SwitchInstrumentCommand::SwitchInstrumentCommand(Performance& performance, Track* track,
                                                 unsigned int id)
    : m_performance(performance), m_track(track), m_before(track->instrumentID()), m_after(id) {}

void SwitchInstrumentCommand::redo() {
    m_performance.setInstrumentID(*m_track, m_after);
}

void SwitchInstrumentCommand::undo() {
    m_performance.setInstrumentID(*m_track, m_before);
}

VolumeCommand::VolumeCommand(Performance& performance, Track* track, float db)
    : m_performance(performance), m_track(track), m_before(track->volumeDb()), m_after(db) {}

void VolumeCommand::redo() {
    m_performance.setVolumeDb(*m_track, m_after);
}

void VolumeCommand::undo() {
    m_performance.setVolumeDb(*m_track, m_before);
}

MuteCommand::MuteCommand(Performance& performance, Track* track)
    : m_performance(performance), m_track(track), m_before(track->muted()) {}

void MuteCommand::redo() {
    m_performance.setMuted(*m_track, !m_before);
}

void MuteCommand::undo() {
    m_performance.setMuted(*m_track, m_before);
}

PanCommand::PanCommand(Performance& performance, Track* track, float pan)
    : m_performance(performance), m_track(track), m_before(track->pan()), m_after(pan) {}

void PanCommand::redo() {
    m_performance.setPan(*m_track, m_after);
}

void PanCommand::undo() {
    m_performance.setPan(*m_track, m_before);
}

SendCommand::SendCommand(Performance& performance, Track* track, float send)
    : m_performance(performance), m_track(track), m_before(track->send()), m_after(send) {}

void SendCommand::redo() {
    m_performance.setSend(*m_track, m_after);
}

void SendCommand::undo() {
    m_performance.setSend(*m_track, m_before);
}

LoadProjectCommand::LoadProjectCommand(Performance& performance, std::vector<Track*> replaced,
                                       int replacedCurrent, double replacedBpm, int replacedBeats)
    : m_performance(performance), m_waiting(std::move(replaced)), m_otherCurrent(replacedCurrent),
      m_otherBpm(replacedBpm), m_otherBeats(replacedBeats) {}

LoadProjectCommand::~LoadProjectCommand() {
    for (Track* track : m_waiting) {
        delete track; // out of the performance: no node plays it
    }
}

void LoadProjectCommand::swap() {
    const int current = m_performance.currentTrack();
    m_waiting = m_performance.replaceTracks(std::move(m_waiting));
    if (m_otherCurrent >= 0) {
        m_performance.setCurrentTrack(m_otherCurrent);
    }
    m_otherCurrent = current;
    const double bpm = m_performance.bpm();
    const int beats = m_performance.beats();
    m_performance.setTempo(m_otherBpm, m_otherBeats);
    m_otherBpm = bpm;
    m_otherBeats = beats;
}

void LoadProjectCommand::redo() {
    if (m_done) {
        m_done = false;
        return;
    }
    swap();
}

void LoadProjectCommand::undo() {
    swap();
}

TempoCommand::TempoCommand(Performance& performance, double bpm)
    : m_performance(performance), m_otherBpm(tempo::clampBpm(bpm)),
      m_waiting(performance.retimed(bpm)) {}

TempoCommand::~TempoCommand() = default;

void TempoCommand::redo() {
    m_performance.swapContents(m_waiting, &m_otherBpm, true);
}

void TempoCommand::undo() {
    m_performance.swapContents(m_waiting, &m_otherBpm, true);
}

LoopLengthCommand::LoopLengthCommand(Performance& performance, Track* track, Change change)
    : m_performance(performance), m_track(track), m_change(change) {
    const tempo::LoopNotes now = tempo::notesOf(*track);
    const tempo::LoopNotes next =
        change == Change::Double ? tempo::doubled(now) : tempo::halved(now);
    m_waiting = std::make_unique<TrackContent>(next.duration, next.notes);
}

LoopLengthCommand::~LoopLengthCommand() = default;

void LoopLengthCommand::redo() {
    m_performance.swapContent(*m_track, *m_waiting);
}

void LoopLengthCommand::undo() {
    m_performance.swapContent(*m_track, *m_waiting);
}

QuantizeTrackCommand::QuantizeTrackCommand(Performance& performance, Track* track)
    : m_performance(performance), m_track(track), m_waiting(performance.quantized(*track)) {}

QuantizeTrackCommand::~QuantizeTrackCommand() = default;

void QuantizeTrackCommand::redo() {
    m_performance.swapContent(*m_track, *m_waiting);
}

void QuantizeTrackCommand::undo() {
    m_performance.swapContent(*m_track, *m_waiting);
}
