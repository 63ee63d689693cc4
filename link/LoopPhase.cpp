/*
 * LinkSession's lay() turns a loop's length into beats and a quantum, measures in beats how far
 * the loop is from the session's phase, then converts that into one frame shift for its playheads.
 */
#include "link/LoopPhase.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace loopphase {

int loopBeats(unsigned int duration, double beatFrames) {
    assert(beatFrames > 0.0);
    return std::max(1, int(std::lround(double(duration) / beatFrames)));
}

int quantum(int loopBeats, int projectBeats) {
    assert(loopBeats > 0 && projectBeats > 0);
    if (loopBeats < projectBeats && projectBeats % loopBeats == 0) {
        return loopBeats;
    }
    return projectBeats;
}

double beatOf(unsigned int playhead, unsigned int duration, int loopBeats) {
    return duration == 0 ? 0.0 : double(playhead) / double(duration) * double(loopBeats);
}

double beatsOff(double loopBeat, double sessionPhase, int quantum) {
    const double q = double(quantum);
    // With q 4, loop beat 3.5 and phase 0.5, the difference of -3 becomes 1: one beat forward, not
    // three back.
    double off = std::fmod(sessionPhase - loopBeat, q);
    if (off < -q / 2.0) {
        off += q;
    } else if (off >= q / 2.0) {
        off -= q;
    }
    return off;
}

long framesOf(double beats, unsigned int duration, int loopBeats) {
    return std::lround(beats * double(duration) / double(loopBeats));
}

unsigned int moved(unsigned int playhead, long frames, unsigned int duration) {
    if (duration == 0) {
        return 0;
    }
    const long d = long(duration);
    long place = (long(playhead) + frames) % d;
    // The remainder keeps the sign: playhead 10 moved by -30 in 100 frames gives -20, folded to
    // 80.
    if (place < 0) {
        place += d;
    }
    return static_cast<unsigned int>(place);
}

} // namespace loopphase
