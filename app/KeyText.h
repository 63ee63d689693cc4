#pragma once

// The character text of a key press, as the performance view reads it:
// Qt's own text for ordinary keys, and the function-key characters of the
// private-use range for the arrows and the delete keys.

#include <QString>

class QKeyEvent;

namespace keytext {

constexpr char16_t kUpArrow = 0xF700;
constexpr char16_t kDownArrow = 0xF701;
constexpr char16_t kLeftArrow = 0xF702;
constexpr char16_t kRightArrow = 0xF703;
constexpr char16_t kForwardDelete = 0xF728;
constexpr char16_t kDeleteCharacter = 0xF73E;
constexpr char16_t kBackspace = 0x007F;

// A modifier pressed alone has no text, so it gives an empty string.
QString fromEvent(const QKeyEvent& event);

} // namespace keytext
