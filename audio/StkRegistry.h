#pragma once

// STK keeps the objects that follow a change of the sample rate in one
// static list, unguarded (Stk::addSampleRateAlert). In STK 4.6 only its
// envelopes, biquads, two-pole and two-zero filters, sine waves, sweeps,
// modulators and file readers join it; the strings (delay lines, one-pole and
// one-zero filters, noise) and the drum kit's voices do not. Of those that
// join, this program makes only file readers, while reading the drum
// sounds. Whoever makes or frees such an object holds this lock meanwhile.
// Never the audio thread, which makes none.

#include <mutex>

class StkRegistryLock {
public:
    StkRegistryLock() : m_hold(mutex()) {}

private:
    static std::mutex& mutex() {
        static std::mutex registry;
        return registry;
    }
    std::scoped_lock<std::mutex> m_hold;
};
