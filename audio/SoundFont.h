#pragma once

// A General MIDI sound font read into memory once and shared by every
// FluidSynth instrument made from it. It is read on a worker thread, so the
// main thread never waits for the file; the instruments keep it alive.

#include <future>
#include <memory>
#include <string>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_sfont_t fluid_sfont_t;
typedef struct _fluid_synth_t fluid_synth_t;

class SoundFont {
public:
    // Any thread: reads the whole file; null with `error` set (the reason,
    // e.g. the system's) when it cannot be read as a sound font.
    static std::shared_ptr<const SoundFont> load(const std::string& path, std::string& error);
    ~SoundFont();
    SoundFont(const SoundFont&) = delete;
    SoundFont& operator=(const SoundFont&) = delete;

    const std::string& path() const { return m_path; }
    // The preset's name as the font gives it; empty when it has none.
    std::string presetName(int bank, int program) const;
    // For the synths that play it; they add it to their list and take it out
    // again before they are freed, so the font alone frees it.
    fluid_sfont_t* font() const { return m_font; }

    // The playing thread, as a synth starts a voice on the font: FluidSynth
    // then counts the voice on the sample in a plain integer of the font, so
    // synths of one font are played on one thread only. The library is not
    // built for ThreadSanitizer, which cannot see that count; under it one
    // is kept here the same way, and two threads playing one font show as
    // the race they are. Nothing otherwise.
    void countVoiceStart() const {
#if defined(__SANITIZE_THREAD__)
        ++m_voiceStarts;
#endif
    }

private:
    SoundFont(std::string path, fluid_settings_t* settings, fluid_synth_t* owner,
              fluid_sfont_t* font)
        : m_path(std::move(path)), m_settings(settings), m_owner(owner), m_font(font) {}

    std::string m_path;
    fluid_settings_t* m_settings;
    fluid_synth_t* m_owner; // never plays: it holds the font, and frees it
    fluid_sfont_t* m_font;
#if defined(__SANITIZE_THREAD__)
    mutable unsigned long m_voiceStarts = 0; // unguarded, as FluidSynth's own counts
#endif
};

// The outcome of reading a sound font on the worker thread.
struct SoundFontLoad {
    std::string path;
    std::shared_ptr<const SoundFont> font; // null when it could not be read
    std::string error;
};

// Starts reading `path` on a thread of its own; the future holds the outcome.
std::future<SoundFontLoad> loadSoundFontInBackground(const std::string& path);

// The General MIDI font the system has: Fluid R3 when installed, else the one
// FluidSynth's default set names; empty when neither is there.
std::string defaultSoundFontPath();
