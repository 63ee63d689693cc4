#pragma once

// File names as the system has them: bytes, which need not be UTF-8. Qt
// holds names in QStrings and turns any byte that is not UTF-8 into U+FFFD,
// which names another file or none; so a name comes in through fromBytes,
// which keeps such a byte as a lone surrogate (U+DC80 + its low seven bits
// and the high one, as Python's "surrogateescape" does), and every file is
// opened by the bytes toBytes gives back. A name shown to the performer
// shows the escaped bytes as U+FFFD. QtCore only.

#include <QByteArray>
#include <QString>

#include <string>

namespace filename {

QString fromBytes(const QByteArray& bytes);
QByteArray toBytes(const QString& name);
inline std::string toStdBytes(const QString& name) {
    return toBytes(name).toStdString();
}

} // namespace filename
