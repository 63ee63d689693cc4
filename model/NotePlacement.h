#pragma once

// Where a note played on a key belongs in its loop. The playhead is where
// the audio thread is; the performer hears the loop `latency` frames behind
// it, so a note played along with what is heard belongs that far back.

namespace noteplacement {

// Frames between the key and the strike when nothing is compensated.
constexpr unsigned int kLead = 512;

// The frame the performer heard when the playhead was at `playhead`:
// `latency` frames back, folded into a loop of `duration` frames by adding
// the duration (an unsigned difference would wrap instead). A loop of no
// frames has only position 0.
constexpr unsigned int heardPosition(unsigned int playhead, unsigned int latency,
                                     unsigned int duration) {
    if (duration == 0) {
        return 0;
    }
    const unsigned int back = latency % duration;
    const unsigned int at = playhead % duration;
    return at >= back ? at - back : at + (duration - back);
}

// Where the playhead stands between two callbacks: the last one moved it
// `block` frames at once to `playhead`, and the stream has played `into`
// frames of that block since (at most the block), folded into the loop.
constexpr unsigned int playheadBetween(unsigned int playhead, unsigned int block, unsigned int into,
                                       unsigned int duration) {
    return heardPosition(playhead, block - (into < block ? into : block), duration);
}

} // namespace noteplacement
