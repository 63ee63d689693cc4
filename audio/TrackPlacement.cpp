#include "audio/TrackPlacement.h"

#include "model/Track.h"

#include <cmath>

namespace {

// One step toward the goal, landing on it exactly, so a gain that comes
// back to 1 multiplies by 1 again.
double stepToward(double now, double goal) {
    if (std::abs(goal - now) <= TrackPlacement::kStep) {
        return goal;
    }
    return goal > now ? now + TrackPlacement::kStep : now - TrackPlacement::kStep;
}

} // namespace

TrackPlacement::TrackPlacement(const Track* track) : m_track(track) {
    follow();
    m_gains = m_goal;
    m_send = m_goalSend;
}

void TrackPlacement::follow() {
    if (m_track == nullptr) {
        return;
    }
    const float pan = m_track->pan();
    if (pan != m_pan) {
        m_pan = pan;
        m_goal = panlaw::gains(double(pan)); // the cosines only when the pan moved
    }
    m_goalSend = double(m_track->send());
}

void TrackPlacement::mix(const double* mono, unsigned int frames, double* left, double* right,
                         double* bus) {
    follow();
    const bool steady =
        m_gains.left == m_goal.left && m_gains.right == m_goal.right && m_send == m_goalSend;
    if (!steady) {
        for (unsigned int i = 0; i < frames; ++i) {
            m_gains.left = stepToward(m_gains.left, m_goal.left);
            m_gains.right = stepToward(m_gains.right, m_goal.right);
            m_send = stepToward(m_send, m_goalSend);
            left[i] += mono[i] * m_gains.left;
            right[i] += mono[i] * m_gains.right;
            bus[i] += mono[i] * m_send;
        }
        return;
    }
    for (unsigned int i = 0; i < frames; ++i) {
        left[i] += mono[i] * m_gains.left;
        right[i] += mono[i] * m_gains.right;
    }
    if (m_send != 0.0) { // a dry track leaves the bus alone
        for (unsigned int i = 0; i < frames; ++i) {
            bus[i] += mono[i] * m_send;
        }
    }
}
