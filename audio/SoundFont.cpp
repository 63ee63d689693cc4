/*
 * Loads a sound font into a FluidSynth synth that serves only as its owner, and hands it out as a
 * shared, read-only object. load() does the whole job on the calling thread;
 * loadSoundFontInBackground() wraps it in a thread and a future. The font lives as long as its
 * SoundFont, whose destructor frees the synth.
 */
#include "audio/SoundFont.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include <fluidsynth.h>

namespace {

// FluidSynth prints its complaints itself, on whichever thread meets them;
// the program words its own, so the library stays quiet.
void silenceFluidSynth() {
    // A static's initializer runs once even when several threads load at the same time.
    static const bool once = [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
            fluid_set_log_function(level, nullptr, nullptr);
        }
        return true;
    }();
    (void)once;
}

} // namespace

std::shared_ptr<const SoundFont> SoundFont::load(const std::string& path, std::string& error) {
    silenceFluidSynth();
    {
        // Opened first only to get the system's reason, such as a missing file; a failure after
        // this is reported as "not a sound font".
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            error = std::strerror(errno);
            return nullptr;
        }
    }
    // FluidSynth reads a font only into a synth: this one holds it for every
    // instrument, which add it to their own synth's list.
    fluid_settings_t* settings = new_fluid_settings();
    // All samples are read now, not when a preset is first selected.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 0);
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    // The owner never plays, so it gets the smallest number of voices.
    fluid_settings_setint(settings, "synth.polyphony", 1);
    fluid_synth_t* owner = new_fluid_synth(settings);
    const int id = owner != nullptr ? fluid_synth_sfload(owner, path.c_str(), 0) : FLUID_FAILED;
    fluid_sfont_t* font = id != FLUID_FAILED ? fluid_synth_get_sfont_by_id(owner, id) : nullptr;
    if (font == nullptr) {
        if (owner != nullptr) {
            delete_fluid_synth(owner);
        }
        delete_fluid_settings(settings);
        error = "not a sound font";
        return nullptr;
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<const SoundFont>(new SoundFont(path, settings, owner, font));
}

SoundFont::~SoundFont() {
    // The synth goes before the settings it was made from.
    delete_fluid_synth(m_owner);
    delete_fluid_settings(m_settings);
}

std::string SoundFont::presetName(int bank, int program) const {
    fluid_preset_t* preset = fluid_sfont_get_preset(m_font, bank, program);
    if (preset == nullptr) {
        return {};
    }
    const char* name = fluid_preset_get_name(preset);
    return name != nullptr ? name : "";
}

std::future<SoundFontLoad> loadSoundFontInBackground(const std::string& path) {
    // The future of std::async waits in its destructor, so dropping it early blocks until the load
    // ends.
    return std::async(std::launch::async, [path] {
        SoundFontLoad outcome;
        outcome.path = path;
        outcome.font = SoundFont::load(path, outcome.error);
        return outcome;
    });
}

std::string defaultSoundFontPath() {
    for (const char* path :
         {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
          "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
        // The first file that opens wins; its contents are not checked.
        if (std::ifstream(path, std::ios::binary)) {
            return path;
        }
    }
    return {};
}
