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

    // audio thread
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override {
        (*m_voices)[m_nextVoice]->noteOn(frequency, amplitude);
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
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int channel = 0) override;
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

    unsigned int nextVoice() const { return m_nextVoice; }
    // for inspection only: the instrument alone plays its voices
    stk::Plucked* voice(unsigned int index) const { return m_voices->at(index); }

private:
    std::vector<stk::Plucked*>* m_voices;
    unsigned int m_nextVoice = 0;
    unsigned int m_numVoices = 8;
};
