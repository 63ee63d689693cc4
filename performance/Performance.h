#pragma once

// The playing project: the tracks, the sound tree's root that plays them,
// the output stream it is handed to, which track is current, and every
// change to them. It knows nothing of a window; whoever draws the tracks
// watches it. Main thread only: the audio thread reaches the tracks through
// their nodes, which hang under the root's lock.

#include "model/Tempo.h"
#include "performance/ProjectLoad.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AudioStream;
class Metronome;
class Note;
class Synthesizer;
class Track;
class TrackContent;
class TrackList;

// Told of every change to the track list, so that a drawing of it keeps one
// bar per track in the list's order.
class PerformanceWatcher {
public:
    virtual ~PerformanceWatcher() = default;
    // The track is in the list at `index` and current; its node hangs next.
    virtual void trackAdded(Track* track, int index) = 0;
    // The track is about to leave the list; its node goes first.
    virtual void trackLeaving(Track* track) = 0;
    // Every track is about to leave the list.
    virtual void tracksLeaving() = 0;
    // The current track is now the one at `index`.
    virtual void currentTrackChanged(int index) = 0;
};

class Performance {
public:
    Performance();
    ~Performance(); // closes the stream first, then the tree, then the tracks
    Performance(const Performance&) = delete;
    Performance& operator=(const Performance&) = delete;

    void setWatcher(PerformanceWatcher* watcher) { m_watcher = watcher; }

    // Hands the root to the stream, which plays it from now on; the
    // performance keeps the stream. False when it did not open (the stream
    // has said why). Null plays nothing.
    bool play(std::unique_ptr<AudioStream> stream);
    // Closes the stream: afterwards no callback reaches the tree.
    void stop();
    // The open (or failed, or lost) output, or null.
    AudioStream* audioStream() const { return m_audio.get(); }

    const std::vector<Track*>& tracks() const { return m_tracks; }
    int currentTrack() const { return m_currentTrack; }
    Synthesizer* synthesizer() const { return m_synthesizer.get(); }

    // The tempo in beats a minute and the beats of a new loop; at 120 and 8
    // (the defaults) a new loop lasts four seconds.
    double bpm() const { return m_bpm; }
    int beats() const { return m_beats; }
    // As a project file says, clamped into range; no loop changes.
    void setTempo(double bpm, int beats);
    // As a project file's keys say (either absent: model/Tempo's reading
    // over the first track).
    void applyTempo(std::optional<double> bpm, std::optional<std::int64_t> beats);
    // The loops made from now on are this many beats long.
    void setBeats(int beats);
    // The frames of a new loop at the tempo and beats.
    unsigned int loopFrames() const;

    // What every track would hold at `bpm`: its duration and notes scaled
    // by the old tempo over the new one, in track order.
    std::vector<std::unique_ptr<TrackContent>> retimed(double bpm) const;
    // Swaps each track's duration and notes with its side (as many as there
    // are tracks, in order) and the tempo with `*bpm`, in one hold of the
    // audio thread's pass. `keepFraction`: each playhead goes to the same
    // fraction of its new loop; otherwise it stays where it is, folded.
    void swapContents(std::vector<std::unique_ptr<TrackContent>>& sides, double* bpm,
                      bool keepFraction);
    // The same for one track, its playhead folded; the tempo stays.
    void swapContent(Track& track, TrackContent& side);

    // Null adds a new empty loop of loopFrames() frames. The track plays in step
    // with the first and becomes current; the performance owns it.
    void addTrack(Track* track = nullptr);
    // Out of range changes nothing.
    void setCurrentTrack(int index);
    // Takes the track's node away, then the track out of the list, and
    // chooses the new current track as deletion does; the caller owns the
    // track. Returns the index it had.
    int takeTrack(Track* track);
    // Puts a taken track back at the index, its playhead in step with the
    // others, with a new node; it becomes current.
    void putTrack(Track* track, int index);
    // Plays these tracks in place of the project's and hands the project's
    // tracks back, untouched, to the caller.
    std::vector<Track*> replaceTracks(std::vector<Track*> tracks);

    // Plays the archive's tracks in place of the project's, at the tempo of
    // a file without tempo keys, or refuses the
    // text and leaves the project as it was. The tracks it played go to
    // `replaced` (freed when null).
    ProjectLoad loadProjectArchive(const std::string& archive, TrackList* replaced = nullptr);
    std::string projectArchive() const;
    // The mix text of a project (volume, mute, pan and send per track); one that does
    // not read leaves every track as it is. Returns whether it was read.
    bool applyMix(const std::string& mix);

    // On: a note strikes at once and is stored where the performer heard
    // the loop. Off: it is stored a lead ahead of the playhead and sounds
    // only when the playhead gets there.
    void setLatencyCompensation(bool on) { m_compensate = on; }
    bool latencyCompensation() const { return m_compensate; }
    // Off: a played note stays where the compensation puts it; otherwise it
    // goes to the nearest step of this grid at the tempo (it still sounds
    // at once when compensated).
    void setGrid(tempo::Grid grid) { m_grid = grid; }
    tempo::Grid grid() const { return m_grid; }
    // The track's notes on the grid (or, off, on sixteenths), as a side to swap in.
    std::unique_ptr<TrackContent> quantized(const Track& track) const;

    // Drops the note into this track (one of the project's), placed as the
    // compensation says. Returns the note the track keeps, null when it
    // took none.
    Note* insertNote(Track& track, int noteNumber, double amplitude = 1.0);
    // Puts a note back exactly where it was once placed; the same return.
    Note* addNote(Track& track, unsigned int start, unsigned int stop, double frequency,
                  double amplitude);
    // The track's own removal swaps in a schedule without the note.
    void removeNote(Track& track, Note* note);

    // Notes placed by hand (the score view's mouse), stored without a
    // strike: the audio thread hears them once its playhead gets there.
    // A note of `noteNumber` at `start`, as long as a key's note; null when
    // the track is full.
    Note* addNoteAt(Track& track, unsigned int start, int noteNumber, double amplitude = 1.0);
    // The note (one of the track's) goes and one with these start, stop and
    // pitch and its strength takes its place; returns the new one.
    Note* moveNote(Track& track, Note* note, unsigned int start, unsigned int stop,
                   double frequency);

    // Every loop stops (after a short fade) or starts again, all in step.
    void setPaused(bool paused);
    bool paused() const { return m_paused; }

    void setVolumeDb(Track& track, float db);
    void setMuted(Track& track, bool muted);
    // Where the track sits between the speakers (-1 left to +1 right) and how
    // much of it goes to the project's reverb (0 to 1); its node glides there.
    void setPan(Track& track, float pan);
    void setSend(Track& track, float send);
    // The node makes the instrument first, so the switch never waits on the audio thread.
    void setInstrumentID(Track& track, unsigned int id);
    // Every track's node makes its track's instrument if it still lacks it
    // (one from a sound font that has just been read).
    void prepareInstruments();

    // The click (audio/Metronome): a tick on every beat of the loop at a
    // level of its own, added to the output after the tracks; off at first.
    void setClick(bool on);
    bool click() const;
    void setClickLevelDb(float db); // clamped into ClickSettings' range
    float clickLevelDb() const;
    // On: a resume from a pause first clicks four beats, the loops waiting,
    // and they play on, in step, from the start of the beat they paused in,
    // on the beat after the fourth click, to the frame.
    void setCountIn(bool on) { m_countIn = on; }
    bool countIn() const { return m_countIn; }
    // The click's voice, which the stream adds to the tree's sum.
    Metronome& metronome() const { return *m_click; }

    // Re-times that no edit takes back (a Link peer's tempo). After each the
    // tracks count their frames at a timing of its own, reached from the one
    // before by the old tempo over the new; an edit that keeps frames of an
    // earlier timing (its note, a track it took out, a side it swaps in)
    // brings them to the tracks' own by the same steps, rounded the same,
    // since one ratio for the whole way rounds a frame off as often as not.
    // An edit that re-times or loads swaps whole timings with its side.
    struct Timing {
        std::shared_ptr<const Timing> before; // null: no such re-time leads here
        double ratio = 1.0;                   // from `before`
    };
    using TimingRef = std::shared_ptr<const Timing>;
    const TimingRef& timing() const { return m_timing; }
    void swapTiming(TimingRef& other) { std::swap(m_timing, other); }
    // Every track to `bpm` as retimed() and swapContents() take them, on a new timing.
    void retimeOutsideHistory(double bpm);
    // A loop counted at `from`, this timing or one it was reached from, at this one.
    tempo::LoopNotes atTiming(tempo::LoopNotes loop, const TimingRef& from) const;

private:
    // The click's beats follow the tempo and the beats of a new loop.
    void publishTempo();
    void resumeAfterCountIn();
    // A track put in after a count-in began waits out what is left of it
    // with the others (none is left: it plays on in step at once).
    void joinCountIn(Track& track);
    std::unique_ptr<Metronome> m_click;
    bool m_countIn = false;
    bool m_countingIn = false; // resumed through a count-in since the last pause

    std::vector<Track*> m_tracks;
    int m_currentTrack = -1;
    std::unique_ptr<Synthesizer> m_synthesizer;
    std::unique_ptr<AudioStream> m_audio;
    PerformanceWatcher* m_watcher = nullptr;
    bool m_paused = false;
    bool m_compensate = true;
    double m_bpm;
    tempo::Grid m_grid = tempo::Grid::Off;
    int m_beats;
    TimingRef m_timing = std::make_shared<const Timing>();
};
