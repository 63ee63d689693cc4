#pragma once

// The character text of a key press, as the performance view reads it:
// Qt's own text for ordinary keys, and the function-key characters of the
// private-use range for the arrows and the delete keys. What a performer
// plays is read by the key's place where the event says where it is.

#include <QString>

class QKeyEvent;

namespace keytext {

constexpr char16_t kUpArrow = 0xF700;
constexpr char16_t kDownArrow = 0xF701;
constexpr char16_t kLeftArrow = 0xF702;
constexpr char16_t kRightArrow = 0xF703;
constexpr char16_t kPageUp = 0xF72C;
constexpr char16_t kPageDown = 0xF72D;
constexpr char16_t kForwardDelete = 0xF728;
constexpr char16_t kDeleteCharacter = 0xF73E;
constexpr char16_t kBackspace = 0x007F;

// A modifier pressed alone has no text, so it gives an empty string.
QString fromEvent(const QKeyEvent& event);

// The text the view's key handler gets for a key the performer pressed, by
// these rules: a note or mix key counts by its place on the keyboard (xKeyCodes:
// the event's native scan code is an X key code), whatever the layout,
// Shift or Caps Lock type there; elsewhere a key counts by its meaning, and
// "+" is "+" wherever the layout types it, the keypad's included. Control,
// Alt or Meta held make it a shortcut, never a note or a command; a held
// key's repeats only move between tracks. Empty: the key does nothing.
QString performedText(const QKeyEvent& event, bool xKeyCodes);

} // namespace keytext
