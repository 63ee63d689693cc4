#pragma once

// The 38 note keys: two piano-like rows, named by the characters a US layout
// types on them and placed by their X key codes (evdev codes + 8), so that
// the same physical keys play the same notes on every layout.

#include <array>
#include <cstddef>
#include <cstdint>

namespace notekeys {

struct NoteKey {
    char16_t character;     // what a US layout types there, as the key handler reads it
    std::uint32_t xKeyCode; // where the key sits
    int noteNumber;
};

// The q row with the digits as black keys runs from F to C, the z row with
// the home row above it from C to E; ] and z both give middle C.
inline constexpr std::array<NoteKey, 38> kNoteKeys = {{
    {u'`', 49, 39}, {u'q', 24, 41}, {u'2', 11, 42}, {u'w', 25, 43}, {u'3', 12, 44}, {u'e', 26, 45},
    {u'4', 13, 46}, {u'r', 27, 47}, {u't', 28, 48}, {u'6', 15, 49}, {u'y', 29, 50}, {u'7', 16, 51},
    {u'u', 30, 52}, {u'i', 31, 53}, {u'9', 18, 54}, {u'o', 32, 55}, {u'0', 19, 56}, {u'p', 33, 57},
    {u'-', 20, 58}, {u'[', 34, 59}, {u']', 35, 60}, {u'z', 52, 60}, {u's', 39, 61}, {u'x', 53, 62},
    {u'd', 40, 63}, {u'c', 54, 64}, {u'v', 55, 65}, {u'g', 42, 66}, {u'b', 56, 67}, {u'h', 43, 68},
    {u'n', 57, 69}, {u'j', 44, 70}, {u'm', 58, 71}, {u',', 59, 72}, {u'l', 46, 73}, {u'.', 60, 74},
    {u';', 47, 75}, {u'/', 61, 76},
}};

// The table in the rows as they lie under the hands: the q row's keys, then
// the z row's from here on.
inline constexpr std::size_t kLowerRowStart = [] {
    std::size_t i = 0;
    while (kNoteKeys[i].character != u'z') {
        ++i;
    }
    return i;
}();

// The mix keys sit in the home row's gaps between the black keys (US a, f
// and k), read by place like the notes: mute, softer, louder.
struct MixKey {
    char16_t character;
    std::uint32_t xKeyCode;
};
inline constexpr char16_t kMute = u'a';
inline constexpr char16_t kSofter = u'f';
inline constexpr char16_t kLouder = u'k';
inline constexpr std::array<MixKey, 3> kMixKeys = {{{kMute, 38}, {kSofter, 41}, {kLouder, 45}}};

// The note a character plays; -1 for one that is not a note key.
int noteNumber(char16_t character);
// The US character of the note key at an X key code; 0 where no note key sits.
char16_t characterAt(std::uint32_t xKeyCode);
// The same for every key read by place, the mix keys too.
char16_t placedCharacterAt(std::uint32_t xKeyCode);
// Whether a character belongs to a key read by place.
bool isPlaced(char16_t character);

} // namespace notekeys
