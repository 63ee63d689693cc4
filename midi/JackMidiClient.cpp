/*
 * Receives keyboard notes on one JACK input port and hands them to the main thread. On JACK's
 * thread, process() decodes the events of a cycle, queues the notes and raises the wake. On the
 * main thread, scan() compares the ports on offer with m_connected and connects the new ones.
 * After a server shutdown the object can only be destroyed, and a new one comes from open().
 */
#include "midi/JackMidiClient.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr const char* kClientName = "brindova-midi";
constexpr const char* kPortName = "keyboard in";

void ignoreJackMessage(const char*) {}

} // namespace

std::unique_ptr<JackMidiClient> JackMidiClient::open(MidiWake& wake) {
    // libjack prints when no server answers; the next scan looks again.
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
    jack_status_t status{};
    // JackNoStartServer makes this fail when no server runs, where libjack might otherwise start
    // one.
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (client == nullptr) {
        return nullptr;
    }
    // The unique_ptr owns the client from here, so the failure return below also closes it.
    std::unique_ptr<JackMidiClient> made(new JackMidiClient(client, wake));
    made->m_port =
        jack_port_register(client, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Told before anything runs, so the shutdown can never be missed.
    jack_on_info_shutdown(client, &JackMidiClient::onShutdown, made.get());
    if (made->m_port == nullptr ||
        jack_set_process_callback(client, &JackMidiClient::process, made.get()) != 0 ||
        jack_activate(client) != 0) {
        return nullptr;
    }
    return made;
}

JackMidiClient::JackMidiClient(jack_client_t* client, MidiWake& wake)
    : m_client(client), m_wake(wake) {}

JackMidiClient::~JackMidiClient() {
    if (serverGone()) {
        // libjack crashes closing a client whose server died; the process
        // ends soon or a new client takes its place, and the handle is small.
        return;
    }
    // Stops process() before the queue it writes to is destroyed with this object.
    jack_deactivate(m_client);
    jack_client_close(m_client);
}

int JackMidiClient::process(jack_nframes_t frames, void* self) {
    auto* client = static_cast<JackMidiClient*>(self);
    void* buffer = jack_port_get_buffer(client->m_port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    bool queued = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) {
            continue;
        }
        if (const std::optional<MidiNote> note = MidiInput::decode(event.buffer, event.size)) {
            // push() stands first because || skips its right side once queued is true: the other
            // way round, only the first note of a chord would be queued.
            queued = client->m_queue.push(*note) || queued;
        }
    }
    // Raised once for the whole cycle and after the pushes, so the main thread finds the notes
    // when it wakes. Notes refused by a full queue alone raise nothing.
    if (queued) {
        client->m_wake.raise();
    }
    return 0;
}

void JackMidiClient::onShutdown(jack_status_t /*code*/, const char* /*reason*/, void* self) {
    // libjack's own thread, as from a signal handler: only a flag.
    static_cast<JackMidiClient*>(self)->m_gone.store(true, std::memory_order_release);
}

std::vector<std::string> JackMidiClient::scan(const std::string& filter) {
    std::vector<std::string> offered;
    if (const char** ports =
            jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
        for (const char** port = ports; *port != nullptr; ++port) {
            const std::string name(*port);
            if (filter.empty() || name.find(filter) != std::string::npos) {
                offered.push_back(name);
            }
        }
        jack_free(static_cast<void*>(ports));
    }
    // A port that went must leave the list, or it would be passed over as connected when it comes
    // back.
    std::erase_if(m_connected, [&offered](const std::string& name) {
        return std::find(offered.begin(), offered.end(), name) == offered.end();
    });
    std::vector<std::string> added;
    const char* ours = jack_port_name(m_port);
    for (const std::string& name : offered) {
        if (std::find(m_connected.begin(), m_connected.end(), name) != m_connected.end()) {
            continue;
        }
        const int result = jack_connect(m_client, name.c_str(), ours);
        // EEXIST reports an existing connection, which serves as well as a new one.
        if (result == 0 || result == EEXIST) {
            m_connected.push_back(name);
            added.push_back(name);
        }
    }
    return added;
}
