/*
 * Plays one font program through a private FluidSynth synth and mixes its stereo output to mono.
 * noteOn() starts a key and stores the frame at which it is due to end; render() advances the
 * frame clock m_now in short runs and, before each run, lets go of the keys that are due. m_held
 * equals the number of non-zero entries in m_offAt, so the two must change together. After
 * letGoOfFont(), moveFont() has to supply a font before the program can sound again.
 */
#include "audio/GeneralMidi.h"

#include "model/NoteFrequency.h"

#include <algorithm>
#include <cmath>

#include <fluidsynth.h>

namespace {

// The General MIDI channel of the drum kit.
constexpr int kDrumChannel = 9;
// How long a note sounds before it is let go.
constexpr double kHoldSeconds = 1.0;

} // namespace

GeneralMidi::GeneralMidi(std::shared_ptr<const SoundFont> font, int bank, int program)
    : m_font(std::move(font)), m_settings(new_fluid_settings()), m_synth(nullptr), m_bank(bank),
      m_program(program), m_channel(bank == kDrumBank ? kDrumChannel : 0),
      m_holdFrames(std::uint64_t(kHoldSeconds * stk::Stk::sampleRate())) {
    // These have to be set before new_fluid_synth(), which reads them as it builds the synth; that
    // is why m_synth starts as null in the initialiser list.
    fluid_settings_setint(m_settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(m_settings, "synth.dynamic-sample-loading", 0);
    fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
    fluid_settings_setint(m_settings, "synth.reverb.active", 0);
    fluid_settings_setint(m_settings, "synth.chorus.active", 0);
    fluid_settings_setnum(m_settings, "synth.sample-rate", stk::Stk::sampleRate());
    fluid_settings_setnum(m_settings, "synth.gain", 0.6);
    m_synth = new_fluid_synth(m_settings);
    selectProgram();
    // The first block costs what every later one does, before it plays.
    fluid_synth_write_float(m_synth, int(kBlockFrames), m_left.data(), 0, 1, m_right.data(), 0, 1);
}

GeneralMidi::~GeneralMidi() {
    // The synth's voices hold the font's samples until it is freed: should
    // this be the font's last instrument, the font goes after it.
    const std::shared_ptr<const SoundFont> font = m_font;
    // Detaching first keeps delete_fluid_synth() from freeing a font that belongs to the
    // SoundFont, while the local pointer above keeps that font alive until the synth is gone.
    letGoOfFont();
    delete_fluid_synth(m_synth);
    delete_fluid_settings(m_settings);
}

void GeneralMidi::letGoOfFont() {
    if (m_font != nullptr) {
        // The font is the SoundFont's: out of the list before the synth frees its own.
        fluid_synth_remove_sfont(m_synth, m_font->font());
        m_font.reset();
    }
}

void GeneralMidi::moveFont(std::shared_ptr<const SoundFont> font) {
    letGoOfFont();
    m_font = std::move(font);
    selectProgram();
}

// Needs a non-null m_font. The program is selected by the id this synth has just given the font,
// so a moved font must be selected anew even for the same bank and program.
void GeneralMidi::selectProgram() {
    const int id = fluid_synth_add_sfont(m_synth, m_font->font());
    fluid_synth_program_select(m_synth, m_channel, id, m_bank, m_program);
}

int GeneralMidi::noteNumber(double frequency) {
    // Written as a negation so that NaN also ends up here, along with zero and negative
    // frequencies.
    if (!(frequency > 0.0)) {
        return 0;
    }
    const long note = std::lround(noteNumberOf(frequency));
    return int(std::clamp(note, 0L, 127L));
}

void GeneralMidi::noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) {
    const int key = noteNumber(frequency);
    // Amplitude 1 gives velocity 127. Very soft notes round to 0 and are dropped below, since MIDI
    // treats a note-on with velocity 0 as a note-off: 0.003 gives 0, 0.004 gives 1.
    const int velocity = int(std::clamp(std::lround(amplitude * 127.0), 0L, 127L));
    if (velocity == 0) {
        return;
    }
    // A non-zero entry means the key is still held: it is let go before being struck again, and
    // m_held stays as it is because the key was already counted.
    if (m_offAt[std::size_t(key)] != 0) {
        fluid_synth_noteoff(m_synth, m_channel, key);
    } else {
        ++m_held;
    }
    fluid_synth_noteon(m_synth, m_channel, key, velocity);
    if (m_font != nullptr) {
        m_font->countVoiceStart();
    }
    // Striking a key again restarts its full hold. The sum can't be 0, the mark for a key not
    // held, because the hold is added even at frame 0.
    m_offAt[std::size_t(key)] = m_now + m_holdFrames;
}

// Lets go of all held keys at once, so their due times are cleared too; otherwise releaseDue()
// would later send note-offs for them and lower m_held a second time.
void GeneralMidi::noteOff(stk::StkFloat /*amplitude*/) {
    fluid_synth_all_notes_off(m_synth, m_channel);
    m_offAt.fill(0);
    m_held = 0;
}

void GeneralMidi::releaseDue() {
    // Spares the scan of 128 keys before each run when nothing is held.
    if (m_held == 0) {
        return;
    }
    for (int key = 0; key < 128; ++key) {
        std::uint64_t& off = m_offAt[std::size_t(key)];
        if (off != 0 && off <= m_now) {
            fluid_synth_noteoff(m_synth, m_channel, key);
            off = 0;
            --m_held;
        }
    }
}

stk::StkFloat GeneralMidi::tick(unsigned int /*channel*/) {
    stk::StkFloat out = 0.0;
    render(&out, 1);
    return out;
}

stk::StkFrames& GeneralMidi::tick(stk::StkFrames& frames, unsigned int channel) {
    const unsigned int step = frames.channels();
    // The frames are interleaved, so stepping by the channel count fills just the chosen channel
    // and leaves the others untouched.
    for (unsigned int i = channel; i < frames.size(); i += step) {
        frames[i] = tick();
    }
    return frames;
}

void GeneralMidi::render(stk::StkFloat* out, unsigned int frames) {
    for (unsigned int done = 0; done < frames;) {
        releaseDue();
        // The side buffers hold 64 frames, so longer requests are split: 150 frames become runs of
        // 64, 64 and 22. Due keys are checked between runs, so starting from frame 0, a key due at
        // frame 100 is let go at frame 128.
        const unsigned int run = std::min(frames - done, kBlockFrames);
        fluid_synth_write_float(m_synth, int(run), m_left.data(), 0, 1, m_right.data(), 0, 1);
        for (unsigned int i = 0; i < run; ++i) {
            // Averaging the two sides keeps a centred sound at its level, where a plain sum would
            // double it.
            out[done + i] = 0.5 * (double(m_left[i]) + double(m_right[i]));
        }
        done += run;
        m_now += run;
    }
    // Keeps the last output in step with what was played; an empty request has no last frame to
    // read.
    if (frames > 0) {
        lastFrame_[0] = out[frames - 1];
    }
}
