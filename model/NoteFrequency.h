#pragma once

// The pitch a MIDI note number is stored as: equal temperament from note 0 at
// 8.1757989156 Hz, so that A4 (69) comes to a hair under 440 Hz. Saved
// projects hold these values to the last bit, so the expression stays as it is.

#include <cmath>

inline constexpr double kNoteZeroFrequency = 8.1757989156;

inline double noteFrequency(int noteNumber) {
    return kNoteZeroFrequency * std::pow(2.0, double(noteNumber) / 12.0);
}

// The note number of a stored pitch, fractional between notes.
inline double noteNumberOf(double frequency) {
    return 12.0 * std::log2(frequency / kNoteZeroFrequency);
}

// The pitches a note may have: notes 0 to 127, with a margin of a millionth
// for other ways of computing the same pitches. Outside them the instruments
// break: stk::Plucked crashes at 0 Hz, and stk::Drummer turns the pitch into
// an index of its 128-entry note map (it stays inside the map up to about
// 7.7 Hz below and 13280 Hz above).
inline constexpr double kLowestNoteFrequency = kNoteZeroFrequency * (1.0 - 1e-6);
inline constexpr double kHighestNoteFrequency = 12543.853951348923 * (1.0 + 1e-6); // note 127
