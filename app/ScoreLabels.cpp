#include "app/ScoreLabels.h"

#include "app/BarLabelPainter.h"
#include "app/DrumKeys.h"
#include "app/NoteKeys.h"
#include "audio/DrumSamples.h"
#include "audio/Instruments.h"

#include <QCoreApplication>

#include <map>
#include <string>

namespace scorelabels {

namespace {

// General MIDI's percussion that the drummer's keys leave out.
struct DrumName {
    int note;
    const char* name;
};
constexpr DrumName kOtherGeneralMidiDrums[] = {
    {58, "Vibraslap"},     {67, "High Agogo"},   {68, "Low Agogo"},
    {71, "Short Whistle"}, {72, "Long Whistle"}, {73, "Short Guiro"},
    {74, "Long Guiro"},    {78, "Mute Cuica"},   {79, "Open Cuica"},
};

// The built-in kit groups its 128 notes into a few sounds; a new note of a
// sound is stored as the first note key that strikes it.
DrumSounds builtInKit() {
    DrumSounds kit;
    std::map<std::string, int> sounds;
    for (int n = 0; n < 128; ++n) {
        const auto [at, added] = sounds.emplace(DrumSamples::soundName(n), int(sounds.size()));
        kit.sound[std::size_t(n)] = at->second;
        if (added) {
            kit.note.push_back(n);
        }
    }
    for (auto key = notekeys::kNoteKeys.rbegin(); key != notekeys::kNoteKeys.rend(); ++key) {
        kit.note[std::size_t(kit.sound[std::size_t(key->noteNumber)])] = key->noteNumber;
    }
    // A track of no notes shows the three a beat starts from.
    for (const char* name : {"bass drum", "snare", "hi-hat"}) {
        if (const auto found = sounds.find(name); found != sounds.end()) {
            kit.empty.push_back(found->second);
        }
    }
    return kit;
}

DrumSounds generalMidiKit() {
    DrumSounds kit;
    for (int n = 0; n < 128; ++n) {
        kit.sound[std::size_t(n)] = n; // every note a drum of its own
        kit.note.push_back(n);
    }
    kit.empty = {36, 38, 42}; // kick, snare, closed hi-hat
    return kit;
}

} // namespace

const DrumSounds* drumSounds(unsigned int instrumentID) {
    if (instrumentID == instruments::kDrumKit) {
        static const DrumSounds kit = builtInKit();
        return &kit;
    }
    if (instrumentID == instruments::kGeneralMidiDrums) {
        static const DrumSounds kit = generalMidiKit();
        return &kit;
    }
    return nullptr;
}

QString drumName(unsigned int instrumentID, int noteNumber) {
    if (instrumentID == instruments::kDrumKit) {
        return QString::fromUtf8(DrumSamples::soundName(noteNumber));
    }
    for (const drumkeys::DrumKey& key : drumkeys::kDrumKeys) {
        if (key.drumNote == noteNumber) {
            return QString::fromUtf8(key.name);
        }
    }
    for (const DrumName& drum : kOtherGeneralMidiDrums) {
        if (drum.note == noteNumber) {
            return QString::fromUtf8(drum.name);
        }
    }
    return QCoreApplication::translate("ScoreLabels", "note %1").arg(noteNumber);
}

QString barText(int index, const Track& track) {
    return QStringLiteral("%1  %2").arg(index + 1).arg(barlabel::text(track));
}

} // namespace scorelabels
