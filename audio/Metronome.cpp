#include "audio/Metronome.h"

#include "audio/LoopPass.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// A sine burst that dies away to about -60 dB over its length, so it
// sounds as a tick and not as a tone; it starts at zero, so it never steps.
std::vector<double> burst(double frequency, double peak, double sampleRate) {
    const auto frames = std::size_t(Metronome::kClickSeconds * sampleRate);
    const double decay = std::log(1000.0) / double(frames);
    std::vector<double> wave(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        wave[i] = peak * std::exp(-decay * double(i)) *
                  std::sin(2.0 * std::numbers::pi * frequency * double(i) / sampleRate);
    }
    return wave;
}

} // namespace

void ClickSettings::setLevelDb(float db) {
    const float level = std::clamp(db, kQuietestDb, kLoudestDb);
    m_gain.store(std::pow(10.0f, level / 20.0f), std::memory_order_relaxed);
    m_levelDb.store(level, std::memory_order_relaxed);
}

namespace metronome {

unsigned int beatFrame(unsigned int index, unsigned int loop, unsigned int beats) {
    assert(beats > 0);
    // Whole numbers, rounded half up: the same frame on every pass.
    return unsigned((2 * std::uint64_t(index) * loop + beats) / (2 * std::uint64_t(beats)));
}

unsigned int beatsIn(unsigned int position, unsigned int frames, unsigned int loop,
                     unsigned int beats, Beat* out, unsigned int most) {
    if (loop == 0 || beats == 0) {
        return 0;
    }
    beats = std::min(beats, loop); // never two beats on one frame
    position %= loop;
    // The first beat at or after the position.
    auto index = unsigned(std::uint64_t(position) * beats / loop);
    while (index > 0 && beatFrame(index - 1, loop, beats) >= position) {
        --index;
    }
    while (index < beats && beatFrame(index, loop, beats) < position) {
        ++index;
    }
    unsigned int count = 0;
    unsigned int done = 0; // frames of the run before `position`
    while (count < most) {
        // Past the last beat comes the next pass's first, at the loop's end.
        const unsigned int next = index < beats ? beatFrame(index, loop, beats) : loop;
        const unsigned int gap = next - position;
        if (gap >= frames - done) {
            break;
        }
        out[count++] = {done + gap, index < beats ? index : 0};
        done += gap + 1;
        position = next + 1;
        index = index < beats ? index + 1 : 1;
        if (position >= loop) {
            position -= loop;
            // Beat 0 sits on frame 0; a step onto frame 1 has passed it.
            index = position > 0 ? 1 : 0;
        }
    }
    return count;
}

unsigned int beatsOfLoop(unsigned int duration, unsigned int loopFrames, unsigned int beats) {
    if (loopFrames == 0) {
        return std::max(1u, beats);
    }
    const double fit = std::round(double(duration) * double(beats) / double(loopFrames));
    return std::max(1u, unsigned(std::min(fit, double(duration))));
}

unsigned int countInFrames(unsigned int loopFrames, unsigned int beats) {
    return beatFrame(kCountInBeats, loopFrames, std::max(1u, beats));
}

} // namespace metronome

Metronome::Metronome(Synthesizer& root, double sampleRate)
    : m_root(root), m_beat(burst(kBeatHz, 1.0, sampleRate)),
      m_accent(burst(kAccentHz, kAccentGain, sampleRate)) {}

unsigned int Metronome::clicksOfPass(unsigned int frames, Click* clicks) {
    LoopPass pass;
    unsigned int duration = 0;
    {
        // The child list, and so every track, stays as it is while read.
        const auto children = m_root.holdChildren();
        for (unsigned int i = 0; i < m_root.numChildren(); ++i) {
            auto* node = dynamic_cast<TrackSynthesizer*>(m_root.childAt(i));
            if (node == nullptr) {
                continue;
            }
            // The longest loop leads: a shorter one repeats inside it. A node
            // hung after the tree's pass has no record of it.
            if (node->pass().frames() == frames && node->track()->duration() > duration) {
                duration = node->track()->duration();
                pass = node->pass();
            }
            node->clearPass();
        }
    }
    const unsigned int loop = m_settings.loopFrames.load(std::memory_order_relaxed);
    const auto beats = unsigned(std::max(1, m_settings.beats.load(std::memory_order_relaxed)));
    unsigned int count = 0;

    const LoopPass::Run& waited = pass.countedIn();
    if (waited.frames > 0) {
        for (unsigned int k = 0; k < metronome::kCountInBeats && count < kMostClicks; ++k) {
            const unsigned int at =
                metronome::beatFrame(k, pass.countInFrames(), metronome::kCountInBeats);
            if (at >= waited.first && at - waited.first < waited.frames) {
                clicks[count++] = {waited.from + at - waited.first, k == 0};
            }
        }
    }
    const LoopPass::Run& moved = pass.moved();
    if (m_settings.on.load(std::memory_order_relaxed) && moved.frames > 0) {
        const unsigned int loopBeats = metronome::beatsOfLoop(duration, loop, beats);
        metronome::Beat found[kMostClicks];
        const unsigned int n = metronome::beatsIn(moved.first, moved.frames, duration, loopBeats,
                                                  found, kMostClicks - count);
        for (unsigned int i = 0; i < n; ++i) {
            clicks[count++] = {moved.from + found[i].offset, found[i].index % beats == 0};
        }
    }
    std::sort(clicks, clicks + count,
              [](const Click& a, const Click& b) { return a.offset < b.offset; });
    return count;
}

void Metronome::render(double* out, unsigned int frames, unsigned int channels) {
    Click clicks[kMostClicks];
    const unsigned int count = clicksOfPass(frames, clicks);
    const double gain = m_settings.gain();
    unsigned int next = 0;
    for (unsigned int i = 0; i < frames; ++i) {
        while (next < count && clicks[next].offset == i) {
            if (i < m_framesLeft) {
                // A new click cuts the one still ringing.
                m_sounding = clicks[next].accent ? &m_accent : &m_beat;
                m_played = 0;
            }
            ++next;
        }
        if (m_sounding == nullptr) {
            continue;
        }
        const double sample = gain * (*m_sounding)[m_played];
        for (unsigned int c = 0; c < channels; ++c) {
            out[i * channels + c] += sample;
        }
        if (++m_played == m_sounding->size()) {
            m_sounding = nullptr;
        }
    }
    m_framesLeft -= std::min<unsigned long>(m_framesLeft, frames);
}
