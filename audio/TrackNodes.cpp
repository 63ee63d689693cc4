#include "audio/TrackNodes.h"

#include "audio/TrackSynthesizer.h"

namespace tracknodes {

void hang(Synthesizer& root, Track* track) {
    root.addChild(new TrackSynthesizer(track));
}

bool unhang(Synthesizer& root, const Track* track) {
    // Only the main thread changes the child list, so reading it needs no lock.
    for (unsigned int i = 0; i < root.numChildren(); ++i) {
        auto* node = dynamic_cast<TrackSynthesizer*>(root.childAt(i));
        if (node != nullptr && node->track() == track) {
            root.removeChild(node);
            return true;
        }
    }
    return false;
}

} // namespace tracknodes
