#pragma once

// The program's JACK MIDI clock output: a client of its own with one output
// port, connected to every MIDI input whose name holds the performer's
// choice. Its process callback runs on JACK's real-time thread and writes
// each queued message at the frame of the cycle at which its sound is heard:
// no lock, no allocation.

#include "midi/ClockMessages.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JackClockOut {
public:
    // main thread: nullptr when no JACK server answers (nothing is printed)
    static std::unique_ptr<JackClockOut> open(ClockMessageQueue& messages);
    // Closes the client, unless its server went (see JackMidiClient).
    ~JackClockOut();
    JackClockOut(const JackClockOut&) = delete;
    JackClockOut& operator=(const JackClockOut&) = delete;

    // JACK's clock, in microseconds: what the messages are stamped with.
    static std::uint64_t now() { return jack_get_time(); }

    // any thread: the server shut this client down
    bool serverGone() const { return m_gone.load(std::memory_order_acquire); }
    // main thread, while the server is there: connects our port to every MIDI
    // input whose name holds `filter` (not our own keyboard input) and
    // forgets those that went. Returns the names newly connected.
    std::vector<std::string> scan(const std::string& filter);
    const std::vector<std::string>& connected() const { return m_connected; }
    // main thread: from a frame leaving the sound tree to its being heard
    void setOutputLatency(std::uint64_t microseconds) {
        m_latency.store(microseconds, std::memory_order_relaxed);
    }

private:
    JackClockOut(jack_client_t* client, ClockMessageQueue& messages);
    static int process(jack_nframes_t frames, void* self);
    static void onShutdown(jack_status_t code, const char* reason, void* self);
    static void onLatency(jack_latency_callback_mode_t mode, void* self);

    jack_client_t* m_client;
    jack_port_t* m_port = nullptr;
    ClockMessageQueue& m_messages;
    double m_rate = 0.0;
    std::atomic<std::uint64_t> m_latency{0};
    std::atomic<jack_nframes_t> m_after{0}; // playback latency after our port, in frames
    std::atomic<bool> m_gone{false};
    std::vector<std::string> m_connected;
};
