/*
 * Turns facts about sound, MIDI and the display into translated sentences for the performer.
 * Nothing is opened or kept here: each function builds its string from fixed text and its
 * arguments. The kSystems table supplies both the names and the failure phrases, so systemName and
 * noOutput rest on the same rows.
 */
#include "app/SoundStatus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace soundstatus {

namespace {

// The context must match the one in the QT_TRANSLATE_NOOP marks below, or the marked phrases would
// not find their translations.
QString tr(const char* text) {
    return QCoreApplication::translate("soundstatus", text);
}

// The names on the performer's desktop (RtAudio's own say "Pulse"), and what
// each system is to a musician when none of it could be opened. In the
// order the no-output sentence names them.
struct System {
    RtAudio::Api api;
    const char* name;
    const char* missing;
};
constexpr System kSystems[] = {
    {RtAudio::LINUX_PULSE, "PulseAudio",
     QT_TRANSLATE_NOOP("soundstatus", "no PulseAudio or PipeWire server")},
    {RtAudio::UNIX_JACK, "JACK", QT_TRANSLATE_NOOP("soundstatus", "no JACK server")},
    {RtAudio::LINUX_ALSA, "ALSA", QT_TRANSLATE_NOOP("soundstatus", "no sound card")},
};

QString systemName(RtAudio::Api api) {
    for (const System& system : kSystems) {
        if (system.api == api) {
            return QString::fromLatin1(system.name);
        }
    }
    // An API without a row keeps RtAudio's own display name.
    return QString::fromStdString(RtAudio::getApiDisplayName(api));
}

} // namespace

QString playing(const OutputFacts& facts) {
    // The latency is rounded to whole milliseconds: 23.4 reads as 23 ms.
    return tr("Playing through %1: %2, %3 ms")
        .arg(systemName(facts.api), QString::fromStdString(facts.deviceName))
        .arg(qRound(facts.latencyMs));
}

QString lost(const std::string& reason) {
    return tr("Sound output lost: %1 — reconnecting").arg(QString::fromStdString(reason));
}

QString back(const OutputFacts& facts) {
    return tr("Sound output is back. %1").arg(playing(facts));
}

QString noOutput(const OpenFailure& failure, const std::string& device) {
    if (failure.reason == OpenFailure::Reason::DeviceNotFound) {
        // A single system is blamed by name, as in “JACK has no output device named …”; otherwise
        // the subject becomes “no sound system” and the verb “has an”, which keeps the sentence
        // grammatical.
        const QString which = failure.withoutDevice.size() == 1
                                  ? systemName(failure.withoutDevice.front())
                                  : tr("no sound system");
        const QString verb = failure.withoutDevice.size() == 1 ? tr("has no") : tr("has an");
        return tr("No sound output: %1 %2 output device named “%3” (--list-devices shows them).")
            .arg(which, verb, QString::fromStdString(device));
    }
    // JACK is tried first but named after the server most desktops run.
    QStringList parts;
    // Walking the table rather than failure.tried fixes the order of the phrases and names a
    // system once even if it was tried twice.
    for (const System& system : kSystems) {
        if (std::find(failure.tried.begin(), failure.tried.end(), system.api) !=
            failure.tried.end()) {
            parts << tr(system.missing);
        }
    }
    QString list;
    if (parts.size() == 1) {
        list = parts.front();
    } else if (!parts.isEmpty()) {
        // Three parts read “no PulseAudio or PipeWire server, no JACK server, and no sound card”.
        list = parts.mid(0, parts.size() - 1).join(", ") + tr(", and ") + parts.back();
    }
    return tr("No sound output: %1 could be opened.").arg(list);
}

QString midiConnected(const std::string& port) {
    return tr("MIDI keyboard connected: %1").arg(QString::fromStdString(port));
}

QString midiDropped(unsigned long long count) {
    return tr("MIDI notes came faster than Brindova could take them: %1 dropped").arg(count);
}

QString trackFull(unsigned int notes) {
    return tr("This track is full (%1 notes): further notes are not stored; add a track to go on")
        .arg(notes);
}

QString tooHeavy(std::size_t tracks, double realtimeShare) {
    // A share of 1.3 is shown as 130%.
    return tr("This project of %1 tracks is more than this machine plays in real time (it takes "
              "%2% of it): the sound will drop out; mute or delete tracks, or export it")
        .arg(tracks)
        .arg(qRound(100.0 * realtimeShare));
}

QString noDisplay(const std::string& why) {
    return tr("Brindova needs a graphical display (none found: %1)")
        .arg(QString::fromStdString(why));
}

QString soundFontLoading(const QString& path, int step) {
    static const char16_t kMarks[] = {u'\u25d0', u'\u25d3', u'\u25d1', u'\u25d2'};
    // The remainder walks the four marks round, so step 5 shows the second one again; step must
    // not be negative, as the remainder indexes the array.
    return tr("Reading the sound font %1 %2")
        .arg(QFileInfo(path).fileName())
        .arg(QChar(kMarks[step % 4]));
}

QString soundFontUnreadable(const QString& path, const QString& reason) {
    // Both values go in with one arg call, so a “%2” inside the path is not mistaken for a
    // placeholder.
    return tr("The sound font %1 cannot be read (%2): only the plucked string and the drum "
              "kit play")
        .arg(path, reason);
}

QString noSoundFont() {
    return tr("No General MIDI sound font is installed (fluid-soundfont-gm): only the plucked "
              "string and the drum kit play");
}

QString paused() {
    return tr("Paused");
}

} // namespace soundstatus
