#include "audio/TrackNodes.h"

#include "audio/TrackSynthesizer.h"

namespace tracknodes {

void hang(Synthesizer& root, Track* track) {
    root.addChild(new TrackSynthesizer(track));
}

void hangInStep(Synthesizer& root, Track* track, const Track& leader) {
    // The audio thread moves every playhead only inside the root's pass,
    // which holds the same lock, so the leader cannot move on meanwhile.
    root.addChild(new TrackSynthesizer(track), [&] { track->setNextSample(leader.nextSample()); });
}

TrackSynthesizer* nodeOf(const Synthesizer& root, const Track* track) {
    // Only the main thread changes the child list, so reading it needs no lock.
    for (unsigned int i = 0; i < root.numChildren(); ++i) {
        auto* node = dynamic_cast<TrackSynthesizer*>(root.childAt(i));
        if (node != nullptr && node->track() == track) {
            return node;
        }
    }
    return nullptr;
}

bool unhang(Synthesizer& root, const Track* track) {
    TrackSynthesizer* node = nodeOf(root, track);
    if (node == nullptr) {
        return false;
    }
    root.removeChild(node);
    return true;
}

} // namespace tracknodes
