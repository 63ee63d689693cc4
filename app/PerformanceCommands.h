#pragma once

// The performer's edits as steps of the view's undo history, each made for
// the performance and the track it names. Each first does its edit when
// pushed and can take it back and do it again. A track
// that an edit takes out of the performance (a deleted one, an added one
// undone, the tracks a load replaced) stays alive in that edit, so earlier
// edits that name it still find it when the history walks back to them.
// The frames an edit keeps follow the re-times made outside the history
// since (a Link peer's tempo): see Performance::timing(). Main thread only.

#include "performance/Performance.h"

#include <QUndoCommand>

#include <initializer_list>
#include <memory>
#include <vector>

class Note;
class Track;
class TrackContent;

// The notes the history keeps, found by what they hold (start, stop, pitch,
// strength), never by the object: undoing and redoing around them make a
// note anew, and two equal notes sound the same.
struct NoteValues {
    unsigned int start = 0;
    unsigned int stop = 0;
    double frequency = 0.0;
    double amplitude = 0.0;

    static NoteValues of(const Note& note);
    // The first of the track's notes equal to these; null for none.
    Note* in(const Track& track) const;
};

// When an edit's frames were counted: the track's duration then and the
// performance's timing.
struct KeptTiming {
    unsigned int duration = 0;
    Performance::TimingRef timing;

    static KeptTiming of(const Performance& performance, const Track& track);
    // The notes, counted then, at the performance's timing now, which they
    // are counted at from then on.
    void bring(const Performance& performance, std::initializer_list<NoteValues*> notes);
};

class AddNoteCommand : public QUndoCommand {
public:
    // The note goes into this track, placed against its own playhead when
    // the command first runs; a track that takes no note leaves no step.
    AddNoteCommand(Performance& performance, Track* track, int noteNumber, double amplitude = 1.0);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    int m_noteNumber;
    double m_strength; // a keyboard's velocity; a computer key strikes at 1
    bool m_placed = false;
    bool m_in = false; // in the track
    // Where the first strike put it: a redo puts it back in the same place.
    NoteValues m_note;
    KeptTiming m_kept;
};

class AddTrackCommand : public QUndoCommand {
public:
    explicit AddTrackCommand(Performance& performance);
    ~AddTrackCommand() override;
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track = nullptr;
    int m_index = 0;
    int m_previousCurrent = -1;
    bool m_owned = false; // taken out by an undo
    Performance::TimingRef m_takenAt;
};

class DeleteTrackCommand : public QUndoCommand {
public:
    DeleteTrackCommand(Performance& performance, Track* track);
    ~DeleteTrackCommand() override;
    void redo() override;
    void undo() override;

    // The track deleted and where it stood in the list.
    const Track& track() const { return *m_track; }
    int index() const { return m_index; }

private:
    Performance& m_performance;
    Track* m_track;
    int m_index = 0;
    bool m_owned = false; // out of the performance while the deletion stands
    Performance::TimingRef m_takenAt;
};

class SwitchInstrumentCommand : public QUndoCommand {
public:
    // Between the plucked string and the kit; from any other, to the string.
    SwitchInstrumentCommand(Performance& performance, Track* track);
    // To the instrument `id`.
    SwitchInstrumentCommand(Performance& performance, Track* track, unsigned int id);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    unsigned int m_before;
    unsigned int m_after;
};

class VolumeCommand : public QUndoCommand {
public:
    VolumeCommand(Performance& performance, Track* track, float db);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    float m_before;
    float m_after;
};

class MuteCommand : public QUndoCommand {
public:
    MuteCommand(Performance& performance, Track* track);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    bool m_before;
};

class PanCommand : public QUndoCommand {
public:
    PanCommand(Performance& performance, Track* track, float pan);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    float m_before;
    float m_after;
};

class SendCommand : public QUndoCommand {
public:
    SendCommand(Performance& performance, Track* track, float send);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    float m_before;
    float m_after;
};

class LoadProjectCommand : public QUndoCommand {
public:
    // The load has been done: `replaced` are the tracks it took the place
    // of (owned from now on) and `replacedCurrent` the track current then,
    // `replacedBpm` and `replacedBeats` the tempo then.
    LoadProjectCommand(Performance& performance, std::vector<Track*> replaced, int replacedCurrent,
                       double replacedBpm, int replacedBeats);
    ~LoadProjectCommand() override;
    void redo() override;
    void undo() override;

private:
    void swap();

    Performance& m_performance;
    std::vector<Track*> m_waiting; // the side that is not playing
    int m_otherCurrent = -1;
    double m_otherBpm;
    int m_otherBeats;
    Performance::TimingRef m_otherTiming;
    bool m_done = true; // the first redo finds the load made
};

class TempoCommand : public QUndoCommand {
public:
    // Re-times every track from the performance's tempo to `bpm`.
    TempoCommand(Performance& performance, double bpm);
    ~TempoCommand() override;
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    double m_otherBpm; // the tempo not playing
    // The side of each track that is not playing, in track order.
    std::vector<std::unique_ptr<TrackContent>> m_waiting;
    Performance::TimingRef m_otherTiming;
};

class LoopLengthCommand : public QUndoCommand {
public:
    enum class Change { Double, Halve };
    LoopLengthCommand(Performance& performance, Track* track, Change change);
    ~LoopLengthCommand() override;
    Change change() const { return m_change; }
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    Change m_change;
    std::unique_ptr<TrackContent> m_waiting;
    Performance::TimingRef m_waitingTiming;
};

class QuantizeTrackCommand : public QUndoCommand {
public:
    // Every note of the track onto the performance's grid (sixteenths when off).
    QuantizeTrackCommand(Performance& performance, Track* track);
    ~QuantizeTrackCommand() override;
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    std::unique_ptr<TrackContent> m_waiting;
    Performance::TimingRef m_waitingTiming;
};

// The notes the mouse places, takes out and moves in the score view, each
// found by its NoteValues.
class PlaceNoteCommand : public QUndoCommand {
public:
    // A note of `noteNumber` at frame `start` of the track; a full track
    // takes none and leaves no step.
    PlaceNoteCommand(Performance& performance, Track* track, unsigned int start, int noteNumber);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    unsigned int m_start;
    int m_noteNumber;
    bool m_placed = false;
    NoteValues m_note; // as the track stored it
    KeptTiming m_kept;
};

class RemoveNoteCommand : public QUndoCommand {
public:
    RemoveNoteCommand(Performance& performance, Track* track, const Note& note);
    void redo() override;
    void undo() override;

private:
    Performance& m_performance;
    Track* m_track;
    NoteValues m_note;
    KeptTiming m_kept;
};

class MoveNoteCommand : public QUndoCommand {
public:
    // The note to frame `start` and the pitch `frequency`, its length and
    // strength kept.
    MoveNoteCommand(Performance& performance, Track* track, const Note& note, unsigned int start,
                    double frequency);
    void redo() override;
    void undo() override;

private:
    void move(const NoteValues& from, NoteValues& to);

    Performance& m_performance;
    Track* m_track;
    NoteValues m_from;
    NoteValues m_to; // as the track stored it
    KeptTiming m_kept;
};
