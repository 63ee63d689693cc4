/*
 * Gathers note-ons from JACK and ALSA keyboards into queues that the main thread drains. Each
 * source has its own queue, because a queue allows one writer, while all of them share one
 * MidiWake. scan() is the only place where sources come and go: it replaces a JACK client whose
 * server went, then matches the ALSA ports by name against those already open. A source that can't
 * be opened is left out and tried again on the next scan.
 */
#include "midi/MidiInput.h"

#include "midi/JackMidiClient.h"

#include <algorithm>
#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr const char* kClientName = "brindova-midi";

// RtMidi's errors are warnings about a port that just went; the next scan
// sees the truth.
void ignoreMidiError(RtMidiError::Type, const std::string&, void*) {}

// alsa-lib prints when the sequencer device is missing; most machines
// without a sound card have none.
bool alsaSequencerPresent() {
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

// Asked for an API it was not built with, RtMidi falls back to another one, so this is checked
// before LINUX_ALSA is requested.
bool alsaCompiled() {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), RtMidi::LINUX_ALSA) != compiled.end();
}

} // namespace

// Non-blocking, so reading an empty counter returns at once instead of holding up the main thread.
MidiWake::MidiWake() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MidiWake::~MidiWake() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void MidiWake::raise() noexcept {
    // While the flag is up, further raises return here without a system call.
    if (m_raised.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::uint64_t one = 1;
    // Fails only when the counter is full, which one raise at a time never makes it.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void MidiWake::lower() noexcept {
    m_raised.store(false, std::memory_order_release);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count);
}

MidiInput::MidiInput(std::string portFilter) : m_filter(std::move(portFilter)) {}

MidiInput::~MidiInput() {
    // Each keyboard's thread ends with its client or port, before the queues go.
    m_jack.reset();
    // In an AlsaPort, in is declared after queue and so destroyed first: its callbacks have ended
    // when the queue goes.
    m_alsaPorts.clear();
    m_alsaLister.reset();
}

std::optional<MidiNote> MidiInput::decode(const unsigned char* message, std::size_t size) {
    // The size is tested first, so no byte of a short message is read. The mask drops the channel:
    // 0x93 0x3C 0x40 is a note-on like 0x90, and gives number 60 and amplitude 64 / 127, about
    // 0.5.
    if (size < 3 || (message[0] & 0xF0) != 0x90 || message[2] == 0) {
        return std::nullopt;
    }
    return MidiNote{message[1] & 0x7F, double(message[2] & 0x7F) / 127.0};
}

void MidiInput::onAlsaMessage(double /*timeStamp*/, std::vector<unsigned char>* message,
                              void* port) {
    auto* alsa = static_cast<AlsaPort*>(port);
    const std::optional<MidiNote> note = decode(*message);
    if (note && alsa->queue->push(*note)) {
        alsa->wake->raise();
    }
}

// The pointers are borrowed and hold only until the next scan(), which may destroy a queue.
std::vector<MidiNoteQueue*> MidiInput::queues() {
    std::vector<MidiNoteQueue*> all;
    if (m_jack != nullptr) {
        all.push_back(&m_jack->queue());
    }
    for (const auto& port : m_alsaPorts) {
        all.push_back(port->queue.get());
    }
    return all;
}

std::uint64_t MidiInput::dropped() const {
    std::uint64_t count = m_droppedBefore;
    if (m_jack != nullptr) {
        count += m_jack->queue().dropped();
    }
    for (const auto& port : m_alsaPorts) {
        count += port->queue->dropped();
    }
    return count;
}

std::vector<std::string> MidiInput::scan() {
    if (m_jack != nullptr && m_jack->serverGone()) {
        // A new client comes with the server's return.
        m_droppedBefore += m_jack->queue().dropped();
        // The queue is destroyed with its client, so its count had to be added first.
        m_jack.reset();
    }
    if (m_jack == nullptr) {
        m_jack = JackMidiClient::open(m_wake);
    }
    std::vector<std::string> added;
    if (m_jack != nullptr) {
        added = m_jack->scan(m_filter);
    }
    for (std::string& name : scanAlsa()) {
        added.push_back(std::move(name));
    }
    return added;
}

std::vector<std::string> MidiInput::scanAlsa() {
    // The lister only lists and opens no port. Once made, it is kept for later scans.
    if (m_alsaLister == nullptr) {
        if (!alsaCompiled() || !alsaSequencerPresent()) {
            return {};
        }
        try {
            m_alsaLister = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
            m_alsaLister->setErrorCallback(&ignoreMidiError, nullptr);
        } catch (const RtMidiError&) {
            return {}; // looked at again on the next scan
        }
    }
    // An index is good only for this listing, as it can shift when ports come or go, so the name
    // identifies a port between scans.
    std::vector<std::pair<std::string, unsigned int>> offered;
    const unsigned int count = m_alsaLister->getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
        std::string name = m_alsaLister->getPortName(i);
        if (!name.empty() && (m_filter.empty() || name.find(m_filter) != std::string::npos)) {
            offered.emplace_back(std::move(name), i);
        }
    }
    // Erasing an entry also closes its RtMidiIn and ends its callbacks.
    std::erase_if(m_alsaPorts, [&offered](const auto& port) {
        return std::none_of(offered.begin(), offered.end(),
                            [&port](const auto& o) { return o.first == port->name; });
    });
    std::vector<std::string> added;
    for (const auto& entry : offered) {
        const std::string& name = entry.first;
        const unsigned int index = entry.second;
        const bool known = std::any_of(m_alsaPorts.begin(), m_alsaPorts.end(),
                                       [&name](const auto& port) { return port->name == name; });
        if (known) {
            continue;
        }
        try {
            auto port = std::make_unique<AlsaPort>();
            port->name = name;
            port->queue = std::make_unique<MidiNoteQueue>();
            port->wake = &m_wake;
            port->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
            port->in->setErrorCallback(&ignoreMidiError, nullptr);
            // The callback keeps this address. The vector holds pointers, so the AlsaPort itself
            // stays put when the vector grows or shrinks. Set before openPort(), it gets even the
            // first message.
            port->in->setCallback(&MidiInput::onAlsaMessage, port.get());
            // Leaves out SysEx, timing and active sensing, which decode() would refuse anyway.
            port->in->ignoreTypes(true, true, true);
            port->in->openPort(index, "keyboard in");
            // With an error callback set, RtMidi reports a failed open there instead of throwing,
            // so the result has to be asked for. The unfinished port is freed on continue.
            if (!port->in->isPortOpen()) {
                continue;
            }
            m_alsaPorts.push_back(std::move(port));
            added.push_back(name);
        } catch (const RtMidiError&) {
            // the port went between listing and opening
        }
    }
    return added;
}

std::vector<std::string> MidiInput::connected() const {
    std::vector<std::string> names;
    if (m_jack != nullptr) {
        names = m_jack->connected();
    }
    for (const auto& port : m_alsaPorts) {
        names.push_back(port->name);
    }
    return names;
}
