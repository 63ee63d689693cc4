#include "audio/Multipluck.h"

#include "model/NoteFrequency.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

static_assert(RAND_MAX == 2147483647, "rand() below hands out 31 bits");

Multipluck::Multipluck(double lowestFrequency) : m_voices(new std::vector<stk::Plucked*>) {
    // STK's string keeps its old pitch when a note needs more delay than it
    // holds, which the lowest notes an archive may hold would: every voice's
    // string is long enough for them, whatever the instrument was built for.
    const double longest = std::min(lowestFrequency, kLowestNoteFrequency);
    m_voices->reserve(m_numVoices);
    for (unsigned int i = 0; i < m_numVoices; ++i) {
        m_voices->push_back(new stk::Plucked(longest));
    }
}

double Multipluck::voiceFrequency(double frequency) {
    assert(frequency > 0.0);
    // stk::Plucked feeds its delay line's previous output through a two-point
    // average (half a sample) back into the line, so the loop is the line's
    // delay plus 1.5 samples, while STK sets the line to rate / f - 0.5. The
    // line is whole samples plus a first-order allpass with coefficient
    // (1 - a) / (1 + a), a in [0.5, 1.5), which delays frequency w by
    // 2 atan(a tan(w / 2)) / w rather than a: find the line whose delay at
    // the note's own frequency closes the loop at one period.
    const double rate = stk::Stk::sampleRate();
    const double omega = 2.0 * std::numbers::pi * frequency / rate;
    const double line = rate / frequency - 1.5;
    const double halfTan = std::tan(0.5 * omega);
    double whole = std::floor(line - 0.5);
    double part = 0.0;
    for (int attempt = 0; attempt < 2; ++attempt, whole -= 1.0) {
        const double a = std::tan(0.5 * omega * (line - whole)) / halfTan;
        if (a >= 0.5 && a < 1.5) {
            part = a;
            break;
        }
    }
    if (part == 0.0) {
        // Between two splits by rounding only: the nearer edge is as good.
        whole = std::floor(line - 0.5);
        part = std::clamp(std::tan(0.5 * omega * (line - whole)) / halfTan, 0.5, 1.5);
    }
    // STK subtracts its averaging filter's half sample again.
    return rate / (whole + part + 0.5);
}

Multipluck::~Multipluck() {
    for (stk::Plucked*& voice : *m_voices) {
        delete voice;
        voice = nullptr;
    }
    delete m_voices;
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
