/*
 * Words each sentence from its arguments alone, keeping no state, and passes the text through
 * QObject::tr so that it can be translated.
 */
#include "app/LinkStatus.h"

#include <QObject>

namespace linkstatus {

QString joined(std::size_t peers, double bpm) {
    const QString count =
        peers == 1 ? QObject::tr("1 peer") : QObject::tr("%1 peers").arg(qulonglong(peers));
    // Fixed notation with one decimal: 2 peers at 120.96 give "Link: 2 peers, 121.0 BPM".
    return QObject::tr("Link: %1, %2 BPM").arg(count).arg(bpm, 0, 'f', 1);
}

QString left() {
    return QObject::tr("Link off");
}

QString startStopSync(bool on) {
    return on ? QObject::tr("Link start/stop sync on") : QObject::tr("Link start/stop sync off");
}

QString waiting() {
    return QObject::tr("Link: the loops wait for the session's bar line");
}

QString sessionPlaying(bool playing) {
    return playing ? QObject::tr("Link: the session plays")
                   : QObject::tr("Link: the session stopped");
}

} // namespace linkstatus
