/*
 * Takes timed clock messages off a queue and writes them to a JACK MIDI port, each at the frame
 * its sound is heard. open() sets up the client and activates it last, because process() may run
 * on JACK's thread from then on. Each cycle, process() empties the queue from the front until a
 * message belongs to a later cycle. The two latencies it applies and the shutdown flag cross
 * threads as atomics. scan() keeps the port connected and must be called again to notice inputs
 * that come or go.
 */
#include "midi/JackClockOut.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr const char* kClientName = "brindova-clock";
constexpr const char* kPortName = "clock out";
// The program's keyboard input never gets its own clock.
constexpr const char* kOwnInputs = "brindova-midi:";
// Left over from a server that went: sent now they would only mislead.
constexpr std::uint64_t kStaleMicroseconds = 1000000;

void ignoreJackMessage(const char*) {}

} // namespace

std::unique_ptr<JackClockOut> JackClockOut::open(ClockMessageQueue& messages) {
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (client == nullptr) {
        return nullptr;
    }
    // From here the unique_ptr owns the client, so a failed step below closes it through the
    // destructor.
    std::unique_ptr<JackClockOut> made(new JackClockOut(client, messages));
    made->m_rate = double(jack_get_sample_rate(client));
    made->m_port =
        jack_port_register(client, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_on_info_shutdown(client, &JackClockOut::onShutdown, made.get());
    if (made->m_port == nullptr ||
        jack_set_process_callback(client, &JackClockOut::process, made.get()) != 0 ||
        jack_set_latency_callback(client, &JackClockOut::onLatency, made.get()) != 0 ||
        jack_activate(client) != 0) {
        return nullptr;
    }
    return made;
}

JackClockOut::JackClockOut(jack_client_t* client, ClockMessageQueue& messages)
    : m_client(client), m_messages(messages) {}

JackClockOut::~JackClockOut() {
    if (serverGone()) {
        return; // libjack crashes closing a client whose server died
    }
    // Once deactivated, JACK no longer calls process(), which uses this object.
    jack_deactivate(m_client);
    jack_client_close(m_client);
}

int JackClockOut::process(jack_nframes_t frames, void* self) {
    auto* out = static_cast<JackClockOut*>(self);
    void* buffer = jack_port_get_buffer(out->m_port, frames);
    // Done before any return, or events of an earlier cycle could go out again.
    jack_midi_clear_buffer(buffer);
    jack_nframes_t cycleFrames = 0;
    jack_time_t cycleStart = 0;
    jack_time_t nextCycle = 0;
    float period = 0.0f;
    // The second test also keeps the divisor in the frame calculation above zero.
    if (jack_get_cycle_times(out->m_client, &cycleFrames, &cycleStart, &nextCycle, &period) != 0 ||
        nextCycle <= cycleStart) {
        return 0; // the messages wait for a cycle whose times are known
    }
    // What lies after our port (a device's own latency, as JACK knows it) is
    // heard later anyway: the message goes that much earlier.
    const double after = double(out->m_after.load(std::memory_order_relaxed));
    // Frames to microseconds: 256 frames at 48000 Hz give 5333.
    const auto ahead = std::uint64_t(after * 1e6 / out->m_rate);
    const std::uint64_t latency = out->m_latency.load(std::memory_order_relaxed);
    jack_nframes_t earliest = 0; // events go in order of their frames
    while (const ClockMessage* message = out->m_messages.front()) {
        const std::uint64_t heard = message->renderedAt + latency;
        const std::uint64_t due = heard > ahead ? heard - ahead : 0;
        if (due >= nextCycle) {
            break;
        }
        // Adding on the left avoids the wrap that an unsigned subtraction from a small cycleStart
        // would give. A message less than a second late is still sent.
        if (due + kStaleMicroseconds < cycleStart) {
            out->m_messages.pop();
            continue;
        }
        const std::uint64_t into = due > cycleStart ? due - cycleStart : 0;
        // With due 1014667 in a cycle of 480 frames from 1010000 to 1020000, into is 4667 and the
        // frame 224. A late message has into 0 and goes at the earliest frame still allowed.
        const auto frame = jack_nframes_t(into * frames / (nextCycle - cycleStart));
        const jack_nframes_t at = std::clamp(frame, earliest, frames - 1);
        if (jack_midi_event_write(buffer, at, message->bytes.data(), message->size) != 0) {
            break; // the port's buffer is full: the rest go next cycle
        }
        earliest = at;
        out->m_messages.pop();
    }
    return 0;
}

void JackClockOut::onLatency(jack_latency_callback_mode_t mode, void* self) {
    // JACK's own thread, when the graph's latencies change.
    auto* out = static_cast<JackClockOut*>(self);
    if (mode == JackPlaybackLatency) {
        jack_latency_range_t range{};
        jack_port_get_latency_range(out->m_port, JackPlaybackLatency, &range);
        out->m_after.store(range.max, std::memory_order_relaxed);
    }
}

void JackClockOut::onShutdown(jack_status_t /*code*/, const char* /*reason*/, void* self) {
    static_cast<JackClockOut*>(self)->m_gone.store(true, std::memory_order_release);
}

std::vector<std::string> JackClockOut::scan(const std::string& filter) {
    std::vector<std::string> offered;
    if (const char** ports =
            jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char** port = ports; *port != nullptr; ++port) {
            const std::string name(*port);
            // An empty filter connects nothing here, whereas for the keyboard input it means every
            // port.
            if (!filter.empty() && name.find(filter) != std::string::npos &&
                name.rfind(kOwnInputs, 0) != 0) {
                offered.push_back(name);
            }
        }
        jack_free(static_cast<void*>(ports));
    }
    // Forgetting a port that went lets the loop below connect it again when it returns.
    std::erase_if(m_connected, [&offered](const std::string& name) {
        return std::find(offered.begin(), offered.end(), name) == offered.end();
    });
    std::vector<std::string> added;
    const char* ours = jack_port_name(m_port);
    for (const std::string& name : offered) {
        if (std::find(m_connected.begin(), m_connected.end(), name) != m_connected.end()) {
            continue;
        }
        const int result = jack_connect(m_client, ours, name.c_str());
        // EEXIST means the connection was already there, perhaps made by another program, and it
        // counts as ours.
        if (result == 0 || result == EEXIST) {
            m_connected.push_back(name);
            added.push_back(name);
        }
    }
    return added;
}
