#pragma once

// The keyboard map shown over the drawing: the two rows of note keys with
// the note and the drum sound each plays, and every command key. It takes
// neither clicks nor focus, so the keys keep going to the drawing.

#include <QLabel>
#include <QString>
#include <QStringList>

#include <vector>

class KeyHelp : public QLabel {
    Q_OBJECT

public:
    // Covers the parent and follows its size.
    explicit KeyHelp(QWidget* parent);

    // One command of the map: the keys that give it (alternatives, shown
    // "A / B"), named as the keyboard prints them, and what it does.
    struct Command {
        QStringList keys;
        QString does;
    };
    // Every command key, in the map's order; the map is made from this list.
    static const std::vector<Command>& commands();
    // The map as rich text.
    static QString text();
    // "C4" for 60, "A#3" for 58.
    static QString noteName(int noteNumber);
    // The sample STK's drum kit strikes for a note number of the table.
    static QString drumSound(int noteNumber);

    // The map's text at the largest font, down to kSmallestPixelSize, that
    // shows it whole in the label's size.
    static constexpr int kSmallestPixelSize = 8;
    void fit();
    // Whether the map shows whole at the label's size and font.
    bool fits() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
