#pragma once

// The performer's sentences about the sound output and the display, made
// from the facts the stream and the start-up checks report.

#include "audio/AudioStream.h"

#include <QString>

namespace soundstatus {

// "Playing through PulseAudio: Null Output, 23 ms"
QString playing(const OutputFacts& facts);
// "Sound output lost: <the library's reason> — reconnecting"
QString lost(const std::string& reason);
// "Sound output is back. Playing through ..."
QString back(const OutputFacts& facts);
// What was tried, in a musician's words; with --verbose the library's
// message follows it on standard error.
QString noOutput(const OpenFailure& failure, const std::string& device);
// "MIDI keyboard connected: <port>"
QString midiConnected(const std::string& port);
// "MIDI notes came faster than Brindova could take them: N dropped"
QString midiDropped(unsigned long long count);
// "This track is full (4096 notes): ..."
QString trackFull(unsigned int notes);
// "This project of N tracks is more than this machine plays in real time ..."
QString tooHeavy(std::size_t tracks, double realtimeShare);
// "Brindova needs a graphical display (none found: DISPLAY is not set)"
QString noDisplay(const std::string& why);
// "Reading the sound font FluidR3_GM.sf2 ◐", the mark turning with `step`
QString soundFontLoading(const QString& path, int step);
QString soundFontUnreadable(const QString& path, const QString& reason);
QString noSoundFont();
// "Paused": every loop waits for Space.
QString paused();

} // namespace soundstatus
