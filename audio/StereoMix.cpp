/*
 * Mixes the sound tree's root to two sides and writes them interleaved. render() cuts the buffer
 * into runs that fit the member arrays; renderRun() lets each child's placement add to the sides
 * and the reverb bus, then adds the root's own sound and the reverb's return.
 */
#include "audio/StereoMix.h"

#include "audio/TrackSynthesizer.h"

#include <algorithm>

void StereoMix::render(Synthesizer& root, double* out, unsigned int frames, unsigned int channels) {
    // Two and a half runs' worth of frames become two full runs and one of half length.
    for (unsigned int done = 0; done < frames; done += kRun) {
        renderRun(root, out + std::size_t(done) * channels, std::min(frames - done, kRun),
                  channels);
    }
}

void StereoMix::renderRun(Synthesizer& root, double* out, unsigned int frames,
                          unsigned int channels) {
    std::fill_n(m_left.begin(), frames, 0.0);
    std::fill_n(m_right.begin(), frames, 0.0);
    std::fill_n(m_bus.begin(), frames, 0.0);
    root.renderEachChild(
        m_self.data(), m_node.data(), frames,
        [this, frames](Synthesizer& node, const double* sound) {
            auto* track = dynamic_cast<TrackSynthesizer*>(&node);
            TrackPlacement& placement = track != nullptr ? track->placement() : m_middle;
            placement.mix(sound, frames, m_left.data(), m_right.data(), m_bus.data());
        });
    // As the mono render adds them: the root's own, then its children's sum.
    for (unsigned int i = 0; i < frames; ++i) {
        // The order of the additions matters, since floating-point sums round differently in
        // another order.
        m_left[i] = 0.0 + m_self[i] + m_left[i];
        m_right[i] = 0.0 + m_self[i] + m_right[i];
    }
    m_reverb.addReturn(m_bus.data(), frames, m_left.data(), m_right.data());

    // Handled apart because a one-channel frame has no second sample to write.
    if (channels == 1) {
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] = (m_left[i] + m_right[i]) * 0.5; // exactly the side itself where both agree
        }
        return;
    }
    for (unsigned int i = 0; i < frames; ++i) {
        double* frame = out + std::size_t(i) * channels;
        frame[0] = m_left[i];
        frame[1] = m_right[i];
        std::fill(frame + 2, frame + channels, 0.0);
    }
}
