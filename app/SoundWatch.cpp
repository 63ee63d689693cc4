#include "app/SoundWatch.h"

#include "app/BV2OpenGLView.h"
#include "app/MainWindow.h"
#include "app/SoundStatus.h"
#include "app/brindova2AppDelegate.h"
#include "audio/AudioStream.h"
#include "audio/OfflineRender.h"
#include "model/Track.h"
#include "ui_MainWindow.h"

#include <QStatusBar>

#include <ctime>
#include <iostream>
#include <vector>

#include <stk/Stk.h>

namespace {

// "Every second or so": a server that comes back is heard again within a
// second, and a failed try costs little.
constexpr int kWatchMs = 1000;
// Of real time, the most that playing a project may take on the main thread's
// measure before the performer is told the audio thread will not keep up:
// the audio thread also mixes, and shares the machine.
constexpr double kRealtimeShareLimit = 0.7;
// Frames the measure renders: some 0.1 s of sound, a few of the largest buffers.
constexpr std::size_t kMeasureFrames = 4096;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The share of real time that rendering the project's tracks takes on this
// machine: a short offline render of its own tree, as the live one is built,
// timed in this thread's CPU time against the sound's duration.
double realtimeShare(const std::string& archive, const std::string& mix, double rate) {
    std::string why;
    auto render = OfflineRender::fromArchive(archive, mix, 1, rate, &why);
    if (render == nullptr) {
        return 0.0;
    }
    std::vector<float> block(kMeasureFrames * render->channels());
    const double from = threadSeconds();
    const std::size_t frames = render->render(block.data(), kMeasureFrames);
    const double spent = threadSeconds() - from;
    return frames == 0 ? 0.0 : spent / (double(frames) / rate);
}

} // namespace

SoundWatch::SoundWatch(MainWindow& window, brindova2AppDelegate& delegate)
    : m_window(window), m_delegate(delegate) {
    BV2OpenGLView* view = m_window.ui().brindova;
    // A flood of notes into a full track is said once for that track.
    QObject::connect(view, &BV2OpenGLView::trackFull, &m_window, [this, view] {
        const Track* track = view->tracks()[std::size_t(view->currentTrack())];
        if (m_fullTrackSaid != track) {
            m_fullTrackSaid = track;
            m_delegate.showStatus(soundstatus::trackFull(Track::kMaxNotes));
        }
    });
    QStatusBar* statusBar = m_window.statusBar();
    QObject::connect(view, &BV2OpenGLView::dropoutsKeepComing, statusBar, [statusBar] {
        statusBar->showMessage(
            QObject::tr("The sound keeps dropping out at the \"low\" latency setting; "
                        "start Brindova with --latency=safe for sound without gaps."));
    });
    // A pause says so; the resume brings back what the output was doing.
    QObject::connect(view, &BV2OpenGLView::pausedChanged, &m_window, [this](bool paused) {
        m_delegate.showStatus(paused ? soundstatus::paused() : m_outputSentence);
    });
    m_timer.setInterval(kWatchMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_window, [this] {
        watchSound();
        watchMidi();
    });
}

void SoundWatch::start() {
    if (AudioStream* stream = m_window.ui().brindova->audioStream()) {
        if (stream->isOpen()) {
            sayOutput(soundstatus::playing(stream->playing()));
        } else {
            // The view has queued the failing end; say why first.
            std::cerr
                << soundstatus::noOutput(stream->failure(), stream->choice().device).toStdString()
                << std::endl;
        }
    }
    m_timer.start();
}

void SoundWatch::startMidi(const std::string& portFilter) {
    // The keyboards' threads only queue and raise the input's wake-up; the
    // main thread drains the notes into the track when it sees it.
    m_midi = std::make_unique<MidiInput>(portFilter);
    m_midiWake = std::make_unique<QSocketNotifier>(m_midi->wakeDescriptor(), QSocketNotifier::Read);
    BV2OpenGLView* view = m_window.ui().brindova;
    QObject::connect(m_midiWake.get(), &QSocketNotifier::activated, &m_window, [this, view] {
        m_midi->drain(
            [view](const MidiNote& note) { view->playNote(note.number, note.amplitude); });
    });
    watchMidi();
}

void SoundWatch::measure(const LibraryEntry& entry) {
    const double share = realtimeShare(entry.project().value_or(std::string()),
                                       entry.text(LibraryEntry::kMixKey).value_or(std::string()),
                                       stk::Stk::sampleRate());
    if (share > kRealtimeShareLimit) {
        m_delegate.showStatus(
            soundstatus::tooHeavy(m_window.ui().brindova->tracks().size(), share));
    }
}

void SoundWatch::watchMidi() {
    if (m_midi == nullptr) {
        return;
    }
    for (const std::string& port : m_midi->scan()) {
        m_delegate.showStatus(soundstatus::midiConnected(port));
    }
    if (!m_midiDropSaid && m_midi->dropped() > 0) {
        m_midiDropSaid = true;
        m_delegate.showStatus(soundstatus::midiDropped(m_midi->dropped()));
    }
}

void SoundWatch::sayOutput(const QString& sentence) {
    m_outputSentence = sentence;
    m_delegate.showStatus(sentence);
}

void SoundWatch::watchSound() {
    AudioStream* stream = m_window.ui().brindova->audioStream();
    if (stream == nullptr) {
        return;
    }
    if (!m_reconnecting) {
        if (!stream->lost()) {
            return;
        }
        const std::string reason =
            stream->loss().take().value_or("the sound server closed the stream");
        sayOutput(soundstatus::lost(reason));
        stream->close();
        m_reconnecting = true;
        return;
    }
    if (stream->reopen()) {
        m_reconnecting = false;
        m_delegate.showStatus(soundstatus::back(stream->playing()));
        m_outputSentence = soundstatus::playing(stream->playing()); // no longer news on resume
    }
}
