#pragma once

// The keyboard map shown over the drawing: the two rows of note keys with
// the note and the drum sound each plays, and every command key. It takes
// neither clicks nor focus, so the keys keep going to the drawing.

#include <QLabel>
#include <QString>

class KeyHelp : public QLabel {
    Q_OBJECT

public:
    // Covers the parent and follows its size.
    explicit KeyHelp(QWidget* parent);

    // The map as rich text.
    static QString text();
    // "C4" for 60, "A#3" for 58.
    static QString noteName(int noteNumber);
    // The sample STK's drum kit strikes for a note number of the table.
    static QString drumSound(int noteNumber);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
