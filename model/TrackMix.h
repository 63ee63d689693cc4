#pragma once

// The mix of a project's tracks (volume, mute, pan and reverb send, in track
// order) as a short text that travels beside the archive, whose own text
// stays as peers read it: "volume,muted,pan,send" per track, separated by
// ";", as in "0,0,0,0;-3,1,-0.5,0.3". The older "volume,muted" form, from
// before tracks had a pan and a send, still reads (centre, dry); the text is
// always written in the four-field form. No toolkit.

#include <string>
#include <vector>

class Track;

namespace trackmix {

std::string write(const std::vector<Track*>& tracks);

// Sets each track's volume, mute, pan and send from the text; the text comes
// from a file, so anything that does not read as one of the forms above
// leaves every track as it is (0 dB, unmuted, centre, dry for a loaded one),
// and tracks past the text's end keep theirs. Returns whether the text was read.
bool apply(const std::string& text, const std::vector<Track*>& tracks);

} // namespace trackmix
