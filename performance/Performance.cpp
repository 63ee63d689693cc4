#include "performance/Performance.h"

#include "audio/AudioStream.h"
#include "audio/Metronome.h"
#include "audio/Synthesizer.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "model/NotePlacement.h"
#include "model/ProjectArchive.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "model/TrackList.h"
#include "model/TrackMix.h"

#include <algorithm>
#include <cassert>

#include <stk/Stk.h>

namespace {

constexpr unsigned int kNoteLength = 1000; // frames of the drawn block

} // namespace

Performance::Performance()
    : m_synthesizer(std::make_unique<Synthesizer>()), m_bpm(tempo::kDefaultBpm),
      m_beats(tempo::kDefaultBeats) {
    m_click = std::make_unique<Metronome>(*m_synthesizer, stk::Stk::sampleRate());
    publishTempo();
}

Performance::~Performance() {
    // No callback may run once anything it reaches is gone.
    stop();
    m_synthesizer.reset();
    for (Track*& track : m_tracks) {
        delete track;
        track = nullptr;
    }
}

bool Performance::play(std::unique_ptr<AudioStream> stream) {
    stop();
    m_audio = std::move(stream);
    if (m_audio != nullptr) {
        m_audio->setClick(m_click.get());
    }
    return m_audio == nullptr || m_audio->open(m_synthesizer.get());
}

void Performance::stop() {
    if (m_audio != nullptr) {
        m_audio->close();
        m_audio.reset();
    }
}

void Performance::addTrack(Track* track) {
    if (track == nullptr) {
        track = new Track(loopFrames(), 0);
    }
    putTrack(track, int(m_tracks.size()));
}

void Performance::setCurrentTrack(int index) {
    const int count = int(m_tracks.size());
    if (index < 0 || index >= count) {
        return;
    }
    if (m_currentTrack >= 0 && m_currentTrack < count) {
        m_tracks[std::size_t(m_currentTrack)]->deselect();
    }
    m_currentTrack = index;
    m_tracks[std::size_t(index)]->select();
    if (m_watcher != nullptr) {
        m_watcher->currentTrackChanged(index);
    }
}

int Performance::takeTrack(Track* track) {
    const auto found = std::find(m_tracks.begin(), m_tracks.end(), track);
    assert(found != m_tracks.end());
    const int current = int(found - m_tracks.begin());
    if (m_watcher != nullptr) {
        m_watcher->trackLeaving(track);
    }
    // The sound node goes under the root's lock before the track leaves the list.
    tracknodes::unhang(*m_synthesizer, track);
    track->deselect();
    m_tracks.erase(m_tracks.begin() + current);

    // The current index named the taken track or one beside it: choose afresh.
    m_currentTrack = -1;
    if (current == 0 && !m_tracks.empty()) {
        setCurrentTrack(0);
    } else {
        setCurrentTrack(current - 1);
    }
    return current;
}

void Performance::putTrack(Track* track, int index) {
    assert(index >= 0 && index <= int(m_tracks.size()));
    if (m_currentTrack >= 0 && m_currentTrack < int(m_tracks.size())) {
        m_tracks[std::size_t(m_currentTrack)]->deselect();
    }
    m_currentTrack = -1; // indices at and after the place move up by one
    m_tracks.insert(m_tracks.begin() + index, track);
    setCurrentTrack(index);
    if (m_watcher != nullptr) {
        m_watcher->trackAdded(track, index);
    }
    // Last: from the next audio frame on the track plays (or waits, paused,
    // with the others), in step with the loops that played on meanwhile,
    // whatever the audio thread did.
    track->setPaused(m_paused || m_countingIn);
    const bool first = index == 0 && m_tracks.size() > 1;
    tracknodes::hangInStep(*m_synthesizer, track, *m_tracks[first ? 1 : 0]);
    joinCountIn(*track);
}

std::vector<Track*> Performance::replaceTracks(std::vector<Track*> tracks) {
    if (m_watcher != nullptr) {
        m_watcher->tracksLeaving();
    }
    m_synthesizer->removeAllChildren();
    std::vector<Track*> previous = std::move(m_tracks);
    m_tracks.clear();
    for (Track* track : previous) {
        track->deselect();
    }
    m_currentTrack = -1;
    for (Track* track : tracks) {
        addTrack(track);
    }
    return previous;
}

ProjectLoad Performance::loadProjectArchive(const std::string& archive, TrackList* replaced) {
    std::string why;
    TrackList loaded = readProjectArchive(archive, &why);
    if (!loaded) {
        return ProjectLoad::refused(why);
    }
    // Only now, with the whole text read, is the playing project touched.
    TrackList previous(new std::vector<Track*>(replaceTracks(loaded.release())));
    applyTempo(std::nullopt, std::nullopt);
    if (replaced != nullptr) {
        *replaced = std::move(previous);
    }
    return ProjectLoad::read();
}

std::string Performance::projectArchive() const {
    return writeProjectArchive(&m_tracks);
}

bool Performance::applyMix(const std::string& mix) {
    return trackmix::apply(mix, m_tracks);
}

Note* Performance::insertNote(Track& track, int noteNumber, double amplitude) {
    assert(std::find(m_tracks.begin(), m_tracks.end(), &track) != m_tracks.end());
    const double frequency = noteFrequency(noteNumber);
    const unsigned int playhead = track.nextSample();
    const double step = tempo::gridFrames(m_grid, m_bpm, stk::Stk::sampleRate());
    if (!m_compensate) {
        const unsigned int start =
            tempo::snapped(playhead + noteplacement::kLead, step, track.duration());
        return addNote(track, start, start + kNoteLength, frequency, amplitude);
    }
    // Heard at once, and stored where the performer heard the loop, so it
    // sounds there on every later pass.
    if (TrackSynthesizer* node = tracknodes::nodeOf(*m_synthesizer, &track)) {
        node->strike(frequency, amplitude);
    }
    // Counted from where the stream stands between callbacks, not from where
    // the last one left the playhead: a note lands where it was heard,
    // whatever the buffer.
    const unsigned int latency = m_audio != nullptr ? m_audio->outputLatencyFrames() : 0;
    const unsigned int now = m_audio != nullptr ? m_audio->playheadNow(track) : playhead;
    const unsigned int heard = noteplacement::heardPosition(now, latency, track.duration());
    const unsigned int start = tempo::snapped(heard, step, track.duration());
    return addNote(track, start, start + kNoteLength, frequency, amplitude);
}

Note* Performance::addNote(Track& track, unsigned int start, unsigned int stop, double frequency,
                           double amplitude) {
    const unsigned int before = track.numNotes();
    track.addNote(start, stop, frequency, amplitude);
    // A track that is full keeps the notes it had.
    return track.numNotes() > before ? track.noteAt(track.numNotes() - 1) : nullptr;
}

void Performance::removeNote(Track& track, Note* note) {
    track.removeNote(note);
}

Note* Performance::addNoteAt(Track& track, unsigned int start, int noteNumber, double amplitude) {
    assert(std::find(m_tracks.begin(), m_tracks.end(), &track) != m_tracks.end());
    return addNote(track, start, start + kNoteLength, noteFrequency(noteNumber), amplitude);
}

Note* Performance::moveNote(Track& track, Note* note, unsigned int start, unsigned int stop,
                            double frequency) {
    assert(std::find(m_tracks.begin(), m_tracks.end(), &track) != m_tracks.end());
    const double amplitude = note->amplitude();
    // Two swaps of the schedule: between them the audio thread may play a
    // pass without the note, never one with it twice.
    track.removeNote(note);
    return addNote(track, start, stop, frequency, amplitude);
}

void Performance::setPaused(bool paused) {
    if (!paused && m_paused && m_countIn && !m_tracks.empty()) {
        resumeAfterCountIn();
        return;
    }
    m_paused = paused;
    m_countingIn = false;
    // All at once, between two frames, so that the loops stop and start in step.
    const auto betweenFrames = m_synthesizer->holdChildren();
    for (Track* track : m_tracks) {
        track->setPaused(m_paused);
        if (TrackSynthesizer* node = tracknodes::nodeOf(*m_synthesizer, track)) {
            node->countIn(0); // a count-in under way ends with the pause
        }
    }
}

void Performance::setVolumeDb(Track& track, float db) {
    track.setVolumeDb(db);
}

void Performance::setMuted(Track& track, bool muted) {
    track.setMuted(muted);
}

void Performance::setPan(Track& track, float pan) {
    track.setPan(pan);
}

void Performance::setSend(Track& track, float send) {
    track.setSend(send);
}

void Performance::setInstrumentID(Track& track, unsigned int id) {
    // Made before the track names it, so the audio thread only finds it.
    if (TrackSynthesizer* node = tracknodes::nodeOf(*m_synthesizer, &track)) {
        node->prepareInstrument(id);
    }
    track.setInstrumentID(id);
}

void Performance::prepareInstruments() {
    for (Track* track : m_tracks) {
        if (TrackSynthesizer* node = tracknodes::nodeOf(*m_synthesizer, track)) {
            node->prepareInstrument(track->instrumentID());
        }
    }
}

void Performance::setTempo(double bpm, int beats) {
    m_bpm = tempo::clampBpm(bpm);
    m_beats = tempo::clampBeats(beats);
    publishTempo();
}

void Performance::applyTempo(std::optional<double> bpm, std::optional<std::int64_t> beats) {
    const unsigned int first = m_tracks.empty() ? 0 : m_tracks.front()->duration();
    const tempo::ProjectTempo read = tempo::stored(bpm, beats, first, stk::Stk::sampleRate());
    setTempo(read.bpm, read.beats);
}

void Performance::setBeats(int beats) {
    m_beats = tempo::clampBeats(beats);
    publishTempo();
}

unsigned int Performance::loopFrames() const {
    return tempo::loopFrames(m_bpm, m_beats, stk::Stk::sampleRate());
}

std::vector<std::unique_ptr<TrackContent>> Performance::retimed(double bpm) const {
    const double ratio = m_bpm / tempo::clampBpm(bpm);
    std::vector<std::unique_ptr<TrackContent>> sides;
    sides.reserve(m_tracks.size());
    for (const Track* track : m_tracks) {
        const tempo::LoopNotes loop = tempo::retimed(tempo::notesOf(*track), ratio);
        sides.push_back(std::make_unique<TrackContent>(loop.duration, loop.notes));
    }
    return sides;
}

void Performance::swapContents(std::vector<std::unique_ptr<TrackContent>>& sides, double* bpm,
                               bool keepFraction) {
    assert(sides.size() == m_tracks.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        m_tracks[i]->prepareSwap(*sides[i]);
    }
    {
        // Between two passes, so every loop moves on in step at the new tempo.
        const auto betweenFrames = m_synthesizer->holdChildren();
        for (std::size_t i = 0; i < sides.size(); ++i) {
            Track& track = *m_tracks[i];
            const unsigned int before = track.duration();
            const unsigned int playhead = track.nextSample();
            track.swapContent(*sides[i]);
            if (keepFraction && before > 0) {
                track.setNextSample(
                    tempo::scaled(playhead, double(track.duration()) / double(before)));
            }
        }
    }
    std::swap(m_bpm, *bpm);
    publishTempo();
}

void Performance::swapContent(Track& track, TrackContent& side) {
    assert(std::find(m_tracks.begin(), m_tracks.end(), &track) != m_tracks.end());
    track.prepareSwap(side);
    const auto betweenFrames = m_synthesizer->holdChildren();
    track.swapContent(side);
}

std::unique_ptr<TrackContent> Performance::quantized(const Track& track) const {
    const tempo::Grid grid = m_grid == tempo::Grid::Off ? tempo::Grid::Sixteenth : m_grid;
    const tempo::LoopNotes loop = tempo::quantized(
        tempo::notesOf(track), tempo::gridFrames(grid, m_bpm, stk::Stk::sampleRate()));
    return std::make_unique<TrackContent>(loop.duration, loop.notes);
}

void Performance::setClick(bool on) {
    m_click->settings().on.store(on, std::memory_order_relaxed);
}

bool Performance::click() const {
    return m_click->settings().on.load(std::memory_order_relaxed);
}

void Performance::setClickLevelDb(float db) {
    m_click->settings().setLevelDb(db);
}

float Performance::clickLevelDb() const {
    return m_click->settings().levelDb();
}

void Performance::publishTempo() {
    ClickSettings& settings = m_click->settings();
    settings.loopFrames.store(loopFrames(), std::memory_order_relaxed);
    settings.beats.store(m_beats, std::memory_order_relaxed);
}

void Performance::resumeAfterCountIn() {
    m_paused = false;
    m_countingIn = true;
    const unsigned int length = metronome::countInFrames(loopFrames(), unsigned(m_beats));
    // The click follows the longest loop; its beats are the ones counted in.
    const Track* lead =
        *std::max_element(m_tracks.begin(), m_tracks.end(), [](const Track* a, const Track* b) {
            return a->duration() < b->duration();
        });
    const unsigned int duration = lead->duration();
    const unsigned int beats = metronome::beatsOfLoop(duration, loopFrames(), unsigned(m_beats));

    const auto betweenFrames = m_synthesizer->holdChildren();
    unsigned int back = 0; // from where the pause left the loop to its beat's start
    if (duration > 0) {
        const unsigned int at = lead->nextSample();
        auto beat = unsigned(std::uint64_t(at) * beats / duration);
        while (beat > 0 && metronome::beatFrame(beat, duration, beats) > at) {
            --beat;
        }
        while (beat + 1 < beats && metronome::beatFrame(beat + 1, duration, beats) <= at) {
            ++beat;
        }
        back = at - metronome::beatFrame(beat, duration, beats);
    }
    for (Track* track : m_tracks) {
        // Every loop moves back by the same frames, so they stay in step.
        if (track->duration() > 0) {
            const unsigned int step = back % track->duration();
            const unsigned int at = track->nextSample();
            track->setNextSample(at >= step ? at - step : at + (track->duration() - step));
        }
        track->setPaused(false);
        if (TrackSynthesizer* node = tracknodes::nodeOf(*m_synthesizer, track)) {
            node->countIn(length);
        }
    }
}

void Performance::joinCountIn(Track& track) {
    if (!m_countingIn) {
        return;
    }
    const auto other = std::find_if(m_tracks.begin(), m_tracks.end(),
                                    [&track](const Track* each) { return each != &track; });
    TrackSynthesizer* node = tracknodes::nodeOf(*m_synthesizer, &track);
    TrackSynthesizer* leading =
        other == m_tracks.end() ? nullptr : tracknodes::nodeOf(*m_synthesizer, *other);
    const auto betweenFrames = m_synthesizer->holdChildren();
    if (node != nullptr && leading != nullptr) {
        node->countIn(leading->countInFrames(), leading->countedIn());
        // It stood still since it was hung; the others may have played on.
        track.setNextSample((*other)->nextSample());
    }
    track.setPaused(false);
}

void Performance::retimeOutsideHistory(double bpm) {
    double to = tempo::clampBpm(bpm);
    const double ratio = m_bpm / to; // as retimed() scales
    std::vector<std::unique_ptr<TrackContent>> sides = retimed(to);
    swapContents(sides, &to, true);
    m_timing = std::make_shared<const Timing>(Timing{m_timing, ratio});
}

tempo::LoopNotes Performance::atTiming(tempo::LoopNotes loop, const TimingRef& from) const {
    std::vector<double> ratios; // the latest first
    const Timing* at = m_timing.get();
    while (at != from.get() && at != nullptr) {
        ratios.push_back(at->ratio);
        at = at->before.get();
    }
    assert(at == from.get() && "an edit's timing leads to the tracks' own");
    if (at != from.get()) {
        return loop;
    }
    for (auto ratio = ratios.rbegin(); ratio != ratios.rend(); ++ratio) {
        loop = tempo::retimed(loop, *ratio);
    }
    return loop;
}
