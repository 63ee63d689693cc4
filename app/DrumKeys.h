#pragma once

// On a General MIDI drum track the 38 note keys play a finger drummer's
// layout instead of notes: the lower row the kit from the kicks and snares
// up through the hi-hats and toms, the upper row cymbals and percussion.
// The note stored is the drum's General MIDI note, so the file and the
// export play it as any note of that number.

#include "app/NoteKeys.h"

#include <array>

namespace drumkeys {

struct DrumKey {
    char16_t character; // the note key, as in notekeys::kNoteKeys
    int drumNote;       // General MIDI percussion note
    const char* name;   // General MIDI's name for it
};

// In notekeys::kNoteKeys's order: the upper row, then the lower.
inline constexpr std::array<DrumKey, 38> kDrumKeys = {{
    {u'`', 49, "Crash 1"},         {u'q', 57, "Crash 2"},
    {u'2', 55, "Splash"},          {u'w', 51, "Ride 1"},
    {u'3', 53, "Ride Bell"},       {u'e', 59, "Ride 2"},
    {u'4', 52, "China"},           {u'r', 54, "Tambourine"},
    {u't', 56, "Cowbell"},         {u'6', 60, "High Bongo"},
    {u'y', 61, "Low Bongo"},       {u'7', 62, "Mute High Conga"},
    {u'u', 63, "Open High Conga"}, {u'i', 64, "Low Conga"},
    {u'9', 65, "High Timbale"},    {u'o', 66, "Low Timbale"},
    {u'0', 69, "Cabasa"},          {u'p', 70, "Maracas"},
    {u'-', 75, "Claves"},          {u'[', 76, "High Wood Block"},
    {u']', 81, "Open Triangle"},   {u'z', 36, "Kick"},
    {u's', 35, "Acoustic Kick"},   {u'x', 38, "Snare"},
    {u'd', 37, "Side Stick"},      {u'c', 40, "Electric Snare"},
    {u'v', 39, "Hand Clap"},       {u'g', 42, "Closed Hi-Hat"},
    {u'b', 44, "Pedal Hi-Hat"},    {u'h', 46, "Open Hi-Hat"},
    {u'n', 41, "Low Floor Tom"},   {u'j', 43, "High Floor Tom"},
    {u'm', 45, "Low Tom"},         {u',', 47, "Low-Mid Tom"},
    {u'l', 48, "High-Mid Tom"},    {u'.', 50, "High Tom"},
    {u';', 77, "Low Wood Block"},  {u'/', 80, "Mute Triangle"},
}};

// The drum note a note key plays on a General MIDI drum track; -1 for a
// character that is not a note key.
constexpr int drumNote(char16_t character) {
    for (const DrumKey& key : kDrumKeys) {
        if (key.character == character) {
            return key.drumNote;
        }
    }
    return -1;
}

// Every entry sits on the note key of the same place in the note keys' table.
constexpr bool followsTheNoteKeys() {
    for (std::size_t i = 0; i < kDrumKeys.size(); ++i) {
        if (kDrumKeys[i].character != notekeys::kNoteKeys[i].character) {
            return false;
        }
    }
    return true;
}
static_assert(followsTheNoteKeys());

} // namespace drumkeys
