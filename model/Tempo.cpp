#include "model/Tempo.h"

#include "model/Track.h"

#include <algorithm>
#include <cmath>

namespace tempo {

namespace {

unsigned int foldInto(unsigned int frame, unsigned int duration) {
    return duration == 0 ? 0 : frame % duration;
}

Note movedNote(const Note& note, unsigned int start, unsigned int stop, unsigned int duration) {
    return Note(foldInto(start, duration), foldInto(stop, duration), note.frequency(),
                note.amplitude());
}

} // namespace

double clampBpm(double bpm) {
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
    return clampBpm(double(beats) * 60.0 * sampleRate / double(frames));
}

double beatFrames(double bpm, double sampleRate) {
    return 60.0 / bpm * sampleRate;
}

ProjectTempo stored(std::optional<double> bpm, std::optional<std::int64_t> beats,
                    unsigned int firstLoopFrames, double sampleRate) {
    ProjectTempo read;
    if (beats) {
        read.beats = int(std::clamp<std::int64_t>(*beats, kFewestBeats, kMostBeats));
    }
    read.bpm = bpm ? clampBpm(*bpm) : bpmOfLoop(firstLoopFrames, read.beats, sampleRate);
    return read;
}

unsigned int scaled(unsigned int frame, double ratio) {
    return unsigned(std::llround(double(frame) * ratio));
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
        out.notes.push_back(movedNote(note, scaled(note.startTime(), ratio),
                                      scaled(note.stopTime(), ratio), out.duration));
    }
    return out;
}

LoopNotes doubled(const LoopNotes& loop) {
    LoopNotes out;
    out.duration = loop.duration * 2;
    out.notes = loop.notes;
    for (const Note& note : loop.notes) {
        out.notes.push_back(movedNote(note, note.startTime() + loop.duration,
                                      note.stopTime() + loop.duration, out.duration));
    }
    return out;
}

LoopNotes halved(const LoopNotes& loop) {
    LoopNotes out;
    out.duration = std::max(1u, loop.duration / 2);
    out.notes.reserve(loop.notes.size());
    for (const Note& note : loop.notes) {
        out.notes.push_back(movedNote(note, note.startTime(), note.stopTime(), out.duration));
    }
    return out;
}

} // namespace tempo
