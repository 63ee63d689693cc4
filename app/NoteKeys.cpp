/*
 * Finds keys by walking the small tables from the front, by character or by key code, and answers
 * -1, 0 or false for a key they do not hold.
 */
#include "app/NoteKeys.h"

namespace notekeys {

int noteNumber(char16_t character) {
    for (const NoteKey& key : kNoteKeys) {
        if (key.character == character) {
            return key.noteNumber;
        }
    }
    return -1;
}

char16_t characterAt(std::uint32_t xKeyCode) {
    for (const NoteKey& key : kNoteKeys) {
        if (key.xKeyCode == xKeyCode) {
            return key.character;
        }
    }
    return 0;
}

// Code 38 is a mix key and gives a; 24 is not, so the note table gives q.
char16_t placedCharacterAt(std::uint32_t xKeyCode) {
    for (const MixKey& key : kMixKeys) {
        if (key.xKeyCode == xKeyCode) {
            return key.character;
        }
    }
    return characterAt(xKeyCode);
}

bool isPlaced(char16_t character) {
    for (const MixKey& key : kMixKeys) {
        if (key.character == character) {
            return true;
        }
    }
    return noteNumber(character) >= 0;
}

} // namespace notekeys
