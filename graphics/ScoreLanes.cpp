#include "graphics/ScoreLanes.h"

#include "model/NoteFrequency.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMiddleC = 60;

} // namespace

int ScoreLanes::noteNumber(double frequency) {
    if (!(frequency > 0.0)) {
        return 0;
    }
    return int(std::clamp(std::lround(noteNumberOf(frequency)), 0L, 127L));
}

int ScoreLanes::rowOf(double frequency) const {
    return m_rowOfNote[std::size_t(noteNumber(frequency))];
}

ScoreLanes ScoreLanes::pitches(const Track& track) {
    int lowest = 128;
    int highest = -1;
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        if (const Note* note = track.noteAt(i)) {
            const int number = noteNumber(note->frequency());
            lowest = std::min(lowest, number);
            highest = std::max(highest, number);
        }
    }
    if (highest < 0) {
        lowest = kMiddleC + 1; // the octave from middle C
        highest = kMiddleC + 1;
    }
    // A row to spare on either side, so a click there reaches past the
    // notes; then whole octaves from C to B, so the rows stay where they are
    // while new notes fall inside them.
    lowest = std::max(0, lowest - 1) / kOctave * kOctave;
    highest = std::min(127, (std::min(127, highest + 1) / kOctave + 1) * kOctave - 1);
    lowest = std::min(lowest, 128 - kOctave); // the top octave is cut short at 127
    ScoreLanes lanes;
    lanes.m_rowOfNote.fill(-1);
    for (int number = lowest; number <= highest; ++number) {
        lanes.m_rowOfNote[std::size_t(number)] = short(lanes.m_notes.size());
        lanes.m_notes.push_back(number);
    }
    return lanes;
}

ScoreLanes ScoreLanes::drums(const Track& track, const DrumSounds& kit) {
    std::vector<bool> used(kit.note.size(), false);
    bool any = false;
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        if (const Note* note = track.noteAt(i)) {
            const int sound = kit.sound[std::size_t(noteNumber(note->frequency()))];
            if (sound >= 0 && std::size_t(sound) < used.size()) {
                used[std::size_t(sound)] = true;
                any = true;
            }
        }
    }
    if (!any) {
        for (int sound : kit.empty) {
            used.at(std::size_t(sound)) = true;
        }
    }
    std::vector<int> sounds;
    for (std::size_t s = 0; s < used.size(); ++s) {
        if (used[s]) {
            sounds.push_back(int(s));
        }
    }
    // Kicks at the bottom, cymbals on top: the kit's notes run roughly so.
    std::sort(sounds.begin(), sounds.end(),
              [&kit](int a, int b) { return kit.note[std::size_t(a)] < kit.note[std::size_t(b)]; });
    ScoreLanes lanes;
    lanes.m_drums = true;
    lanes.m_rowOfNote.fill(-1);
    std::vector<short> rowOfSound(kit.note.size(), -1);
    for (int sound : sounds) {
        rowOfSound[std::size_t(sound)] = short(lanes.m_notes.size());
        lanes.m_notes.push_back(kit.note[std::size_t(sound)]);
    }
    for (std::size_t n = 0; n < kit.sound.size(); ++n) {
        const int sound = kit.sound[n];
        if (sound >= 0 && std::size_t(sound) < rowOfSound.size()) {
            lanes.m_rowOfNote[n] = rowOfSound[std::size_t(sound)];
        }
    }
    return lanes;
}
