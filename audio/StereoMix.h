#pragma once

// The sound tree's root summed in stereo: each child's mono run placed
// between the speakers by its track's pan and sent to the project's reverb
// by its track's send, the reverb's return added to both sides, and the two
// sides written into an interleaved buffer of any number of channels (one:
// the two sides mixed into it; more than two: the rest silent). The live
// stream and the export both mix here, so they sound the same.
//
// With every track in the middle and dry, each side is exactly the root's
// mono render: the same numbers added in the same order, times 1.

#include "audio/ProjectReverb.h"
#include "audio/Synthesizer.h"
#include "audio/TrackPlacement.h"

#include <array>

class StereoMix {
public:
    // main thread: the reverb is made here
    StereoMix() = default;
    StereoMix(const StereoMix&) = delete;
    StereoMix& operator=(const StereoMix&) = delete;

    // audio thread: no allocation, no I/O; waits only on the tree's locks.
    // The next `frames` frames of `root` into `out`, `channels` samples a frame.
    void render(Synthesizer& root, double* out, unsigned int frames, unsigned int channels);

    // Back to a silent room, for a new run over the same tree.
    void reset() { m_reverb.reset(); }
    const ProjectReverb& reverb() const { return m_reverb; }

private:
    void renderRun(Synthesizer& root, double* out, unsigned int frames, unsigned int channels);

    ProjectReverb m_reverb;
    // Any node that plays no track: in the middle, dry, never moving.
    TrackPlacement m_middle{nullptr};
    // Audio thread only: one run's sides, bus and node sound.
    static constexpr unsigned int kRun = Synthesizer::kRenderFrames;
    std::array<double, kRun> m_self{};
    std::array<double, kRun> m_node{};
    std::array<double, kRun> m_left{};
    std::array<double, kRun> m_right{};
    std::array<double, kRun> m_bus{};
};
