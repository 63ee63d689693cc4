#pragma once

// MIDI keyboards as a second way to play: every MIDI input port the machine
// offers (JACK MIDI, and the ALSA sequencer where the machine has one) is
// connected, also those that appear later, and their note-ons reach the main
// thread as notes to drop into the current track, as keys do.

#include <RtMidi.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A note-on from a keyboard: its MIDI number (0-127) and its velocity as an
// amplitude (velocity / 127, above 0).
struct MidiNote {
    int number = 0;
    double amplitude = 0.0;
};

// The crossing from RtMidi's threads (one per connected port) to the main
// thread: a fixed ring under a short lock, nothing allocated per note. No
// audio thread takes the lock; the main thread holds it only to copy out.
class MidiNoteQueue {
public:
    static constexpr std::size_t kCapacity = 1024;

    // RtMidi's threads. False when the main thread is so far behind that
    // the ring is full; the note is dropped.
    bool push(const MidiNote& note) {
        const std::scoped_lock lock(m_mutex);
        if (m_count == kCapacity) {
            return false;
        }
        m_notes[(m_first + m_count) % kCapacity] = note;
        ++m_count;
        return true;
    }
    // main thread: every note queued so far, in arrival order, played
    // outside the lock.
    template <class Play> void drain(Play&& play) {
        std::array<MidiNote, kCapacity> taken;
        std::size_t count = 0;
        {
            const std::scoped_lock lock(m_mutex);
            for (; count < m_count; ++count) {
                taken[count] = m_notes[(m_first + count) % kCapacity];
            }
            m_first = (m_first + m_count) % kCapacity;
            m_count = 0;
        }
        for (std::size_t i = 0; i < count; ++i) {
            play(taken[i]);
        }
    }

private:
    std::mutex m_mutex;
    std::array<MidiNote, kCapacity> m_notes{};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

class MidiInput {
public:
    // Called on an RtMidi thread when notes wait and none were waiting
    // before: the owner schedules drain() on its main thread.
    using Wake = std::function<void()>;

    // portFilter: connect only ports whose name holds it; empty: every port.
    MidiInput(std::string portFilter, Wake wake);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // main thread: connects every matching port not yet connected and lets
    // go of those that went away. Returns the names newly connected.
    std::vector<std::string> scan();
    // main thread: the notes that arrived since the last drain, in order.
    template <class Play> void drain(Play&& play) {
        m_wakePending.store(false, std::memory_order_relaxed);
        m_queue.drain(std::forward<Play>(play));
    }

    // The ports connected now, by name.
    std::vector<std::string> connected() const;

    // A note-on with a velocity above 0; nothing for anything else (a
    // note-on with velocity 0 is a note-off, and a note keeps its length).
    static std::optional<MidiNote> decode(const std::vector<unsigned char>& message);

private:
    struct Port {
        RtMidi::Api api;
        std::string name;
        std::unique_ptr<RtMidiIn> in;
    };
    static void onMessage(double timeStamp, std::vector<unsigned char>* message, void* self);
    void prepareListers();

    std::string m_filter;
    Wake m_wake;
    std::vector<std::unique_ptr<RtMidiIn>> m_listers; // one per API that answers, to list ports
    std::vector<Port> m_ports;
    MidiNoteQueue m_queue;
    std::atomic<bool> m_wakePending{false};
};
