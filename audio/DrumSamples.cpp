#include "audio/DrumSamples.h"

#include "audio/StkRegistry.h"

#include <stk/FileWvIn.h>

#include <cassert>
#include <iterator>
#include <string_view>

// STK's kit's own tables: the sound of each MIDI note and the sounds' files.
// The library exports them; its header does not declare them.
namespace stk {
extern unsigned char genMIDIMap[128];
extern char waveNames[DRUM_NUMWAVES][16];
} // namespace stk

namespace {

// The sounds by their files, so that the names follow STK's table as it is.
struct SoundName {
    std::string_view file;
    const char* name;
};
constexpr SoundName kSoundNames[] = {
    {"dope.raw", "dope"},        {"bassdrum.raw", "bass drum"},  {"snardrum.raw", "snare"},
    {"tomlowdr.raw", "low tom"}, {"tommiddr.raw", "mid tom"},    {"tomhidrm.raw", "high tom"},
    {"hihatcym.raw", "hi-hat"},  {"ridecymb.raw", "ride"},       {"crashcym.raw", "crash"},
    {"cowbell1.raw", "cowbell"}, {"tambourn.raw", "tambourine"},
};
static_assert(std::size(kSoundNames) == stk::DRUM_NUMWAVES);

} // namespace

DrumSamples::DrumSamples(const std::string& folder) : m_folder(folder) {
    for (int wave = 0; wave < stk::DRUM_NUMWAVES; ++wave) {
        Sound& sound = m_sounds[std::size_t(wave)];
        try {
            const StkRegistryLock registry; // the reader joins STK's list
            stk::FileWvIn file;
            file.openFile(folder + stk::waveNames[wave], true);
            sound.fileRate = file.getFileRate();
            // At rate 1 the reader hands out its data as it holds it.
            file.setRate(1.0);
            sound.frames.resize(file.getSize(), 1);
            file.tick(sound.frames);
            sound.readable = true;
        } catch (const stk::StkError&) {
            m_unreadable.emplace_back(stk::waveNames[wave]);
        }
    }
}

const stk::StkFrames* DrumSamples::sound(int noteNumber) const {
    const Sound& sound = m_sounds[stk::genMIDIMap[noteNumber]];
    return sound.readable ? &sound.frames : nullptr;
}

double DrumSamples::readRate(int noteNumber) const {
    const Sound& sound = m_sounds[stk::genMIDIMap[noteNumber]];
    // FileWvIn's rate, then the kit's own for any other sample rate.
    double rate = sound.fileRate / stk::Stk::sampleRate();
    if (stk::Stk::sampleRate() != 22050.0) {
        rate = 22050.0 / stk::Stk::sampleRate();
    }
    return rate;
}

const char* DrumSamples::soundName(int noteNumber) {
    assert(noteNumber >= 0 && noteNumber < 128);
    const std::string_view file = stk::waveNames[stk::genMIDIMap[noteNumber]];
    for (const SoundName& sound : kSoundNames) {
        if (sound.file == file) {
            return sound.name;
        }
    }
    return stk::waveNames[stk::genMIDIMap[noteNumber]]; // a file this table does not know
}
