/*
 * Follows an undo stack's index and turns each move into a status sentence where there is
 * something to say. A falling index is an undo or a cleared history; a rising one is a redo when
 * it brings back the step undone last, and otherwise a new step. New steps pass silently except a
 * track deletion. The stack owns the commands; only pointers to them are kept here, to recognise a
 * step when it returns.
 */
#include "app/UndoStatus.h"

#include "app/PerformanceCommands.h"
#include "app/brindova2AppDelegate.h"
#include "audio/Instruments.h"
#include "model/Track.h"

#include <QCoreApplication>
#include <QUndoStack>

#include <algorithm>

namespace {

// UndoStatus is not a QObject and has no tr of its own; translations are looked up under this
// context name.
QString tr(const char* text) {
    return QCoreApplication::translate("UndoStatus", text);
}

QString instrumentName(unsigned int id) {
    switch (id) {
    case instruments::kPluckedString:
        return tr("plucked string");
    case instruments::kDrumKit:
        return tr("drums");
    default:
        return tr("silent");
    }
}

QString notes(unsigned int count) {
    return count == 1 ? tr("1 note") : tr("%1 notes").arg(count);
}

} // namespace

// Starting from the stack's present index keeps steps already taken from being read as a move.
UndoStatus::UndoStatus(QUndoStack& history, brindova2AppDelegate& delegate)
    : m_history(history), m_delegate(delegate), m_index(history.index()) {
    // The stack is the connection's context object, so Qt would keep the connection for the
    // stack's lifetime, not this object's. The handle is kept for the destructor to cut it before
    // the captured this dangles.
    m_watch = QObject::connect(&m_history, &QUndoStack::indexChanged, &m_history,
                               [this](int index) { moved(index); });
}

UndoStatus::~UndoStatus() {
    QObject::disconnect(m_watch);
}

// Call it after the push, when the step sits just below the index. On an empty history, or with
// everything undone, it does nothing.
void UndoStatus::nameLastStep(const QString& name) {
    const int index = m_history.index() - 1;
    if (index >= 0) {
        m_names.push_back({m_history.command(index), index, name});
    }
}

void UndoStatus::moved(int index) {
    const int from = m_index;
    m_index = index;
    // Steps that left the history (a new step after undoing, a cleared
    // history) take their names with them.
    std::erase_if(m_names, [this](const Named& named) {
        // Undone steps still on the stack keep their names for a redo. With three steps, one
        // undone and another pushed, slot 2 holds a different command and the old name goes.
        return named.index >= m_history.count() || m_history.command(named.index) != named.step;
    });
    if (index < from) {
        // After an undo the index points at the step taken back: going from 3 to 2, that is
        // command 2. A cleared stack has no command there.
        const QUndoCommand* step = index < m_history.count() ? m_history.command(index) : nullptr;
        if (step == nullptr) {
            m_undone.clear(); // the history was cleared
            return;
        }
        m_undone.push_back(step);
        m_delegate.showStatus(tr("Undid %1.").arg(describe(step)));
        return;
    }
    // The index can stay put when a pushed command merges into the one before it; at 0 there is no
    // step below to describe.
    if (index == from || index == 0) {
        return;
    }
    const QUndoCommand* step = m_history.command(index - 1);
    // Redo runs in reverse order of undo, so only the last entry can match.
    if (!m_undone.empty() && m_undone.back() == step) {
        m_undone.pop_back();
        m_delegate.showStatus(tr("Redid %1.").arg(describe(step)));
        return;
    }
    // A new step discards the stack's redo steps, so none of the remembered ones can come back.
    m_undone.clear();
    if (const auto* deletion = dynamic_cast<const DeleteTrackCommand*>(step)) {
        // The command still holds the removed track, so its instrument and note count can be read
        // after the deletion. Its index counts from zero: index 0 is shown as track 1.
        const Track& track = deletion->track();
        m_delegate.showStatus(
            tr("Deleted track %1 (%2, %3) \u2014 Ctrl+Z brings it back")
                .arg(deletion->index() + 1)
                .arg(instrumentName(track.instrumentID()), notes(track.numNotes())));
    }
}

// A name given by nameLastStep wins over the wording for the command's class. A class not listed
// here falls through to "the last step".
QString UndoStatus::describe(const QUndoCommand* step) const {
    for (const Named& named : m_names) {
        if (named.step == step) {
            return named.name;
        }
    }
    if (dynamic_cast<const AddNoteCommand*>(step) != nullptr) {
        return tr("the note");
    }
    if (dynamic_cast<const AddTrackCommand*>(step) != nullptr) {
        return tr("the new track");
    }
    if (const auto* deletion = dynamic_cast<const DeleteTrackCommand*>(step)) {
        return tr("the deletion of track %1").arg(deletion->index() + 1);
    }
    if (dynamic_cast<const SwitchInstrumentCommand*>(step) != nullptr) {
        return tr("the instrument switch");
    }
    if (dynamic_cast<const VolumeCommand*>(step) != nullptr) {
        return tr("the volume change");
    }
    if (dynamic_cast<const MuteCommand*>(step) != nullptr) {
        return tr("the mute");
    }
    if (dynamic_cast<const PanCommand*>(step) != nullptr) {
        return tr("the pan change");
    }
    if (dynamic_cast<const SendCommand*>(step) != nullptr) {
        return tr("the reverb send change");
    }
    if (dynamic_cast<const LoadProjectCommand*>(step) != nullptr) {
        return tr("the load");
    }
    if (dynamic_cast<const TempoCommand*>(step) != nullptr) {
        return tr("the tempo change");
    }
    if (const auto* length = dynamic_cast<const LoopLengthCommand*>(step)) {
        return length->change() == LoopLengthCommand::Change::Double ? tr("the doubling")
                                                                     : tr("the halving");
    }
    if (dynamic_cast<const QuantizeTrackCommand*>(step) != nullptr) {
        return tr("the quantizing");
    }
    if (dynamic_cast<const PlaceNoteCommand*>(step) != nullptr) {
        return tr("the placed note");
    }
    if (dynamic_cast<const RemoveNoteCommand*>(step) != nullptr) {
        return tr("the note taken out");
    }
    if (dynamic_cast<const MoveNoteCommand*>(step) != nullptr) {
        return tr("the moved note");
    }
    return tr("the last step");
}
