#include "model/TrackMix.h"

#include "model/Track.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace trackmix {

namespace {

struct Mix {
    float volumeDb;
    bool muted;
};

bool readMix(std::string_view field, Mix* mix) {
    const std::size_t comma = field.find(',');
    if (comma == std::string_view::npos) {
        return false;
    }
    const std::string_view volume = field.substr(0, comma);
    const std::string_view muted = field.substr(comma + 1);
    float db = 0.0f;
    const auto [end, error] = std::from_chars(volume.data(), volume.data() + volume.size(), db);
    if (error != std::errc() || end != volume.data() + volume.size() || !std::isfinite(db)) {
        return false;
    }
    if (muted != "0" && muted != "1") {
        return false;
    }
    *mix = {db, muted == "1"};
    return true;
}

} // namespace

std::string write(const std::vector<Track*>& tracks) {
    std::string text;
    for (const Track* track : tracks) {
        // to_chars, not printf: a locale with a decimal comma would split the field.
        char volume[32];
        const auto written = std::to_chars(volume, volume + sizeof volume, track->volumeDb());
        if (!text.empty()) {
            text += ';';
        }
        text.append(volume, written.ptr);
        text += track->muted() ? ",1" : ",0";
    }
    return text;
}

bool apply(const std::string& text, const std::vector<Track*>& tracks) {
    std::vector<Mix> mixes;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        Mix mix{};
        if (!readMix(rest.substr(0, end), &mix)) {
            return false;
        }
        mixes.push_back(mix);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    for (std::size_t i = 0; i < mixes.size() && i < tracks.size(); ++i) {
        tracks[i]->setVolumeDb(mixes[i].volumeDb);
        tracks[i]->setMuted(mixes[i].muted);
    }
    return true;
}

} // namespace trackmix
