#pragma once

// STK's drum kit (stk::Drummer), playing from sounds held in memory: the same
// note-to-sound map, gain rule, four voices and voice-stealing order, sample
// for sample, but a strike never opens a file. A note whose sound could not
// be read, or whose number lies outside the kit's map, is skipped.

#include "audio/DrumSamples.h"
#include "audio/Instrument.h"

#include <array>
#include <memory>

#include <stk/OnePole.h>

class DrumKit : public Instrument {
public:
    // main thread
    explicit DrumKit(std::shared_ptr<const DrumSamples> samples);

    // audio thread
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override;
    void noteOff(stk::StkFloat amplitude) override;
    stk::StkFloat tick(unsigned int /*channel*/ = 0) override {
        lastFrame_[0] = next();
        return lastFrame_[0];
    }
    using Instrument::tick;
    void render(stk::StkFloat* out, unsigned int frames) override {
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] = next();
        }
        if (frames > 0) {
            lastFrame_[0] = out[frames - 1];
        }
    }

    // The MIDI note STK's kit plays for a frequency, by its own rule; -1 for
    // one outside its 128-entry map.
    static int noteNumber(double frequency);

private:
    // One voice: a read position in a sound, as stk::FileWvIn reads it.
    struct Voice {
        const stk::StkFrames* sound = nullptr;
        double time = 0.0;
        double rate = 1.0;
        bool interpolate = false;
        bool finished = true;
        stk::OnePole filter;

        stk::StkFloat tick() {
            if (finished) {
                return 0.0;
            }
            if (time < 0.0 || time > double(sound->frames()) - 1.0) {
                finished = true;
                return 0.0;
            }
            const stk::StkFloat out =
                interpolate ? sound->interpolate(time) : (*sound)[std::size_t(time)];
            time += rate;
            return out;
        }
    };

    stk::StkFloat next() {
        stk::StkFloat sum = 0.0;
        if (m_sounding == 0) {
            return sum;
        }
        for (int i = 0; i < kVoices; ++i) {
            if (m_order[i] < 0) {
                continue;
            }
            Voice& voice = m_voices[std::size_t(i)];
            if (voice.finished) {
                release(i);
            } else {
                sum += voice.filter.tick(voice.tick());
            }
        }
        return sum;
    }
    void release(int voice);

    static constexpr int kVoices = stk::DRUM_POLYPHONY;

    std::shared_ptr<const DrumSamples> m_samples;
    std::array<Voice, kVoices> m_voices;
    // Per voice: its place among the sounding voices, oldest 0 (-1: silent),
    // and the note it holds (-1: none yet).
    std::array<int, kVoices> m_order;
    std::array<int, kVoices> m_note;
    int m_sounding = 0;
};
