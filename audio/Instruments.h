#pragma once

// Start-up of the instruments, on the main thread before any track plays:
// STK's settings and the drum kit's sounds, read into memory once; and the
// making of each instrument, on the main thread before the audio thread
// plays it, so that one needing memory or files never holds up a buffer.

#include "audio/DrumSamples.h"
#include "audio/Instrument.h"
#include "audio/SoundFont.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace instruments {

// The instrument ids a track may name; any other plays silence. The two
// built-in instruments come first; then the 128 General MIDI programs of the
// sound font's bank 0 (program p is id kFirstProgram + p) and its standard
// drum kit (bank 128), played through FluidSynth.
constexpr unsigned int kPluckedString = 0;
constexpr unsigned int kDrumKit = 1;
constexpr unsigned int kFirstProgram = 2;
constexpr unsigned int kPrograms = 128;
constexpr unsigned int kGeneralMidiDrums = kFirstProgram + kPrograms; // 130
constexpr unsigned int kCount = kGeneralMidiDrums + 1;

// Whether `id` is played from the sound font.
constexpr bool fromSoundFont(unsigned int id) {
    return id >= kFirstProgram && id < kCount;
}
// The plucked string's voices are long enough for notes down to this.
constexpr double kLowestPluckedFrequency = 110.0;

// Main thread: a new instrument for `id`, the kit playing the sounds read by
// the last prepare(), a General MIDI one the font set last; null for an id
// without one, or one from the sound font while none is set.
std::unique_ptr<Instrument> make(unsigned int id);

// Main thread: the font the General MIDI instruments are made from, from now
// on; null for none.
void setSoundFont(std::shared_ptr<const SoundFont> font);
std::shared_ptr<const SoundFont> soundFont();

// Main thread: the instrument's name; a General MIDI one's as the font set
// names it, or its program number while none is set.
std::string name(unsigned int id);

// Points STK at the folder holding the drum samples, silences STK's own
// printing (which would otherwise run on the audio thread) and reads the
// kit's sounds from that folder. Kits made from then on play these sounds.
void prepare(const std::string& rawwavePath);

// Main thread: the sounds read by the last prepare(); before the first, from
// STK's own rawwave folder.
std::shared_ptr<const DrumSamples> drumSamples();

// The drum sounds that could not be read, and from where.
struct MissingDrumSamples {
    std::string folder;
    std::vector<std::string> files;
};

// Main thread: the sounds the last prepare() could not read, handed out once;
// nothing when all were read or the report was taken already.
std::optional<MissingDrumSamples> takeMissingDrumSamples();

} // namespace instruments
