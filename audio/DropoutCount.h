#pragma once

// Counts the times the output truly ran dry, as the host itself reports
// them: ALSA and JACK through the callback's status (an xrun), PulseAudio
// through its stream's underflow notice. The callbacks' own timing is no
// guide: a sound server reads in bursts, so callbacks come in bursts too.

#include <RtAudio.h>

#include <atomic>

class DropoutCount {
public:
    // main thread, before the stream starts
    void reset() { m_count.store(0, std::memory_order_relaxed); }

    // audio thread, every callback: no allocation, no waiting
    void status(RtAudioStreamStatus status) {
        if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0) {
            ran();
        }
    }
    // the host's own thread, when it found the output empty
    void ran() { m_count.fetch_add(1, std::memory_order_relaxed); }

    // any thread
    unsigned long dropouts() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<unsigned long> m_count{0};
};
