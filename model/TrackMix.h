#pragma once

// The mix of a project's tracks (volume and mute, in track order) as a short
// text that travels beside the archive, whose own text stays as peers read
// it: "volume,muted" per track, separated by ";", as in "0,0;-3,1;6,0".
// No toolkit.

#include <string>
#include <vector>

class Track;

namespace trackmix {

std::string write(const std::vector<Track*>& tracks);

// Sets each track's volume and mute from the text; the text comes from a
// file, so anything that does not read as the form above leaves every track
// as it is (0 dB, unmuted for a loaded one), and tracks past the text's end
// keep theirs. Returns whether the text was read.
bool apply(const std::string& text, const std::vector<Track*>& tracks);

} // namespace trackmix
