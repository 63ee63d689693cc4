#include "audio/ProjectReverb.h"

#include <algorithm>
#include <cmath>

ProjectReverb::ProjectReverb() {
    m_verb.setEffectMix(1.0); // wet only: the dry sound is in the mix already
    m_verb.setRoomSize(kRoomSize);
    m_verb.setDamping(kDamping);
    m_verb.setWidth(1.0);
}

void ProjectReverb::reset() {
    m_verb.clear();
    m_idle = true;
    m_quietFor = 0;
}

void ProjectReverb::addReturn(const double* bus, unsigned int frames, double* left, double* right) {
    unsigned int i = 0;
    while (i < frames) {
        if (m_idle) {
            // Asleep until something is sent.
            while (i < frames && bus[i] == 0.0) {
                ++i;
            }
            if (i == frames) {
                return;
            }
            m_idle = false;
            m_quietFor = 0;
        }
        for (; i < frames && !m_idle; ++i) {
            m_verb.tick(bus[i]);
            const double wetLeft = m_verb.lastOut(0);
            const double wetRight = m_verb.lastOut(1);
            left[i] += wetLeft;
            right[i] += wetRight;
            const bool quiet =
                bus[i] == 0.0 && std::max(std::abs(wetLeft), std::abs(wetRight)) < kQuietLevel;
            m_quietFor = quiet ? m_quietFor + 1 : 0;
            if (m_quietFor >= kQuietFrames) {
                // What is left rings far below hearing; cleared, so waking
                // again starts from true silence.
                reset();
            }
        }
    }
}
