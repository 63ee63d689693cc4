#pragma once

// Hanging a track's node under the sound tree's root and taking it off
// again, as adding, deleting and restoring a track do. Main thread only;
// each change holds the root's lock, so the audio thread never meets a
// half-made node nor a node whose track is gone.

class Synthesizer;
class Track;
class TrackSynthesizer;

namespace tracknodes {

// The track plays from the next audio frame on; set its playhead first.
void hang(Synthesizer& root, Track* track);
// The track plays from the next audio frame on, in step with `leader`: its
// playhead is set to the leader's in the same hold of the root's lock that
// adds its node, so no frame can pass in between.
void hangInStep(Synthesizer& root, Track* track, const Track& leader);
// The node that plays the track, or null.
TrackSynthesizer* nodeOf(const Synthesizer& root, const Track* track);
// Removes and deletes the first node that plays the track; afterwards the
// audio thread no longer reaches the track. False when none played it.
bool unhang(Synthesizer& root, const Track* track);

} // namespace tracknodes
