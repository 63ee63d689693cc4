#pragma once

// What the score view's bars say and which drums make their lanes, in the
// performer's words: each bar's number and instrument, and on a drum track
// the name of each lane's sound. Main thread only.

#include "graphics/ScoreLanes.h"

#include <QString>

class Track;

namespace scorelabels {

// The kit of a drum instrument (STK's, or the sound font's standard kit),
// kept for the program's run; null for a pitched one.
const DrumSounds* drumSounds(unsigned int instrumentID);
// The name of the drum a note number strikes on that kit.
QString drumName(unsigned int instrumentID, int noteNumber);
// "3  drums": the bar's number, counted from 1 in the list's order, and
// what the other view's label says of the track.
QString barText(int index, const Track& track);

} // namespace scorelabels
