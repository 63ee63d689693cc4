#pragma once

// The program's one JACK MIDI client: one input port that every matching
// keyboard port is connected to. Its process callback runs on JACK's real-time
// thread and only decodes and queues: no lock, no allocation.

#include "midi/MidiInput.h"

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class JackMidiClient {
public:
    // main thread: nullptr when no JACK server answers (nothing is printed)
    static std::unique_ptr<JackMidiClient> open(MidiWake& wake);
    // Closes the client, unless its server went: a client of a dead server
    // is left alone, as nothing may be called on it.
    ~JackMidiClient();
    JackMidiClient(const JackMidiClient&) = delete;
    JackMidiClient& operator=(const JackMidiClient&) = delete;

    // any thread: the server shut this client down
    bool serverGone() const { return m_gone.load(std::memory_order_acquire); }
    // main thread, while the server is there: connects every output port whose
    // name holds `filter` (empty: all) to ours, and forgets those that went.
    // Returns the names newly connected.
    std::vector<std::string> scan(const std::string& filter);
    const std::vector<std::string>& connected() const { return m_connected; }
    MidiNoteQueue& queue() { return m_queue; }

private:
    JackMidiClient(jack_client_t* client, MidiWake& wake);
    static int process(jack_nframes_t frames, void* self);
    static void onShutdown(jack_status_t code, const char* reason, void* self);

    jack_client_t* m_client;
    jack_port_t* m_port = nullptr;
    MidiWake& m_wake;
    MidiNoteQueue m_queue;
    std::atomic<bool> m_gone{false};
    std::vector<std::string> m_connected;
};
