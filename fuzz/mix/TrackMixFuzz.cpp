// Feeds any bytes to the mix reader, over four tracks. A refused text leaves
// every track as it was; a read one sets volumes, pans and sends inside
// their ranges, and written out reads back to the same mix. Anything else
// aborts.

#include "model/Track.h"
#include "model/TrackMix.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void failure(const char* what, const std::string& text) {
    std::fprintf(stderr, "mix fuzz: %s\n--- text ---\n%s\n---\n", what, text.c_str());
    std::abort();
}

struct Tracks {
    Tracks() {
        for (int i = 0; i < 4; ++i) {
            owned.push_back(std::make_unique<Track>(100, 0));
            tracks.push_back(owned.back().get());
        }
    }
    std::vector<std::unique_ptr<Track>> owned;
    std::vector<Track*> tracks;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tracks first;
    const bool read = trackmix::apply(text, first.tracks);
    for (const Track* track : first.tracks) {
        if (!(track->volumeDb() >= Track::kSilentDb && track->volumeDb() <= Track::kLoudestDb)) {
            failure("a volume outside the range", text);
        }
        if (!(track->pan() >= Track::kHardLeft && track->pan() <= Track::kHardRight) ||
            !(track->send() >= 0.0f && track->send() <= Track::kMaxSend)) {
            failure("a pan or send outside the range", text);
        }
        if (!read && (track->volumeDb() != 0.0f || track->muted() || track->pan() != 0.0f ||
                      track->send() != 0.0f)) {
            failure("a refused text changed a track", text);
        }
    }
    const std::string written = trackmix::write(first.tracks);
    Tracks second;
    if (!trackmix::apply(written, second.tracks) || trackmix::write(second.tracks) != written) {
        failure("the written mix does not read back", written);
    }
    return 0;
}
