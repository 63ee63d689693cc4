/*
 * Builds the keyboard map as one rich-text string and keeps it fitted over the parent widget.
 * text() joins the note-key tables, made from the key tables of the other headers, with a table
 * made from commands(). The constructor sets that text once; after that only the geometry and font
 * change, when the event filter sees the parent resize and calls fit(), which tries sizes until
 * fits() agrees.
 */
#include "app/KeyHelp.h"

#include "app/DrumKeys.h"
#include "app/NoteKeys.h"
#include "audio/DrumSamples.h"

#include <QEvent>
#include <QFont>
#include <QFontInfo>
#include <QStringList>

namespace {

// Escaped because a key's character may be one that rich text reads as markup, such as < or &.
QString keyName(char16_t character) {
    return QString(QChar(character)).toHtmlEscaped();
}

// Builds the columns for keys first up to, but not including, last. One index serves both
// kNoteKeys and kDrumKeys, so the two tables must list the same keys in the same order.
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
    return "<table cellspacing=0 cellpadding=1><tr><th align=left>key</th>" + keys.join("") +
           "</tr><tr><th align=left>string</th>" + notes.join("") +
           "</tr><tr><th align=left>drums</th>" + drums.join("") +
           "</tr><tr><th align=left>GM drums</th>" + generalMidi.join("") + "</tr></table>";
}

// A row of keys in two tables side by side, which the label may wrap one
// above the other where the window is narrow.
QString halves(std::size_t first, std::size_t last) {
    // Rounds up, so an odd row puts its extra key in the left table: keys 0 to 12 (last = 13)
    // split at 7, giving seven and six.
    const std::size_t middle = first + (last - first + 1) / 2;
    return "<table cellspacing=0 cellpadding=0><tr><td>" + rowTable(first, middle) +
           "</td><td width=12></td><td>" + rowTable(middle, last) + "</td></tr></table>";
}

} // namespace

KeyHelp::KeyHelp(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    // This is the static KeyHelp::text(), which hides QLabel's own text(), so the label is given
    // the map and not its current content.
    setText(text());
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(8);
    setWordWrap(true); // a command's words wrap within its column
    setAutoFillBackground(true);
    QPalette colours = palette();
    // Slightly transparent, so the drawing still shows faintly behind the map.
    colours.setColor(QPalette::Window, QColor(255, 255, 255, 235));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (parent != nullptr) {
        setGeometry(parent->rect());
        // No layout sizes this label: it learns of the parent's new size only through this filter.
        parent->installEventFilter(this);
        fit();
    }
}

bool KeyHelp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        fit();
    }
    // Passed on without being consumed, so the parent still handles its own resize.
    return QLabel::eventFilter(watched, event);
}

bool KeyHelp::fits() const {
    // Wrapped to the label's width, the text must leave nothing below its height,
    // and no table may be wider than the label (a table's cells wrap no further).
    return heightForWidth(width()) <= height() && minimumSizeHint().width() <= width();
}

void KeyHelp::fit() {
    // The toolkit's own size first, smaller a pixel at a time only as far as
    // the window needs.
    QFont font = QWidget::font();
    // Starts from the application's default font, not the label's present one, so a map shrunk for
    // a small window grows back when the window does. If no size fits, the last one tried,
    // kSmallestPixelSize, stays set and part of the map may be cut off.
    for (int pixels = QFontInfo(QFont()).pixelSize(); pixels >= kSmallestPixelSize; --pixels) {
        font.setPixelSize(pixels);
        setFont(font);
        if (fits()) {
            return;
        }
    }
}

QString KeyHelp::noteName(int noteNumber) {
    static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
    // Octaves change at C and note 60 is in octave 4, hence the -1: 58 gives 58 % 12 = 10, "A#",
    // and 58 / 12 - 1 = 3. The note number must not be negative, or the remainder would index
    // before the table.
    return QString("%1%2").arg(kNames[noteNumber % 12]).arg(noteNumber / 12 - 1);
}

QString KeyHelp::drumSound(int noteNumber) {
    return QString(DrumSamples::soundName(noteNumber));
}

const std::vector<KeyHelp::Command>& KeyHelp::commands() {
    // One row a command, in the order the map lists them: add a row at the end.
    static const std::vector<Command> kCommands = {
        {{"+"}, "new track (the keypad's + too)"},
        {{"Up", "Down"}, "the track above / below becomes current"},
        {{"Right"}, "switch the current track between string and drums"},
        {{"Page Up", "Page Down"}, "the current track's next / previous instrument"},
        {{"Delete"}, "delete the current track"},
        {{QChar(notekeys::kLouder), QChar(notekeys::kSofter)},
         "current track louder / softer by 3 dB (silent to +6 dB)"},
        {{QChar(notekeys::kMute)}, "mute or unmute the current track"},
        {{"Space"}, "pause or resume every loop"},
        {{"Ctrl+Z"}, "undo"},
        {{"Ctrl+Shift+Z", "Ctrl+Y"}, "redo"},
        {{"F1"}, "show or hide this map (Escape hides it too)"},
        {{"F3", "Shift+F3"}, "double / halve the current track"},
        {{"F4", "Shift+F4"}, "new loops one beat longer / shorter"},
        {{"F5"}, "tap tempo (four taps or more)"},
        {{"F6", "F7"}, "tempo 1 BPM slower / faster (Shift: 0.1)"},
        {{"F8"}, "quantize: off, 1/4, 1/8, 1/16, 1/32, 1/8T, 1/16T"},
        {{"F9"}, "quantize the current track's notes"},
        {{"Ctrl+O"}, "open a project file"},
        {{"Ctrl+S", "Ctrl+Shift+S"}, "save the project / save it under a new name"},
        {{"Ctrl+E"}, "export the loops to a sound file"},
        {{"Ctrl+Q"}, "quit"},
        {{"Alt+P"}, "to the list of shared projects"},
        {{"Alt+S"}, "share the project in the library"},
        {{"Alt+L"}, "load the chosen shared project"},
        {{"Escape"}, "from the library's fields back to the drawing"},
        {{"Alt+Left", "Alt+Right"}, "pan the current track a quarter left / right"},
        {{"Alt+Down", "Alt+Up"}, "the current track's reverb send 10 % less / more"},
        {{"F10"}, "click on every beat on / off"},
        {{"Shift+F10"}, "count-in (four clicks before Space resumes) on / off"},
        {{"F11", "Shift+F11"}, "click louder / softer by 3 dB"},
        {{"F12"}, "join or leave the Ableton Link session"},
        {{"Shift+F12"}, "Link start/stop sync on or off"},
        {{"F2"}, "the score view (notes by pitch or drum, edited with the mouse) or back"},
    };
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    return kCommands;
}

QString KeyHelp::text() {
    const std::size_t count = notekeys::kNoteKeys.size();
    // The commands in columns side by side, so the map fits a window's height.
    const std::vector<Command>& rows = commands();
    constexpr std::size_t kColumns = 3;
    // Rounds up so that no command is left out: 33 commands in 3 columns take (33 + 2) / 3 = 11
    // lines, and 34 would take 12.
    const std::size_t lines = (rows.size() + kColumns - 1) / kColumns;
    const auto cells = [&rows](std::size_t i) -> QString {
        // The last column can run short. With 34 commands on 12 lines, indexes 34 and 35 have no
        // command, and two empty cells keep the table's shape.
        if (i >= rows.size()) {
            return "<td></td><td></td>";
        }
        QStringList keys;
        for (const QString& key : rows[i].keys) {
            keys << "<b>" + key.toHtmlEscaped() + "</b>";
        }
        return "<td>" + keys.join(" / ") + "</td><td>" + rows[i].does.toHtmlEscaped() + "</td>";
    };
    QString commandTable = "<table cellspacing=0 cellpadding=2>";
    for (std::size_t line = 0; line < lines; ++line) {
        commandTable += "<tr>";
        for (std::size_t column = 0; column < kColumns; ++column) {
            // The list runs down each column, not across: with 11 lines, the first line shows
            // commands 0, 11 and 22. The narrow empty cell separates neighbouring columns.
            commandTable += (column > 0 ? "<td width=12></td>" : "") + cells(line + column * lines);
        }
        commandTable += "</tr>";
    }
    commandTable += "</table>";
    // kLowerRowStart divides the key table into the two keyboard rows: the upper one ends just
    // before it and the lower one runs from it to the end.
    return "<b>Keys.</b> Notes go to the current track, on the keys where a US keyboard has these "
           "characters, whatever your layout prints on them.<br>" +
           halves(0, notekeys::kLowerRowStart) + "<br>" + halves(notekeys::kLowerRowStart, count) +
           "<br>" + commandTable;
}
