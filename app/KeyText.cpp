#include "app/KeyText.h"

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
    case Qt::Key_Delete: // X11 gives it the text U+007F, which is backspace's here
        return QString(QChar(kForwardDelete));
    case Qt::Key_Backspace:
        return QString(QChar(kBackspace));
    default:
        return event.text();
    }
}

} // namespace keytext
