#include "app/KeyHelp.h"

#include "app/DrumKeys.h"
#include "app/NoteKeys.h"
#include "audio/DrumSamples.h"

#include <QEvent>
#include <QStringList>

namespace {

QString keyName(char16_t character) {
    return QString(QChar(character)).toHtmlEscaped();
}

QString rowTable(std::size_t first, std::size_t last) {
    QStringList keys, notes, drums, generalMidi;
    for (std::size_t i = first; i < last; ++i) {
        const notekeys::NoteKey& key = notekeys::kNoteKeys[i];
        keys << "<td align=center><b>" + keyName(key.character) + "</b></td>";
        notes << "<td align=center>" + KeyHelp::noteName(key.noteNumber) + "</td>";
        drums << "<td align=center><small>" + KeyHelp::drumSound(key.noteNumber) + "</small></td>";
        generalMidi << "<td align=center><small>" +
                           QString(drumkeys::kDrumKeys[i].name).toHtmlEscaped() + "</small></td>";
    }
    return "<table cellspacing=0 cellpadding=3><tr><th align=left>key</th>" + keys.join("") +
           "</tr><tr><th align=left>string</th>" + notes.join("") +
           "</tr><tr><th align=left>drums</th>" + drums.join("") +
           "</tr><tr><th align=left>GM drums</th>" + generalMidi.join("") + "</tr></table>";
}

} // namespace

KeyHelp::KeyHelp(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setText(text());
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(16);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 255, 255, 235));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (parent != nullptr) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

bool KeyHelp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QLabel::eventFilter(watched, event);
}

QString KeyHelp::noteName(int noteNumber) {
    static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
    return QString("%1%2").arg(kNames[noteNumber % 12]).arg(noteNumber / 12 - 1);
}

QString KeyHelp::drumSound(int noteNumber) {
    return QString(DrumSamples::soundName(noteNumber));
}

QString KeyHelp::text() {
    const std::size_t count = notekeys::kNoteKeys.size();
    return "<h3>Keys</h3>"
           "<p>Notes go to the current track, on the keys where a US keyboard has these "
           "characters, whatever your layout prints on them.</p>" +
           rowTable(0, notekeys::kLowerRowStart) + "<br>" +
           rowTable(notekeys::kLowerRowStart, count) +
           "<table cellspacing=0 cellpadding=2>"
           "<tr><td><b>+</b> (or keypad +)</td><td>new track</td></tr>"
           "<tr><td><b>Up</b> / <b>Down</b></td><td>the track above / below becomes "
           "current</td></tr>"
           "<tr><td><b>Right</b></td><td>switch the current track between string and "
           "drums</td></tr>"
           "<tr><td><b>Page Up</b> / <b>Page Down</b></td><td>the current track's next / "
           "previous instrument</td></tr>"
           "<tr><td><b>Delete</b></td><td>delete the current track</td></tr>"
           "<tr><td><b>" +
           keyName(notekeys::kLouder) + "</b> / <b>" + keyName(notekeys::kSofter) +
           "</b></td><td>current track louder / softer by 3 dB (silent to +6 dB)</td></tr>"
           "<tr><td><b>" +
           keyName(notekeys::kMute) +
           "</b></td><td>mute or unmute the current track</td></tr>"
           "<tr><td><b>Space</b></td><td>pause or resume every loop</td></tr>"
           "<tr><td><b>Ctrl+Z</b></td><td>undo</td></tr>"
           "<tr><td><b>Ctrl+Shift+Z</b> / <b>Ctrl+Y</b></td><td>redo</td></tr>"
           "<tr><td><b>Escape</b></td><td>from the library's fields back to the drawing</td></tr>"
           "<tr><td><b>F1</b></td><td>show or hide this map (Escape hides it too)</td></tr>"
           "<tr><td><b>F5</b></td><td>tap tempo (four taps or more)</td></tr>"
           "<tr><td><b>F6</b> / <b>F7</b></td><td>tempo 1 BPM slower / faster (Shift: "
           "0.1)</td></tr>"
           "<tr><td><b>F4</b> / <b>Shift+F4</b></td><td>new loops one beat longer / "
           "shorter</td></tr>"
           "<tr><td><b>F8</b></td><td>quantize: off, 1/4, 1/8, 1/16, 1/32, 1/8T, 1/16T</td></tr>"
           "<tr><td><b>F9</b></td><td>quantize the current track's notes</td></tr>"
           "<tr><td><b>F3</b> / <b>Shift+F3</b></td><td>double / halve the current "
           "track</td></tr>"
           "<tr><td><b>F2</b></td><td>the score view (notes by pitch or drum, edited with "
           "the mouse) or back to this picture</td></tr>"
           "</table>";
}
