#pragma once

// A General MIDI instrument of a sound font, played by a FluidSynth synth of
// its own: one program of the font's bank 0, or its standard drum kit (bank
// 128). Made on the main thread; every later call comes from the one thread
// that plays it, so FluidSynth's own locking is off and nothing allocates.
// A note starts at the next of FluidSynth's 64-frame blocks, and is let go
// after a fixed hold, since the tracks' notes have no end the engine reads.
// FluidSynth plays in stereo; both sides are mixed to the tree's one channel.
// FluidSynth counts the voices on a font's samples in plain integers of the
// font, so two threads never play synths of one font: an instrument played
// elsewhere than the live tree moves to a font of its own first (moveFont).

#include "audio/Instrument.h"
#include "audio/SoundFont.h"

#include <array>
#include <cstdint>
#include <memory>

class GeneralMidi : public Instrument {
public:
    static constexpr int kDrumBank = 128;
    // FluidSynth renders in blocks of this many frames.
    static constexpr unsigned int kBlockFrames = 64;

    // main thread: plays `program` of `bank` (0, or kDrumBank for the kit)
    // at the tree's sample rate
    GeneralMidi(std::shared_ptr<const SoundFont> font, int bank, int program);
    ~GeneralMidi() override; // main thread
    GeneralMidi(const GeneralMidi&) = delete;
    GeneralMidi& operator=(const GeneralMidi&) = delete;

    // The MIDI note nearest a frequency, within 0..127.
    static int noteNumber(double frequency);

    // The font it plays; null between letGoOfFont() and moveFont().
    const std::shared_ptr<const SoundFont>& font() const { return m_font; }
    // main thread, before it ever plays: the synth gives its font back, so
    // that whatever else the font's other synths do, this one touches it no
    // more; silent until moveFont()
    void letGoOfFont();
    // the thread that will play it, before it does: plays the same program
    // of `font` (a copy of the one it let go of, read on that thread)
    void moveFont(std::shared_ptr<const SoundFont> font);

    // the playing thread
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override;
    void noteOff(stk::StkFloat amplitude) override;
    stk::StkFloat tick(unsigned int channel = 0) override;
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int channel = 0) override;
    void render(stk::StkFloat* out, unsigned int frames) override;

private:
    // adds m_font to the synth's list and picks the program from it
    void selectProgram();
    void releaseDue();

    std::shared_ptr<const SoundFont> m_font;
    fluid_settings_t* m_settings;
    fluid_synth_t* m_synth;
    int m_bank;
    int m_program;
    int m_channel;
    std::uint64_t m_holdFrames;
    std::uint64_t m_now = 0;                  // frames played
    std::array<std::uint64_t, 128> m_offAt{}; // per key: the frame it is let go at, or 0
    unsigned int m_held = 0;
    std::array<float, kBlockFrames> m_left{};
    std::array<float, kBlockFrames> m_right{};
};
