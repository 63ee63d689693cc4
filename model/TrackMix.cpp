/*
 * Writes the volume, mute, pan and send of a track list as text and sets them again from it.
 * Semicolons part the tracks and commas the fields, as in "-6,0,0.5,0.25;0,1,0,0"; a record
 * belongs to the track at the same place in the list. apply() reads the whole text into Mix values
 * before it touches a track, so a refused text changes nothing.
 */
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
    float pan;
    float send;
};

// The field up to the next comma (or the end), and what follows it.
std::string_view takeField(std::string_view& rest, bool& more) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    // Tells "3," from "3": both leave nothing behind, but only the first has another, empty field
    // to come.
    more = comma != std::string_view::npos;
    rest = more ? rest.substr(comma + 1) : std::string_view();
    return field;
}

bool readReal(std::string_view text, float* value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // The number must fill the field, so "3x" fails; from_chars also reads "inf" and "nan", which
    // isfinite turns away.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

bool readMix(std::string_view field, Mix* mix) {
    bool more = false;
    const std::string_view volume = takeField(field, more);
    if (!more) {
        return false;
    }
    const std::string_view muted = takeField(field, more);
    // The two-field form, volume and mute, leaves pan and send at 0.
    Mix read{0.0f, false, 0.0f, 0.0f};
    if (!readReal(volume, &read.volumeDb) || (muted != "0" && muted != "1")) {
        return false;
    }
    read.muted = muted == "1";
    if (more) {
        // The four-field form: both pan and send, nothing after them.
        const std::string_view pan = takeField(field, more);
        if (!more) {
            return false;
        }
        const std::string_view send = takeField(field, more);
        // A comma still to come here would mean a fifth field.
        if (more || !readReal(pan, &read.pan) || !readReal(send, &read.send)) {
            return false;
        }
    }
    *mix = read;
    return true;
}

// to_chars, not printf: a locale with a decimal comma would split the field.
void appendReal(std::string& text, float value) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

} // namespace

std::string write(const std::vector<Track*>& tracks) {
    std::string text;
    for (const Track* track : tracks) {
        if (!text.empty()) {
            text += ';';
        }
        appendReal(text, track->volumeDb());
        text += track->muted() ? ",1," : ",0,";
        appendReal(text, track->pan());
        text += ',';
        appendReal(text, track->send());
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
        // An empty text or one closing semicolon is accepted, but an empty record between two
        // semicolons is refused.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // Surplus records are dropped and surplus tracks keep their settings. The setters clamp, so a
    // volume of 20 becomes 6.
    for (std::size_t i = 0; i < mixes.size() && i < tracks.size(); ++i) {
        tracks[i]->setVolumeDb(mixes[i].volumeDb);
        tracks[i]->setMuted(mixes[i].muted);
        tracks[i]->setPan(mixes[i].pan);
        tracks[i]->setSend(mixes[i].send);
    }
    return true;
}

} // namespace trackmix
