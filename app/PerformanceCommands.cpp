/*
 * Turns the performer's edits into undo commands that act on the Performance. Note positions and
 * loop lengths are counted at a timing, which tempo and project commands replace, so what a
 * command holds is brought from the timing it was taken at to the current one before use. Content
 * changes are exchanges: the command holds the side that is not playing, and the same swap serves
 * redo and undo. A track taken out belongs to its command until it is put back.
 */
#include "app/PerformanceCommands.h"

#include "audio/Instruments.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <utility>

namespace {

tempo::LoopNotes loopOf(const TrackContent& side) {
    tempo::LoopNotes loop;
    loop.duration = side.duration();
    for (unsigned int i = 0; i < side.numNotes(); ++i) {
        loop.notes.push_back(side.noteAt(i));
    }
    return loop;
}

// The side, counted at `timing`, at the performance's timing; the side
// swapped out in its place is counted at that.
void swapAtTiming(Performance& performance, Track& track, std::unique_ptr<TrackContent>& side,
                  Performance::TimingRef& timing) {
    // While the timing is unchanged the side goes in as it is, with no conversion and so no
    // rounding.
    if (timing != performance.timing()) {
        const tempo::LoopNotes now = performance.atTiming(loopOf(*side), timing);
        side = std::make_unique<TrackContent>(now.duration, now.notes);
    }
    performance.swapContent(track, *side);
    // The side now held came out of the performance, so it is counted at the performance's timing.
    timing = performance.timing();
}

// A track taken out at `timing`, at the performance's timing before it goes back in.
void bringTrack(const Performance& performance, Track& track,
                const Performance::TimingRef& timing) {
    if (timing == performance.timing()) {
        return;
    }
    const tempo::LoopNotes now = performance.atTiming(tempo::notesOf(track), timing);
    TrackContent side(now.duration, now.notes);
    // Out of the performance no node plays it: no pass to hold.
    track.prepareSwap(side);
    track.swapContent(side);
}

} // namespace

// The loop's length is kept with the timing because bring() has to convert the notes as part of a
// loop.
KeptTiming KeptTiming::of(const Performance& performance, const Track& track) {
    return {track.duration(), performance.timing()};
}

void KeptTiming::bring(const Performance& performance, std::initializer_list<NoteValues*> notes) {
    // Nothing to convert, so calling this before every use costs little and moves no note.
    if (timing == performance.timing()) {
        return;
    }
    tempo::LoopNotes loop;
    loop.duration = duration;
    for (const NoteValues* note : notes) {
        loop.notes.emplace_back(note->start, note->stop, note->frequency, note->amplitude);
    }
    loop = performance.atTiming(std::move(loop), timing);
    // The notes are matched by position, so atTiming() has to return as many as it was given, in
    // the same order. The results are written back through the caller's pointers.
    auto moved = loop.notes.begin();
    for (NoteValues* note : notes) {
        *note = NoteValues::of(*moved++);
    }
    // Length and timing move on together with the notes; otherwise the next call would convert the
    // same notes a second time.
    duration = loop.duration;
    timing = performance.timing();
}

AddNoteCommand::AddNoteCommand(Performance& performance, Track* track, int noteNumber,
                               double amplitude)
    : m_performance(performance), m_track(track), m_noteNumber(noteNumber), m_strength(amplitude) {}

void AddNoteCommand::redo() {
    // The first redo gives insertNote() no position. Later ones add the stored values instead, so
    // the note returns to where it first landed.
    if (!m_placed) {
        m_placed = true;
        const Note* note = m_performance.insertNote(*m_track, m_noteNumber, m_strength);
        if (note == nullptr) {
            setObsolete(true); // nothing to take back: the history drops the step
            return;
        }
        m_in = true;
        // Read back from the inserted note, since its place was not known before. The length and
        // timing are read after the insertion too, so they are the ones these values belong to.
        m_note = NoteValues::of(*note);
        m_kept = KeptTiming::of(m_performance, *m_track);
        return;
    }
    m_kept.bring(m_performance, {&m_note});
    // If addNote() returns null, m_in is false and the next undo() removes nothing.
    m_in = m_performance.addNote(*m_track, m_note.start, m_note.stop, m_note.frequency,
                                 m_note.amplitude) != nullptr;
}

void AddNoteCommand::undo() {
    if (m_in) {
        // By what it holds: a note taken out and put back by the mouse since
        // is an object of its own.
        m_kept.bring(m_performance, {&m_note});
        if (Note* note = m_note.in(*m_track)) {
            m_performance.removeNote(*m_track, note);
        }
        m_in = false;
    }
}

AddTrackCommand::AddTrackCommand(Performance& performance) : m_performance(performance) {}

AddTrackCommand::~AddTrackCommand() {
    // The command owns the track only from an undo() to the next redo(); at other times the
    // performance holds it, and deleting it here would leave a dangling pointer there.
    if (m_owned) {
        delete m_track;
    }
}

void AddTrackCommand::redo() {
    // Noted before the track goes in, so that undo() can select the earlier track again.
    m_previousCurrent = m_performance.currentTrack();
    if (m_track == nullptr) {
        m_performance.addTrack();
        // The new track is looked for at the end of the list: with three tracks after the
        // addition, its index is 2. Later redos put this same object back, so pointers held by
        // other commands stay valid.
        m_track = m_performance.tracks().back();
        m_index = int(m_performance.tracks().size()) - 1;
        return;
    }
    // Converted while still out of the performance, as bringTrack() needs.
    bringTrack(m_performance, *m_track, m_takenAt);
    m_performance.putTrack(m_track, m_index);
    m_owned = false;
}

void AddTrackCommand::undo() {
    // The index comes from the taking out, so the next redo() puts the track back at that place.
    m_index = m_performance.takeTrack(m_track);
    m_takenAt = m_performance.timing();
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

// The reverse of AddTrackCommand: here redo() takes the track out and owns it, and undo() gives it
// back. The timing is noted because the tempo may change while the track is out.
void DeleteTrackCommand::redo() {
    m_index = m_performance.takeTrack(m_track);
    m_takenAt = m_performance.timing();
    m_owned = true;
}

void DeleteTrackCommand::undo() {
    // Brought to the current timing first, so that the track does not come back with positions
    // counted at an old one.
    bringTrack(m_performance, *m_track, m_takenAt);
    m_performance.putTrack(m_track, m_index);
    m_owned = false;
}

// A plucked string becomes the drum kit; any other instrument becomes the plucked string.
SwitchInstrumentCommand::SwitchInstrumentCommand(Performance& performance, Track* track)
    : SwitchInstrumentCommand(performance, track,
                              track->instrumentID() == instruments::kPluckedString
                                  ? instruments::kDrumKit
                                  : instruments::kPluckedString) {}

// The instrument to return to is read here, so the command has to be made before the change.
// Volume, pan and send keep their old values in the same way.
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
    // Set from the stored state and not toggled, so the result does not depend on what the track
    // is now.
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

// Made after the load: it takes over the replaced tracks with their selection, tempo and beats,
// while the loaded ones are already in the performance.
LoadProjectCommand::LoadProjectCommand(Performance& performance, std::vector<Track*> replaced,
                                       int replacedCurrent, double replacedBpm, int replacedBeats)
    : m_performance(performance), m_waiting(std::move(replaced)), m_otherCurrent(replacedCurrent),
      m_otherBpm(replacedBpm), m_otherBeats(replacedBeats),
      m_otherTiming(std::make_shared<const Performance::Timing>()) {
    // The loaded tracks count their frames afresh; the replaced ones keep theirs.
    m_performance.swapTiming(m_otherTiming);
}

LoadProjectCommand::~LoadProjectCommand() {
    // Whichever set is out at the time: the replaced tracks, or the loaded ones after an undo().
    for (Track* track : m_waiting) {
        delete track; // out of the performance: no node plays it
    }
}

void LoadProjectCommand::swap() {
    // Read before the tracks are exchanged, because the index belongs to the set going out.
    const int current = m_performance.currentTrack();
    m_waiting = m_performance.replaceTracks(std::move(m_waiting));
    // A negative index means there is no selection to restore.
    if (m_otherCurrent >= 0) {
        m_performance.setCurrentTrack(m_otherCurrent);
    }
    m_otherCurrent = current;
    // The tempo is read before it is overwritten. With 140 BPM loaded over 120, undo() sets 120
    // and keeps 140, and the next redo() sets 140 and keeps 120.
    const double bpm = m_performance.bpm();
    const int beats = m_performance.beats();
    m_performance.setTempo(m_otherBpm, m_otherBeats);
    m_otherBpm = bpm;
    m_otherBeats = beats;
    // The timing changes with its tracks, so commands that touch either set convert from the right
    // one.
    m_performance.swapTiming(m_otherTiming);
}

void LoadProjectCommand::redo() {
    // The loaded tracks are already in when the command is made, so the redo that runs when it is
    // pushed must swap nothing, or it would bring the old project back. Clearing the flag lets
    // later redos swap.
    if (m_done) {
        m_done = false;
        return;
    }
    swap();
}

void LoadProjectCommand::undo() {
    swap();
}

// The re-timed contents are worked out here from the loops as they stand, so no loop may change
// between making the command and its first redo(). The fresh timing object lets other commands
// notice that the timing has changed.
TempoCommand::TempoCommand(Performance& performance, double bpm)
    : m_performance(performance), m_otherBpm(tempo::clampBpm(bpm)),
      m_waiting(performance.retimed(bpm)),
      m_otherTiming(std::make_shared<const Performance::Timing>()) {}

TempoCommand::~TempoCommand() = default;

// Either way the side swapped in is exactly as it was swapped out: its
// timing comes back with it.
void TempoCommand::redo() {
    m_performance.swapContents(m_waiting, &m_otherBpm, true);
    m_performance.swapTiming(m_otherTiming);
}

void TempoCommand::undo() {
    // The same calls as redo(): an exchange done twice restores the start, which holds only while
    // redo and undo alternate.
    m_performance.swapContents(m_waiting, &m_otherBpm, true);
    m_performance.swapTiming(m_otherTiming);
}

LoopLengthCommand::LoopLengthCommand(Performance& performance, Track* track, Change change)
    : m_performance(performance), m_track(track), m_change(change) {
    // Works on a copy of the track's notes, so the track itself stays unchanged until redo().
    const tempo::LoopNotes now = tempo::notesOf(*track);
    const tempo::LoopNotes next =
        change == Change::Double ? tempo::doubled(now) : tempo::halved(now);
    m_waiting = std::make_unique<TrackContent>(next.duration, next.notes);
    // Notes what the waiting side is counted at, so that swapAtTiming() can convert it if the
    // tempo has changed by the time it goes in.
    m_waitingTiming = performance.timing();
}

LoopLengthCommand::~LoopLengthCommand() = default;

void LoopLengthCommand::redo() {
    swapAtTiming(m_performance, *m_track, m_waiting, m_waitingTiming);
}

void LoopLengthCommand::undo() {
    swapAtTiming(m_performance, *m_track, m_waiting, m_waitingTiming);
}

// The quantized side is worked out once, here. Undo swaps the unquantized notes back in, as they
// could not be recovered from the rounded ones.
QuantizeTrackCommand::QuantizeTrackCommand(Performance& performance, Track* track)
    : m_performance(performance), m_track(track), m_waiting(performance.quantized(*track)),
      m_waitingTiming(performance.timing()) {}

QuantizeTrackCommand::~QuantizeTrackCommand() = default;

void QuantizeTrackCommand::redo() {
    swapAtTiming(m_performance, *m_track, m_waiting, m_waitingTiming);
}

void QuantizeTrackCommand::undo() {
    swapAtTiming(m_performance, *m_track, m_waiting, m_waitingTiming);
}

NoteValues NoteValues::of(const Note& note) {
    return {note.startTime(), note.stopTime(), note.frequency(), note.amplitude()};
}

// Compares all four values exactly, frequency and amplitude included, so they have to be copied
// from a note and not calculated again. Of several identical notes the first is returned, which
// makes no difference to the loop; null means that none matches.
Note* NoteValues::in(const Track& track) const {
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        Note* note = track.noteAt(i);
        if (note != nullptr && note->startTime() == start && note->stopTime() == stop &&
            note->frequency() == frequency && note->amplitude() == amplitude) {
            return note;
        }
    }
    return nullptr;
}

PlaceNoteCommand::PlaceNoteCommand(Performance& performance, Track* track, unsigned int start,
                                   int noteNumber)
    : m_performance(performance), m_track(track), m_start(start), m_noteNumber(noteNumber) {}

void PlaceNoteCommand::redo() {
    if (!m_placed) {
        m_placed = true;
        // Only the first redo places by start and note number; later ones add the stored values.
        const Note* note = m_performance.addNoteAt(*m_track, m_start, m_noteNumber);
        if (note == nullptr) {
            setObsolete(true); // nothing to take back: the history drops the step
            return;
        }
        // Read back from the note, because undo() must look for the values the track kept, which
        // may differ from those asked for.
        m_note = NoteValues::of(*note);
        m_kept = KeptTiming::of(m_performance, *m_track);
        return;
    }
    m_kept.bring(m_performance, {&m_note});
    m_performance.addNote(*m_track, m_note.start, m_note.stop, m_note.frequency, m_note.amplitude);
}

void PlaceNoteCommand::undo() {
    m_kept.bring(m_performance, {&m_note});
    // If no note matches any more, nothing is removed.
    if (Note* note = m_note.in(*m_track)) {
        m_performance.removeNote(*m_track, note);
    }
}

// Copies the values and does not hold on to the note, since the object does not outlast its
// removal.
RemoveNoteCommand::RemoveNoteCommand(Performance& performance, Track* track, const Note& note)
    : m_performance(performance), m_track(track), m_note(NoteValues::of(note)),
      m_kept(KeptTiming::of(performance, *track)) {}

void RemoveNoteCommand::redo() {
    m_kept.bring(m_performance, {&m_note});
    if (Note* note = m_note.in(*m_track)) {
        m_performance.removeNote(*m_track, note);
    }
}

void RemoveNoteCommand::undo() {
    m_kept.bring(m_performance, {&m_note});
    // This makes a new note with the old values, which is why redo() searches by value and not by
    // pointer.
    m_performance.addNote(*m_track, m_note.start, m_note.stop, m_note.frequency, m_note.amplitude);
}

MoveNoteCommand::MoveNoteCommand(Performance& performance, Track* track, const Note& note,
                                 unsigned int start, double frequency)
    : m_performance(performance), m_track(track), m_from(NoteValues::of(note)),
      m_kept(KeptTiming::of(performance, *track)) {
    // As long as it was, across the loop's end as well.
    const unsigned int duration = track->duration();
    // A stop before the start means that the note runs over the loop's end: in a loop of 1000,
    // start 900 and stop 100 give 100 + (1000 - 900) = 200.
    const unsigned int length = m_from.stop >= m_from.start
                                    ? m_from.stop - m_from.start
                                    : m_from.stop + (duration - m_from.start);
    // The stop may lie past the loop's end here: a length of 200 moved to 950 gives 1150.
    m_to = {start, start + length, frequency, m_from.amplitude};
}

void MoveNoteCommand::move(const NoteValues& from, NoteValues& to) {
    // Both ends share one kept timing, so they are brought together; bringing one alone would mark
    // the timing as current and leave the other at the old one.
    m_kept.bring(m_performance, {&m_from, &m_to});
    if (Note* note = from.in(*m_track)) {
        // If the note is not found or the move returns null, the target values stay as they were.
        if (const Note* moved =
                m_performance.moveNote(*m_track, note, to.start, to.stop, to.frequency)) {
            // Without this, the move back would search for a stop of 1150, which the track may not
            // hold in that form.
            to = NoteValues::of(*moved); // folded into the loop as the track keeps it
        }
    }
}

void MoveNoteCommand::redo() {
    move(m_from, m_to);
}

void MoveNoteCommand::undo() {
    // The same move with the ends exchanged, so m_from is read back from the moved note as well
    // and the next redo() can find it.
    move(m_to, m_from);
}
