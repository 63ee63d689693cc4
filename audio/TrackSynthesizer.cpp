#include "audio/TrackSynthesizer.h"

#include "audio/Multipluck.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include <stk/Drummer.h>

std::atomic<bool> TrackSynthesizer::s_sampleFailed{false};
std::atomic<bool> TrackSynthesizer::s_sampleFailureReported{false};

TrackSynthesizer::TrackSynthesizer(Track* track)
    : m_track(track), m_instruments(new std::vector<stk::Instrmnt*>(2, nullptr)),
      m_gain(track->paused() ? 0.0 : track->gain()),
      m_pausedFrames(track->paused() ? kFadeFrames : 0) {}

TrackSynthesizer::~TrackSynthesizer() {
    for (stk::Instrmnt*& instrument : *m_instruments) {
        delete instrument;
        instrument = nullptr;
    }
    delete m_instruments;
}

stk::Instrmnt* TrackSynthesizer::instrument(unsigned int id) {
    if (id >= m_instruments->size()) {
        return nullptr;
    }
    stk::Instrmnt*& slot = (*m_instruments)[id];
    if (slot == nullptr) {
        slot = makeInstrument(id);
    }
    return slot;
}

stk::Instrmnt* TrackSynthesizer::makeInstrument(unsigned int id) {
    if (id == kPluckedString) {
        return new Multipluck(kLowestPluckedFrequency);
    }
    return new stk::Drummer();
}

namespace {

// The General MIDI note that STK's drum kit plays for a frequency, by the
// kit's own rule; -1 for one outside its 128-entry map.
int drumNote(double frequency) {
    if (!(frequency > 0.0)) {
        return -1;
    }
    const double number = (12.0 * std::log(frequency / 220.0) / std::log(2.0)) + 57.01;
    return number >= 0.0 && number < 128.0 ? int(number) : -1;
}

} // namespace

void TrackSynthesizer::noteOn(stk::Instrmnt* instrument, unsigned int id,
                              const ScheduledNote& note) {
    int drum = -1;
    if (id == kDrumKit) {
        drum = drumNote(note.frequency);
        if (drum < 0 || m_unreadableDrums.test(std::size_t(drum))) {
            return;
        }
    }
    try {
        instrument->noteOn(note.frequency, note.amplitude);
    } catch (const stk::StkError&) {
        // A drum sample that cannot be read: skip the note; the main thread tells.
        if (drum >= 0) {
            m_unreadableDrums.set(std::size_t(drum));
        }
        s_sampleFailed.store(true, std::memory_order_relaxed);
    }
}

void TrackSynthesizer::startDueNotes(stk::Instrmnt* instrument, unsigned int id,
                                     unsigned int playhead) {
    const NoteSchedule& schedule = m_track->schedule();
    if (m_cursorVersion != m_track->scheduleVersion() || m_cursorPlayhead != playhead) {
        // A new schedule, a wrap or a skipped frame: find the place again.
        const auto first = std::lower_bound(
            schedule.begin(), schedule.end(), playhead,
            [](const ScheduledNote& entry, unsigned int frame) { return entry.startTime < frame; });
        m_cursor = std::size_t(first - schedule.begin());
        m_cursorVersion = m_track->scheduleVersion();
    }
    const std::size_t count = schedule.size();
    while (m_cursor < count && schedule[m_cursor].startTime == playhead) {
        noteOn(instrument, id, schedule[m_cursor]);
        ++m_cursor;
    }
    // Every entry before the cursor now starts at or before this frame, so it
    // is the place for the next one; past the loop's end the next pass begins.
    m_cursorPlayhead = playhead + 1;
    if (m_cursorPlayhead >= m_track->duration()) {
        m_cursorPlayhead = 0;
        m_cursor = 0;
    }
}

double TrackSynthesizer::synthesizeSelf(double /*input*/) {
    const bool paused = m_track->paused();
    if (paused && m_pausedFrames >= kFadeFrames) {
        return 0.0; // faded out: the playhead and the voices wait
    }
    m_pausedFrames = paused ? m_pausedFrames + 1 : 0;
    const double goal = paused ? 0.0 : m_track->gain();
    m_gain += std::clamp(goal - m_gain, -kGainStep, kGainStep);

    double sample = 0.0;
    const unsigned int id = m_track->instrumentID();
    stk::Instrmnt* playing = instrument(id);
    const unsigned int playhead = m_track->nextSample();
    if (playing != nullptr) {
        m_track->lockNotes();
        startDueNotes(playing, id, playhead);
        m_track->unlockNotes();
        sample = playing->tick();
    }
    m_track->advanceNextSample();
    return sample * m_gain;
}

bool TrackSynthesizer::reportSampleFailure(std::ostream& err, const std::string& rawwavePath) {
    if (!s_sampleFailed.load(std::memory_order_relaxed) || s_sampleFailureReported.exchange(true)) {
        return false;
    }
    err << "brindova: a drum sample could not be read from " << rawwavePath
        << "; its notes are skipped." << std::endl;
    return true;
}
