#include "app/KeyText.h"

#include "app/NoteKeys.h"

#include <QKeyEvent>

namespace keytext {

QString fromEvent(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Up:
        return QString(QChar(kUpArrow));
    case Qt::Key_Down:
        return QString(QChar(kDownArrow));
    case Qt::Key_Left:
        return QString(QChar(kLeftArrow));
    case Qt::Key_Right:
        return QString(QChar(kRightArrow));
    case Qt::Key_PageUp:
        return QString(QChar(kPageUp));
    case Qt::Key_PageDown:
        return QString(QChar(kPageDown));
    case Qt::Key_Delete: // X11 gives it the text U+007F, which is backspace's here
        return QString(QChar(kForwardDelete));
    case Qt::Key_Backspace:
        return QString(QChar(kBackspace));
    default:
        return event.text();
    }
}

QString performedText(const QKeyEvent& event, bool xKeyCodes) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return QString();
    }
    // A held key would add a note, a track or a deletion at every repeat.
    if (event.isAutoRepeat() && event.key() != Qt::Key_Up && event.key() != Qt::Key_Down) {
        return QString();
    }
    if (!xKeyCodes || event.nativeScanCode() == 0) {
        return fromEvent(event); // nowhere to place it: the character is all there is
    }
    if (const char16_t placed = notekeys::placedCharacterAt(event.nativeScanCode()); placed != 0) {
        return QString(QChar(placed));
    }
    if (event.key() == Qt::Key_Plus) {
        return QStringLiteral("+");
    }
    const QString text = fromEvent(event);
    // Another layout's letter on a key that is read by place elsewhere does nothing.
    if (!text.isEmpty() && notekeys::isPlaced(text.at(0).unicode())) {
        return QString();
    }
    return text;
}

} // namespace keytext
