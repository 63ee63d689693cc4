#include "audio/Multipluck.h"

Multipluck::Multipluck(double lowestFrequency) : m_voices(new std::vector<stk::Plucked*>) {
    m_voices->reserve(m_numVoices);
    for (unsigned int i = 0; i < m_numVoices; ++i) {
        m_voices->push_back(new stk::Plucked(lowestFrequency));
    }
}

Multipluck::~Multipluck() {
    for (stk::Plucked*& voice : *m_voices) {
        delete voice;
        voice = nullptr;
    }
    delete m_voices;
}

stk::StkFrames& Multipluck::tick(stk::StkFrames& frames, unsigned int channel) {
    const unsigned int step = frames.channels();
    for (unsigned int i = channel; i < frames.size(); i += step) {
        frames[i] = tick();
    }
    return frames;
}
