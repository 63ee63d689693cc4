#include "app/ClockOutput.h"

#include "app/CommandLine.h"
#include "app/brindova2AppDelegate.h"
#include "audio/AudioStream.h"
#include "model/Tempo.h"
#include "performance/Performance.h"

#include <QObject>
#include <QSettings>

#include <stk/Stk.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const kKey = "midiClockOut";
// Often enough that a tempo change reaches the clock before its next pulse
// is far off, seldom enough to cost nothing.
constexpr int kWatchMs = 50;
// A server that starts, or a port plugged in, later is found within this many looks.
constexpr int kScanEvery = 20;

} // namespace

ClockOutput::ClockOutput() : m_clock(stk::Stk::sampleRate(), &JackClockOut::now) {
    m_timer.setInterval(kWatchMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { watch(); });
}

ClockOutput::~ClockOutput() {
    m_clock.set(0, 1, false);
    m_out.reset();
}

BV2OpenGLView::AudioStreamFactory ClockOutput::follow(BV2OpenGLView::AudioStreamFactory make) {
    if (!make) {
        return make;
    }
    return [this, make = std::move(make)] {
        AudioStream* stream = make();
        if (stream != nullptr) {
            stream->setClock(&m_clock);
        }
        return stream;
    };
}

QString ClockOutput::chosenPort(const CommandLine& line) {
    QSettings settings;
    if (line.midiClockOut) {
        settings.setValue(kKey, *line.midiClockOut);
        return *line.midiClockOut;
    }
    return settings.value(kKey).toString();
}

void ClockOutput::start(BV2OpenGLView& view, brindova2AppDelegate& delegate,
                        const std::string& port) {
    m_view = &view;
    m_delegate = &delegate;
    m_port = port;
    if (m_port.empty()) {
        return;
    }
    // A key's new tempo reaches the clock at once, not at the next look.
    QObject::connect(&view, &BV2OpenGLView::timingChanged, &m_timer, [this] { publish(); });
    watch();
    m_timer.start();
}

void ClockOutput::watch() {
    if (m_out != nullptr && m_out->serverGone()) {
        m_clock.set(0, 1, false);
        m_out.reset();
    }
    // Once a second: a client where no server answered, and ports that appeared.
    const bool look = m_looks++ % kScanEvery == 0;
    if (m_out == nullptr && look) {
        m_out = JackClockOut::open(m_clock.messages());
        if (m_out == nullptr && !m_noServerSaid) {
            m_noServerSaid = true;
            m_delegate->showStatus(
                QObject::tr("MIDI clock: no JACK server answers; it goes out once one does"));
        }
    }
    if (m_out == nullptr) {
        return;
    }
    m_noServerSaid = false;
    publish();
    if (look) {
        for (const std::string& name : m_out->scan(m_port)) {
            m_delegate->showStatus(
                QObject::tr("MIDI clock to %1").arg(QString::fromStdString(name)));
        }
    }
}

void ClockOutput::publish() {
    if (m_out == nullptr) {
        return;
    }
    const Performance& performance = m_view->performance();
    const AudioStream* stream = performance.audioStream();
    const unsigned int latency = stream != nullptr ? stream->outputLatencyFrames() : 0;
    m_out->setOutputLatency(std::uint64_t(1e6 * double(latency) / stk::Stk::sampleRate()));
    // The leading loop's beats at the tempo: a loop doubled, or made with
    // other beats, holds as many as it lasts.
    const unsigned int leader = BeatClock::leaderFrames(*performance.synthesizer());
    const double beat = tempo::beatFrames(performance.bpm(), stk::Stk::sampleRate());
    m_clock.set(leader, unsigned(std::max(1.0, std::round(double(leader) / beat))), true);
}
