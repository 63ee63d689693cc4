#pragma once

// The rows of one bar in the score view, bottom first. A pitched track has a
// row per semitone over the whole octaves (C to B) that hold its notes with a
// row to spare above and below; a drum track has a lane per drum sound its
// notes strike, lowest sound first. Plain arithmetic for the main thread, so the
// drawing and the mouse read the same rows.

#include <array>
#include <vector>

class Track;

// Which note numbers strike the same sound on a kit: sound[n] names the
// sound of MIDI note n (-1: none), note[s] is the note a new note of sound s
// is stored as, and empty lists the sounds an empty track shows.
struct DrumSounds {
    std::array<int, 128> sound{};
    std::vector<int> note;
    std::vector<int> empty;
};

class ScoreLanes {
public:
    static constexpr int kOctave = 12;

    // The pitch rows for the track's notes; an empty track shows the octave from middle C.
    static ScoreLanes pitches(const Track& track);
    // The drum lanes for the track's notes on the kit.
    static ScoreLanes drums(const Track& track, const DrumSounds& kit);

    int count() const { return int(m_notes.size()); }
    bool drums() const { return m_drums; }
    // The note a new note of the row is stored as.
    int noteOf(int row) const { return m_notes.at(std::size_t(row)); }
    // The row a stored pitch is drawn in; -1 where it has none (a drum
    // note whose number strikes no sound of the kit).
    int rowOf(double frequency) const;
    // A pitched row of a C, where a faint line marks the octave.
    bool isC(int row) const { return !m_drums && noteOf(row) % kOctave == 0; }
    // The rows' notes, bottom first.
    const std::vector<int>& notes() const { return m_notes; }

    // The MIDI note a stored pitch stands for, 0 to 127.
    static int noteNumber(double frequency);

    bool operator==(const ScoreLanes&) const = default;

private:
    bool m_drums = false;
    std::vector<int> m_notes;
    std::array<short, 128> m_rowOfNote{};
};
