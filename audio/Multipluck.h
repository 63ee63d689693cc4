#pragma once

// An eight-voice plucked string. Each note plucks the next voice in strict
// rotation, so a ninth note re-plucks the oldest; the output is the plain sum.

#include "audio/Instrument.h"

#include <algorithm>
#include <vector>

#include <stk/Plucked.h>

class Multipluck : public Instrument {
public:
    explicit Multipluck(double lowestFrequency);
    ~Multipluck() override;
    Multipluck(const Multipluck&) = delete;
    Multipluck& operator=(const Multipluck&) = delete;

    // audio thread: no allocation, no I/O. STK's string sounds flat (its loop
    // is longer than it computes), so the voice is handed the frequency at
    // which it sounds the note's.
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override {
        (*m_voices)[m_nextVoice]->noteOn(voiceFrequency(frequency), amplitude);
        m_nextVoice = (m_nextVoice + 1) % m_numVoices;
    }
    // A plucked note dies away by itself.
    void noteOff(stk::StkFloat /*amplitude*/) override {}

    // audio thread: every voice is ticked, sounding or not
    stk::StkFloat tick(unsigned int /*channel*/ = 0) override {
        stk::StkFloat sum = 0.0;
        for (stk::Plucked* voice : *m_voices) {
            sum += voice->stk::Plucked::tick();
        }
        lastFrame_[0] = sum;
        return sum;
    }
    using Instrument::tick;
    // audio thread: each voice through the whole run in turn, summed in the
    // same order as tick() sums them
    void render(stk::StkFloat* out, unsigned int frames) override {
        std::fill(out, out + frames, 0.0);
        for (stk::Plucked* voice : *m_voices) {
            for (unsigned int i = 0; i < frames; ++i) {
                out[i] += voice->stk::Plucked::tick();
            }
        }
        if (frames > 0) {
            lastFrame_[0] = out[frames - 1];
        }
    }

    // The frequency to hand stk::Plucked so that it sounds `frequency`
    // (from MIDI note 0 to 127 at the STK sample rate).
    static double voiceFrequency(double frequency);

    unsigned int nextVoice() const { return m_nextVoice; }
    // for inspection only: the instrument alone plays its voices
    stk::Plucked* voice(unsigned int index) const { return m_voices->at(index); }

private:
    std::vector<stk::Plucked*>* m_voices;
    unsigned int m_nextVoice = 0;
    unsigned int m_numVoices = 8;
};
