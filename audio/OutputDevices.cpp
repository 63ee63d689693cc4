#include "audio/OutputDevices.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <mutex>

namespace outputdevices {

namespace {

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

} // namespace

// 25 lines when there is no card, one line a second while a server is
// away; RtAudio's message says what matters.
void silenceSystemLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&ignoreAlsaError);
        jack_set_error_function(&ignoreJackMessage);
        jack_set_info_function(&ignoreJackMessage);
    });
}

std::vector<RtAudio::Api> apis() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::erase(compiled, RtAudio::RTAUDIO_DUMMY);
    return compiled;
}

std::optional<RtAudio::Api> apiNamed(const std::string& name) {
    const RtAudio::Api api = RtAudio::getCompiledApiByName(name);
    if (api == RtAudio::UNSPECIFIED || api == RtAudio::RTAUDIO_DUMMY) {
        return std::nullopt;
    }
    return api;
}

std::vector<Device> devices() {
    silenceSystemLibraries();
    std::vector<Device> found;
    for (RtAudio::Api api : apis()) {
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            const unsigned int count = audio.getDeviceCount();
            for (unsigned int id = 0; id < count; ++id) {
                const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
                if (info.probed && info.outputChannels > 0) {
                    found.push_back({api, RtAudio::getApiName(api), info.name, info.outputChannels,
                                     info.isDefaultOutput});
                }
            }
        } catch (const RtAudioError&) {
            // an API that cannot even list its devices has none to offer
        }
    }
    return found;
}

Lookup find(RtAudio& audio, const std::string& name) {
    // Each count may ask the server again (JACK opens a client for it).
    const unsigned int count = audio.getDeviceCount();
    for (unsigned int id = 0; id < count; ++id) {
        const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
        if (info.outputChannels > 0 && info.name == name) {
            return {id, true};
        }
    }
    return {std::nullopt, count > 0};
}

} // namespace outputdevices
