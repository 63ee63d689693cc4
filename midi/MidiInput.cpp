#include "midi/MidiInput.h"

#include <jack/jack.h>

#include <algorithm>
#include <unistd.h>

namespace {

constexpr const char* kClientName = "brindova-midi";

void ignoreJackMessage(const char*) {}

// RtMidi's errors are warnings about a server that is not there (printed
// every time it looks) or a port that just went; the next scan sees the truth.
void ignoreMidiError(RtMidiError::Type, const std::string&, void*) {}

// RtMidi prints when it cannot reach a JACK server as it is made; look first,
// quietly.
bool jackServerRunning() {
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("brindova-probe", JackNoStartServer, &status);
    if (client == nullptr) {
        return false;
    }
    jack_client_close(client);
    return true;
}

// alsa-lib prints when the sequencer device is missing; most machines
// without a sound card have none.
bool alsaSequencerPresent() {
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

} // namespace

MidiInput::MidiInput(std::string portFilter, Wake wake)
    : m_filter(std::move(portFilter)), m_wake(std::move(wake)) {}

MidiInput::~MidiInput() {
    // Each port's thread ends with its RtMidiIn, before the queue goes.
    m_ports.clear();
    m_listers.clear();
}

std::optional<MidiNote> MidiInput::decode(const std::vector<unsigned char>& message) {
    if (message.size() < 3 || (message[0] & 0xF0) != 0x90 || message[2] == 0) {
        return std::nullopt;
    }
    return MidiNote{message[1] & 0x7F, double(message[2] & 0x7F) / 127.0};
}

void MidiInput::onMessage(double /*timeStamp*/, std::vector<unsigned char>* message, void* self) {
    auto* input = static_cast<MidiInput*>(self);
    const std::optional<MidiNote> note = decode(*message);
    if (!note || !input->m_queue.push(*note)) {
        return;
    }
    if (!input->m_wakePending.exchange(true, std::memory_order_relaxed)) {
        input->m_wake();
    }
}

void MidiInput::prepareListers() {
    const auto has = [this](RtMidi::Api api) {
        return std::any_of(m_listers.begin(), m_listers.end(),
                           [api](const auto& lister) { return lister->getCurrentApi() == api; });
    };
    const struct {
        RtMidi::Api api;
        bool (*present)();
    } systems[] = {{RtMidi::UNIX_JACK, &jackServerRunning},
                   {RtMidi::LINUX_ALSA, &alsaSequencerPresent}};
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    for (const auto& system : systems) {
        if (has(system.api) ||
            std::find(compiled.begin(), compiled.end(), system.api) == compiled.end() ||
            !system.present()) {
            continue;
        }
        try {
            auto lister = std::make_unique<RtMidiIn>(system.api, kClientName);
            lister->setErrorCallback(&ignoreMidiError, nullptr);
            m_listers.push_back(std::move(lister));
        } catch (const RtMidiError&) {
            // this system will be looked at again on the next scan
        }
    }
}

std::vector<std::string> MidiInput::scan() {
    prepareListers();
    struct Offered {
        RtMidi::Api api;
        std::string name;
        unsigned int index;
    };
    std::vector<Offered> offered;
    for (const auto& lister : m_listers) {
        const unsigned int count = lister->getPortCount();
        for (unsigned int i = 0; i < count; ++i) {
            std::string name = lister->getPortName(i);
            if (!name.empty() && (m_filter.empty() || name.find(m_filter) != std::string::npos)) {
                offered.push_back({lister->getCurrentApi(), std::move(name), i});
            }
        }
    }
    std::erase_if(m_ports, [&offered](const Port& port) {
        return std::none_of(offered.begin(), offered.end(), [&port](const Offered& o) {
            return o.api == port.api && o.name == port.name;
        });
    });
    std::vector<std::string> added;
    for (const Offered& o : offered) {
        const bool known = std::any_of(m_ports.begin(), m_ports.end(), [&o](const Port& port) {
            return port.api == o.api && port.name == o.name;
        });
        if (known) {
            continue;
        }
        try {
            auto in = std::make_unique<RtMidiIn>(o.api, kClientName);
            in->setErrorCallback(&ignoreMidiError, nullptr);
            in->setCallback(&MidiInput::onMessage, this);
            in->ignoreTypes(true, true, true);
            in->openPort(o.index, "keyboard in");
            if (!in->isPortOpen()) {
                continue;
            }
            m_ports.push_back({o.api, o.name, std::move(in)});
            added.push_back(o.name);
        } catch (const RtMidiError&) {
            // the port went between listing and opening
        }
    }
    return added;
}

std::vector<std::string> MidiInput::connected() const {
    std::vector<std::string> names;
    for (const Port& port : m_ports) {
        names.push_back(port.name);
    }
    return names;
}
