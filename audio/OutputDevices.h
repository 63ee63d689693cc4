#pragma once

// The outputs RtAudio can play through: its compiled host APIs in the order
// the stream tries them, their output devices (what --list-devices prints),
// and a device looked up by the name the performer gave. Main thread.

#include <RtAudio.h>

#include <optional>
#include <string>
#include <vector>

namespace outputdevices {

struct Device {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::string apiName; // RtAudio's short name, as --audio takes it ("pulse")
    std::string name;
    unsigned int outputChannels = 0;
    bool isDefault = false;
};

// alsa-lib and libjack print their own complaints while RtAudio probes;
// after this they say nothing. Once per process is enough.
void silenceSystemLibraries();

// Every output device RtAudio sees, API by API in the order apis() gives.
std::vector<Device> devices();
// The compiled host APIs, in RtAudio's order.
std::vector<RtAudio::Api> apis();
// "pulse", "jack", "alsa" (RtAudio's own short names) to an API; nullopt
// when the name is not one of them or not compiled in.
std::optional<RtAudio::Api> apiNamed(const std::string& name);

// The output device called `name` on the API `audio` was made for.
struct Lookup {
    std::optional<unsigned int> id;
    // A system with no devices at all is not running; one with others has
    // no device of that name.
    bool running = false;
};
Lookup find(RtAudio& audio, const std::string& name);

} // namespace outputdevices
