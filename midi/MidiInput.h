#pragma once

// MIDI keyboards as a second way to play: every MIDI input port the machine
// offers (JACK MIDI, and the ALSA sequencer where the machine has one) is
// connected, also those that appear later, and their note-ons reach the main
// thread as notes to drop into the current track, as keys do.

#include <RtMidi.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A note-on from a keyboard: its MIDI number (0-127) and its velocity as an
// amplitude (velocity / 127, above 0).
struct MidiNote {
    int number = 0;
    double amplitude = 0.0;
};

// The crossing from one keyboard's thread (JACK's process thread, or an
// RtMidi thread for an ALSA port) to the main thread: a fixed ring with one
// writer and one reader, so the writer never waits nor allocates. Notes that
// find it full are counted on the writer's side.
class MidiNoteQueue {
public:
    static constexpr std::size_t kCapacity = 1024;

    // The keyboard's thread only. False, and the note counted as dropped,
    // when the main thread is so far behind that the ring is full.
    bool push(const MidiNote& note) noexcept {
        if (m_ring.push(note)) {
            return true;
        }
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The main thread only: every note queued so far, in arrival order.
    template <class Play> std::size_t drain(Play&& play) { return m_ring.consume_all(play); }
    // any thread: notes refused for a full ring since the queue was made
    std::uint64_t dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    boost::lockfree::spsc_queue<MidiNote, boost::lockfree::capacity<kCapacity>> m_ring;
    std::atomic<std::uint64_t> m_dropped{0};
};

// Tells the main thread that notes wait: an eventfd the main thread watches
// (a file descriptor, so the toolkit's event loop can wait on it). Raising it
// is one write() and only when it was not raised already.
class MidiWake {
public:
    MidiWake();
    ~MidiWake();
    MidiWake(const MidiWake&) = delete;
    MidiWake& operator=(const MidiWake&) = delete;

    // any keyboard's thread: no lock, no allocation
    void raise() noexcept;
    // main thread: before draining, so a note queued after it raises it again
    void lower() noexcept;
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    std::atomic<bool> m_raised{false};
};

class JackMidiClient;

class MidiInput {
public:
    // portFilter: connect only ports whose name holds it; empty: every port.
    explicit MidiInput(std::string portFilter);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // main thread: connects every matching port not yet connected and lets
    // go of those that went away. Returns the names newly connected.
    std::vector<std::string> scan();
    // main thread: the notes that arrived since the last drain, in order per
    // keyboard. Returns how many.
    template <class Play> std::size_t drain(Play&& play) {
        m_wake.lower();
        std::size_t count = 0;
        for (MidiNoteQueue* queue : queues()) {
            count += queue->drain(play);
        }
        return count;
    }
    // Readable while notes wait; the main thread drains then.
    int wakeDescriptor() const { return m_wake.descriptor(); }
    // any thread: notes dropped for a full queue since the input started
    std::uint64_t dropped() const;

    // The ports connected now, by name.
    std::vector<std::string> connected() const;

    // A note-on with a velocity above 0; nothing for anything else (a
    // note-on with velocity 0 is a note-off, and a note keeps its length).
    static std::optional<MidiNote> decode(const unsigned char* message, std::size_t size);
    static std::optional<MidiNote> decode(const std::vector<unsigned char>& message) {
        return decode(message.data(), message.size());
    }

private:
    // An ALSA sequencer port, on its own RtMidi thread and queue.
    struct AlsaPort {
        std::string name;
        std::unique_ptr<MidiNoteQueue> queue;
        std::unique_ptr<RtMidiIn> in;
        MidiWake* wake = nullptr;
    };
    static void onAlsaMessage(double timeStamp, std::vector<unsigned char>* message, void* port);
    std::vector<std::string> scanAlsa();
    std::vector<MidiNoteQueue*> queues();

    std::string m_filter;
    MidiWake m_wake;
    std::unique_ptr<JackMidiClient> m_jack;
    std::uint64_t m_droppedBefore = 0; // by JACK clients whose server went
    std::unique_ptr<RtMidiIn> m_alsaLister;
    std::vector<std::unique_ptr<AlsaPort>> m_alsaPorts;
};
