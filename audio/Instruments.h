#pragma once

// Start-up of the instruments, on the main thread before any track plays:
// STK's settings and the drum kit's sounds, read into memory once; and the
// making of each instrument, on the main thread before the audio thread
// plays it, so that one needing memory or files never holds up a buffer.

#include "audio/DrumSamples.h"
#include "audio/Instrument.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace instruments {

// The instrument ids a track may name; any other plays silence.
constexpr unsigned int kPluckedString = 0;
constexpr unsigned int kDrumKit = 1;
constexpr unsigned int kCount = 2;
// The plucked string's voices are long enough for notes down to this.
constexpr double kLowestPluckedFrequency = 110.0;

// Main thread: a new instrument for `id`, the kit playing the sounds read by
// the last prepare(); null for an id without one.
std::unique_ptr<Instrument> make(unsigned int id);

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
