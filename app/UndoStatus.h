#pragma once

// Says in the status line what each undo and redo of the view's history
// took back or did again ("Undid the note."), and what a deletion took and
// how to get it back. Main thread.

#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class QUndoCommand;
class QUndoStack;
class brindova2AppDelegate;

class UndoStatus {
public:
    UndoStatus(QUndoStack& history, brindova2AppDelegate& delegate);
    // The history outlives it: the view clears it as it goes.
    ~UndoStatus();
    UndoStatus(const UndoStatus&) = delete;
    UndoStatus& operator=(const UndoStatus&) = delete;

    // Gives the step just taken a name of its own, as a load of "Song".
    void nameLastStep(const QString& name);

private:
    void moved(int index);
    QString describe(const QUndoCommand* step) const;

    QUndoStack& m_history;
    brindova2AppDelegate& m_delegate;
    QMetaObject::Connection m_watch;
    int m_index = 0;
    // The steps undone and not yet redone, the next redo's last: a step that
    // comes back is told as a redo, any other as a new step.
    std::vector<const QUndoCommand*> m_undone;
    // Named steps with where they stand in the history; a name goes with
    // its step once the step has left the history.
    struct Named {
        const QUndoCommand* step;
        int index;
        QString name;
    };
    std::vector<Named> m_names;
};
