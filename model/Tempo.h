#pragma once

// A project's tempo (beats per minute) and loop length (beats), and the pure
// arithmetic on frames that follows from them: how long a new loop is, and
// where a loop's notes go when the tempo or its length changes. No toolkit.

#include "model/Note.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class Track;

namespace tempo {

constexpr double kDefaultBpm = 120.0;
constexpr double kSlowestBpm = 30.0;
constexpr double kFastestBpm = 300.0;
constexpr int kDefaultBeats = 8;
constexpr int kFewestBeats = 1;
constexpr int kMostBeats = 64;

double clampBpm(double bpm); // a value that is no number reads as the default
int clampBeats(int beats);

// Frames of a loop of `beats` beats at `bpm`, rounded to the nearest frame:
// 8 beats at 120 make 4 seconds.
unsigned int loopFrames(double bpm, int beats, double sampleRate);
// The tempo at which `beats` beats fill `frames` frames, clamped into range;
// a loop of no frames reads as the default.
double bpmOfLoop(unsigned int frames, int beats, double sampleRate);
// Frames of one beat (not rounded).
double beatFrames(double bpm, double sampleRate);

// A project's tempo as its file's keys give it, either key absent: no
// beats read as the default 8, no tempo as those beats over the first
// loop's frames (an old file of four-second loops plays at 120).
struct ProjectTempo {
    double bpm = kDefaultBpm;
    int beats = kDefaultBeats;
};
ProjectTempo stored(std::optional<double> bpm, std::optional<std::int64_t> beats,
                    unsigned int firstLoopFrames, double sampleRate);

// The grid a played note is stored on: off (where it was heard), or a note
// value (1/4 is a beat, 1/16 a quarter of a beat), or a triplet (1/8T is a
// third of a beat, 1/16T a sixth).
enum class Grid { Off, Quarter, Eighth, Sixteenth, ThirtySecond, EighthTriplet, SixteenthTriplet };
constexpr Grid kGrids[] = {
    Grid::Off,          Grid::Quarter,       Grid::Eighth,          Grid::Sixteenth,
    Grid::ThirtySecond, Grid::EighthTriplet, Grid::SixteenthTriplet};
// "off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"
const char* gridName(Grid grid);
// The next grid in kGrids' order, after the last the first.
Grid nextGrid(Grid grid);
// Frames from one grid step to the next (not rounded); 0 when off.
double gridFrames(Grid grid, double bpm, double sampleRate);
// The grid step nearest `position` (steps counted from the loop's start,
// each rounded to a frame), folded into the loop: a position nearer the
// loop's end than the last step goes to its start. `step` 0 leaves it.
unsigned int snapped(unsigned int position, double step, unsigned int duration);

// The tempo a key struck in time gives: the median of the intervals
// between its last taps, once there are four; a pause of more than two
// seconds starts afresh. Seconds from any fixed moment.
class TapTempo {
public:
    static constexpr std::size_t kFewestTaps = 4;
    static constexpr std::size_t kMostTaps = 8;
    static constexpr double kLongestGap = 2.0;
    void tap(double seconds);
    std::optional<double> bpm() const; // clamped into range
    std::size_t taps() const { return m_taps.size(); }

private:
    std::vector<double> m_taps;
};

// A frame moved by `ratio`, rounded to the nearest frame, at most the
// largest frame a track can count.
unsigned int scaled(unsigned int frame, double ratio);

// A loop's duration and its notes in the order they were added.
struct LoopNotes {
    unsigned int duration = 0;
    std::vector<Note> notes;
};

LoopNotes notesOf(const Track& track);
// Every start and stop, and the duration, times `ratio`; a note moved onto
// or past the loop's end folds to its start, as a placed note does.
LoopNotes retimed(const LoopNotes& loop, double ratio);
// Twice as long, the notes once in each half; whether that fits a track
// (frames a 32-bit count reaches, notes within `mostNotes`).
bool doubles(const LoopNotes& loop, unsigned int mostNotes);
LoopNotes doubled(const LoopNotes& loop); // asserts doubles()
// Half as long (a loop of one frame stays), the second half's notes folded
// into the first.
LoopNotes halved(const LoopNotes& loop);

// Every note's start on the grid of `step` frames, its stop moved with it.
LoopNotes quantized(const LoopNotes& loop, double step);

} // namespace tempo
