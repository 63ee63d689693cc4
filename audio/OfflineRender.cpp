#include "audio/OfflineRender.h"

#include "audio/AudioStream.h"
#include "audio/Metronome.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "model/TrackMix.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

constexpr std::size_t kBlockFrames = 4096;
// The tail ends once the output has stayed below the silence level this long.
constexpr double kQuietSeconds = 0.05;

} // namespace

OfflineRender::OfflineRender(std::vector<std::unique_ptr<Track>> tracks, unsigned int passes,
                             double sampleRate)
    : m_tracks(std::move(tracks)), m_root(std::make_unique<Synthesizer>()), m_stage(sampleRate),
      m_passes(passes), m_maxTailFrames((unsigned long)(kMaxTailSeconds * sampleRate)),
      m_block(kBlockFrames * kChannels) {
    assert(passes >= 1);
    for (const auto& track : m_tracks) {
        track->setNextSample(0);
        m_passFrames = std::max<unsigned long>(m_passFrames, track->duration());
        auto* node = new TrackSynthesizer(track.get());
        m_root->addChild(node);
        // Made here, not on first use on the render thread; a copy's
        // instrument never changes.
        node->instrument(track->instrumentID());
    }
}

// The tree goes first: its nodes point at the tracks.
OfflineRender::~OfflineRender() {
    m_click.reset();
    m_root.reset();
}

void OfflineRender::addClick(unsigned int loopFrames, int beats, float levelDb, double sampleRate) {
    m_click = std::make_unique<Metronome>(*m_root, sampleRate);
    ClickSettings& settings = m_click->settings();
    settings.on.store(true);
    settings.loopFrames.store(loopFrames);
    settings.beats.store(beats);
    settings.setLevelDb(levelDb);
    // The tree's frame n is the file's frame n (the priming fills the
    // stage's look-ahead), so clicks start within the passes alone.
    m_click->clickOnlyFor(this->loopFrames());
}

std::unique_ptr<OfflineRender> OfflineRender::fromArchive(const std::string& archive,
                                                          const std::string& mix,
                                                          unsigned int passes, double sampleRate,
                                                          std::string* why) {
    TrackList read = readProjectArchive(archive, why);
    if (!read) {
        return nullptr;
    }
    // Before the tree is made: a node starts at its track's gain, so the
    // file opens at the mix instead of ramping toward it.
    trackmix::apply(mix, *read);
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.reserve(read->size());
    for (Track* track : read.release()) {
        tracks.emplace_back(track);
    }
    return std::make_unique<OfflineRender>(std::move(tracks), passes, sampleRate);
}

void OfflineRender::tickTree(std::size_t count) {
    m_mix.render(*m_root, m_block.data(), static_cast<unsigned int>(count), kChannels);
    metronome::clickOver(m_click.get(), m_block.data(), unsigned(count), kChannels);
    m_stage.process(m_block.data(), static_cast<unsigned int>(count), kChannels);
}

bool OfflineRender::finished() const {
    return m_tailRendered && m_tailOut == m_tail.size() / kChannels;
}

std::size_t OfflineRender::render(float* out, std::size_t capacity) {
    // Decaying strings reach denormal numbers; this thread flushes them as
    // the audio thread does, so the file holds what the device would get.
    flushDenormalsToZero();
    if (!m_primed) {
        // A stage that looks ahead delays its input; its first frames belong
        // before frame 0, so a note's onset lands on its own frame.
        for (unsigned long left = m_stage.latencyFrames(); left > 0;) {
            const std::size_t count = std::min<std::size_t>(left, kBlockFrames);
            tickTree(count);
            left -= count;
        }
        m_primed = true;
    }
    std::size_t done = 0;
    while (done < capacity && m_framesOut < loopFrames()) {
        const std::size_t count =
            std::min({capacity - done, kBlockFrames, std::size_t(loopFrames() - m_framesOut)});
        tickTree(count);
        std::transform(m_block.begin(), m_block.begin() + std::ptrdiff_t(count * kChannels),
                       out + done * kChannels, [](double sample) { return float(sample); });
        done += count;
        m_framesOut += count;
    }
    if (done < capacity && m_framesOut == loopFrames()) {
        if (!m_tailRendered) {
            renderTail();
        }
        const std::size_t count = std::min(capacity - done, m_tail.size() / kChannels - m_tailOut);
        std::copy_n(m_tail.begin() + std::ptrdiff_t(m_tailOut * kChannels), count * kChannels,
                    out + done * kChannels);
        m_tailOut += count;
        done += count;
    }
    return done;
}

void OfflineRender::renderTail() {
    for (const auto& track : m_tracks) {
        while (track->numNotes() > 0) {
            track->removeNote(track->noteAt(track->numNotes() - 1));
        }
    }
    const auto quietFrames = std::size_t(kQuietSeconds * double(m_maxTailFrames) / kMaxTailSeconds);
    m_tail.reserve(m_maxTailFrames * kChannels);
    std::size_t frames = 0;
    std::size_t loudEnd = 0; // one past the last frame at or above the silence level, on any side
    while (frames < m_maxTailFrames && frames - loudEnd < quietFrames) {
        const std::size_t count = std::min<std::size_t>(kBlockFrames, m_maxTailFrames - frames);
        tickTree(count);
        for (std::size_t i = 0; i < count; ++i) {
            bool loud = false;
            for (unsigned int side = 0; side < kChannels; ++side) {
                const double sample = m_block[i * kChannels + side];
                m_tail.push_back(float(sample));
                loud = loud || std::abs(sample) >= kSilenceLevel;
            }
            ++frames;
            if (loud) {
                loudEnd = frames;
            }
        }
    }
    const bool cut = frames - loudEnd < quietFrames;
    m_tail.resize(loudEnd * kChannels);
    if (cut) {
        // Still sounding at the cap: faded to nothing rather than stopped
        // with a step, which would click.
        const auto fade = std::min<std::size_t>(
            loudEnd, std::size_t(kCutFadeSeconds * double(m_maxTailFrames) / kMaxTailSeconds));
        for (std::size_t i = 0; i < fade; ++i) {
            for (unsigned int side = 0; side < kChannels; ++side) {
                m_tail[(loudEnd - 1 - i) * kChannels + side] *= float(double(i) / double(fade));
            }
        }
    }
    m_tailRendered = true;
}
