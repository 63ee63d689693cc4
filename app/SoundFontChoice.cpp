/*
 * Takes the first path that is not empty, in a fixed order; the settings file is what carries a
 * choice from one start to the next.
 */
#include "app/SoundFontChoice.h"

#include "app/CommandLine.h"
#include "app/FileName.h"
#include "audio/SoundFont.h"

#include <QSettings>

namespace soundfontchoice {

namespace {

const char* const kKey = "soundFont";

} // namespace

QString chosen(const CommandLine& line) {
    QSettings settings;
    if (!line.soundFont.isEmpty()) {
        settings.setValue(kKey, line.soundFont);
        return line.soundFont;
    }
    const QString remembered = settings.value(kKey).toString();
    if (!remembered.isEmpty()) {
        return remembered;
    }
    // Not stored, so a later start looks the system's font up afresh.
    return filename::fromBytes(QByteArray::fromStdString(defaultSoundFontPath()));
}

} // namespace soundfontchoice
