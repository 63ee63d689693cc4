#include "audio/Multipluck.h"

#include <cstdint>
#include <cstdlib>

static_assert(RAND_MAX == 2147483647, "rand() below hands out 31 bits");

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

// STK's string draws the noise of every pluck from rand(), whose one state
// the C library shares between all threads behind a lock of its own: the
// audio thread would wait on it while an export plucks on its thread. The
// program's rand() keeps a state per thread instead, so each thread plucks
// from its own noise and none waits on another. STK's noise seeds it with
// srand() as each string is made.
namespace {

constexpr std::uint32_t kNoiseStart = 0x9e3779b9u;
thread_local std::uint32_t t_noise = kNoiseStart;

} // namespace

extern "C" int rand() noexcept {
    // xorshift32: plenty for the noise burst of a plucked string
    std::uint32_t x = t_noise;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    t_noise = x;
    return int(x >> 1); // 0 to RAND_MAX, which is 2^31 - 1 here
}

extern "C" void srand(unsigned int seed) noexcept {
    t_noise = seed != 0 ? seed : kNoiseStart; // xorshift stays at 0 once there
}
