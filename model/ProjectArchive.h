#pragma once

// The project archive: the whole track list as a Boost.Serialization text
// archive, written for sharing and read back when a shared project
// is loaded.
//
// Archive texts reach the program from a library file that other people's
// projects can reach, so the reader is a trust boundary. It checks a text
// against the exact token grammar of the format, and the notes against what
// the instruments can play, before the archive library sees it; the library
// is not safe on crafted text. No toolkit: the view converts its strings.

#include "model/TrackList.h"

#include <cstddef>
#include <string>
#include <vector>

class Track;

// The largest archive text the reader takes: far above any real project (a
// note costs about 40 bytes of text).
inline constexpr std::size_t kMaxProjectArchiveSize = 64u * 1024u * 1024u;

// The archive text of the list, whose root object is the list pointer; reals
// in 17 significant digits, and no line feed after the last token. Empty when
// nothing can be written: a null list, a null entry, a track listed twice (a
// back-reference the reader refuses), or a failure of the library or of
// memory; then *why (if given) says which in a short phrase. Never throws.
// Main thread: reads durations, instrument ids and notes without the tracks' locks.
std::string writeProjectArchive(const std::vector<Track*>* tracks, std::string* why = nullptr);

// The tracks of an archive text, in archive order (playhead 0, not selected).
// Holds no list when the text is refused; then nothing built from it is
// left, and *why (if given) says why in a short phrase. Never throws. Main thread.
TrackList readProjectArchive(const std::string& text, std::string* why = nullptr);
