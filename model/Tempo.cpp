/*
 * Turns tempo and beat counts into frame counts and back, and works out new note lists when a loop
 * is re-timed, doubled, halved or set on a grid. No Track is changed here: notesOf copies a
 * track's notes out, and each transform takes one LoopNotes and returns another. Moved notes go
 * through movedNote, which folds both ends into the new duration, so a stop before its start means
 * the note runs over the loop's end. Only TapTempo keeps state, its latest taps.
 */
#include "model/Tempo.h"

#include "model/Track.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>

namespace tempo {

namespace {

// The end itself folds to the start (100 in a loop of 100 gives 0), and a loop of no frames gives
// 0 instead of dividing by zero.
unsigned int foldInto(unsigned int frame, unsigned int duration) {
    return duration == 0 ? 0 : frame % duration;
}

Note movedNote(const Note& note, unsigned int start, unsigned int stop, unsigned int duration) {
    return Note(foldInto(start, duration), foldInto(stop, duration), note.frequency(),
                note.amplitude());
}

} // namespace

double clampBpm(double bpm) {
    // std::clamp would hand a NaN straight back; infinities take the default too, not the nearest
    // limit.
    if (!std::isfinite(bpm)) {
        return kDefaultBpm;
    }
    return std::clamp(bpm, kSlowestBpm, kFastestBpm);
}

int clampBeats(int beats) {
    return std::clamp(beats, kFewestBeats, kMostBeats);
}

unsigned int loopFrames(double bpm, int beats, double sampleRate) {
    return unsigned(std::lround(double(beats) * 60.0 / bpm * sampleRate));
}

double bpmOfLoop(unsigned int frames, int beats, double sampleRate) {
    if (frames == 0) {
        return kDefaultBpm;
    }
    // The inverse of loopFrames: 8 beats in 192000 frames at 48000 Hz give 120, while 1 beat there
    // gives 15 and is raised to 30.
    return clampBpm(double(beats) * 60.0 * sampleRate / double(frames));
}

double beatFrames(double bpm, double sampleRate) {
    return 60.0 / bpm * sampleRate;
}

ProjectTempo stored(std::optional<double> bpm, std::optional<std::int64_t> beats,
                    unsigned int firstLoopFrames, double sampleRate) {
    ProjectTempo read;
    if (beats) {
        // Clamped in 64 bits before narrowing, so 4294967304 becomes 64 and does not wrap to 8.
        read.beats = int(std::clamp<std::int64_t>(*beats, kFewestBeats, kMostBeats));
    }
    // Needs the beats settled above: with neither key, 96000 frames at 48000 Hz read as 8 beats at
    // 240.
    read.bpm = bpm ? clampBpm(*bpm) : bpmOfLoop(firstLoopFrames, read.beats, sampleRate);
    return read;
}

const char* gridName(Grid grid) {
    switch (grid) {
    case Grid::Off:
        return "off";
    case Grid::Quarter:
        return "1/4";
    case Grid::Eighth:
        return "1/8";
    case Grid::Sixteenth:
        return "1/16";
    case Grid::ThirtySecond:
        return "1/32";
    case Grid::EighthTriplet:
        return "1/8T";
    case Grid::SixteenthTriplet:
        return "1/16T";
    }
    return "off";
}

Grid nextGrid(Grid grid) {
    const auto at = std::find(std::begin(kGrids), std::end(kGrids), grid);
    // A value not in kGrids goes to the first grid, and is tested before the step so the iterator
    // never passes the end.
    const auto next = at == std::end(kGrids) ? std::begin(kGrids) : at + 1;
    return next == std::end(kGrids) ? kGrids[0] : *next;
}

double gridFrames(Grid grid, double bpm, double sampleRate) {
    const double beat = beatFrames(bpm, sampleRate);
    switch (grid) {
    case Grid::Off:
        return 0.0;
    case Grid::Quarter:
        return beat;
    case Grid::Eighth:
        return beat / 2.0;
    case Grid::Sixteenth:
        return beat / 4.0;
    case Grid::ThirtySecond:
        return beat / 8.0;
    case Grid::EighthTriplet:
        return beat / 3.0;
    case Grid::SixteenthTriplet:
        return beat / 6.0;
    }
    return 0.0;
}

unsigned int snapped(unsigned int position, double step, unsigned int duration) {
    if (step <= 0.0) {
        return foldInto(position, duration);
    }
    // Rounds to a whole step before rounding to a frame, so a fractional step builds up no error:
    // with steps of 5512.5, position 16000 is nearest step 3, frame 16538.
    const double nearest = std::round(double(position) / step);
    return foldInto(unsigned(std::llround(nearest * step)), duration);
}

LoopNotes quantized(const LoopNotes& loop, double step) {
    LoopNotes out;
    out.duration = loop.duration;
    out.notes.reserve(loop.notes.size());
    for (const Note& note : loop.notes) {
        const unsigned int start = snapped(note.startTime(), step, loop.duration);
        // The length is taken before the start moves, across the loop's end if need be: 90 to 10
        // in a loop of 100 lasts 20. On steps of 25 that note then runs from 0 to 20.
        const unsigned int length = note.stopTime() >= note.startTime()
                                        ? note.stopTime() - note.startTime()
                                        : note.stopTime() + loop.duration - note.startTime();
        out.notes.push_back(movedNote(note, start, start + length, loop.duration));
    }
    return out;
}

void TapTempo::tap(double seconds) {
    // A time that repeats or runs backwards also starts afresh, so no interval is zero or negative
    // when bpm() divides by the median.
    if (!m_taps.empty() && (seconds - m_taps.back() > kLongestGap || seconds <= m_taps.back())) {
        m_taps.clear();
    }
    if (m_taps.size() == kMostTaps) {
        m_taps.erase(m_taps.begin());
    }
    m_taps.push_back(seconds);
}

std::optional<double> TapTempo::bpm() const {
    if (m_taps.size() < kFewestTaps) {
        return std::nullopt;
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < m_taps.size(); ++i) {
        intervals.push_back(m_taps[i] - m_taps[i - 1]);
    }
    // The median lets one late tap pass: intervals of 0.5, 0.5 and 0.9 still give 120. An even
    // count averages the middle two.
    std::sort(intervals.begin(), intervals.end());
    const std::size_t middle = intervals.size() / 2;
    const double median = intervals.size() % 2 == 1
                              ? intervals[middle]
                              : (intervals[middle - 1] + intervals[middle]) / 2.0;
    return clampBpm(60.0 / median);
}

unsigned int scaled(unsigned int frame, double ratio) {
    const double moved = std::round(double(frame) * ratio);
    constexpr double kLast = double(std::numeric_limits<unsigned int>::max());
    // Compared as a double first, because converting a value beyond the unsigned range is
    // undefined.
    return moved >= kLast ? std::numeric_limits<unsigned int>::max() : unsigned(moved);
}

LoopNotes notesOf(const Track& track) {
    LoopNotes loop;
    loop.duration = track.duration();
    loop.notes.reserve(track.numNotes());
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        loop.notes.push_back(*track.noteAt(i));
    }
    return loop;
}

LoopNotes retimed(const LoopNotes& loop, double ratio) {
    LoopNotes out;
    out.duration = scaled(loop.duration, ratio);
    out.notes.reserve(loop.notes.size());
    for (const Note& note : loop.notes) {
        // Each end is scaled by itself, so notes that touched still touch. Frame 99 of 100 at
        // ratio 0.5 rounds to 50, the new duration, and folds to 0.
        out.notes.push_back(movedNote(note, scaled(note.startTime(), ratio),
                                      scaled(note.stopTime(), ratio), out.duration));
    }
    return out;
}

bool doubles(const LoopNotes& loop, unsigned int mostNotes) {
    // Halves the limits instead of doubling the counts, so the test itself cannot overflow.
    return loop.duration <= std::numeric_limits<unsigned int>::max() / 2 &&
           loop.notes.size() <= mostNotes / 2;
}

LoopNotes doubled(const LoopNotes& loop) {
    assert(loop.duration <= std::numeric_limits<unsigned int>::max() / 2);
    LoopNotes out;
    out.duration = loop.duration * 2;
    out.notes = loop.notes;
    for (const Note& note : loop.notes) {
        // The copies follow all the originals in the list: 30 to 50 in a loop of 100 comes again
        // as 130 to 150 of 200.
        out.notes.push_back(movedNote(note, note.startTime() + loop.duration,
                                      note.stopTime() + loop.duration, out.duration));
    }
    return out;
}

LoopNotes halved(const LoopNotes& loop) {
    LoopNotes out;
    // At least one frame, so the result is never an empty loop. Notes from both halves are kept,
    // and 10 and 60 both land on 10 when 100 frames become 50.
    out.duration = std::max(1u, loop.duration / 2);
    out.notes.reserve(loop.notes.size());
    for (const Note& note : loop.notes) {
        out.notes.push_back(movedNote(note, note.startTime(), note.stopTime(), out.duration));
    }
    return out;
}

} // namespace tempo
