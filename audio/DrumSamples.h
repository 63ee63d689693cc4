#pragma once

// The eleven sounds of STK's drum kit, read once from a folder into memory on
// the main thread, so that no strike ever reads a file. Unchanging once read;
// the kits that play them share them.

#include <array>
#include <string>
#include <vector>

#include <stk/Drummer.h>
#include <stk/Stk.h>

class DrumSamples {
public:
    // Main thread: reads every sound with STK's own file reader, normalised
    // as STK's kit reads it. `folder` ends in '/'.
    explicit DrumSamples(const std::string& folder);

    // The sound STK's kit plays for a MIDI note number (0-127); null when
    // its file could not be read.
    const stk::StkFrames* sound(int noteNumber) const;
    // The rate at which a strike reads its sound, as STK's kit sets it.
    double readRate(int noteNumber) const;
    // What a performer calls the sound STK's kit plays for a MIDI note
    // number (0-127): "snare", "hi-hat", and "dope" where its map is empty.
    static const char* soundName(int noteNumber);

    const std::string& folder() const { return m_folder; }
    // File names of the sounds that could not be read, in the kit's order.
    const std::vector<std::string>& unreadable() const { return m_unreadable; }

private:
    struct Sound {
        stk::StkFrames frames;
        double fileRate = 0.0;
        bool readable = false;
    };

    std::string m_folder;
    std::array<Sound, stk::DRUM_NUMWAVES> m_sounds;
    std::vector<std::string> m_unreadable;
};
