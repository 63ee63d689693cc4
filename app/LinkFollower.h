#pragma once

// The glue between the Link session and the playing project, on the main
// thread: joins and leaves (F12, --link), keeps the project's tempo the
// session's both ways, lets the loops joined while playing wait for their
// place on the session's grid, shares Space's pause and resume when
// start/stop sync is on (Shift+F12), and words the session for the status
// line. It looks every few milliseconds; the audio thread's part is the
// session's own (LinkSession::beforeBuffer).

#include "link/LinkSession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <memory>

class AudioStream;
class Performance;

class LinkFollower : public QObject {
    Q_OBJECT

public:
    // Between two looks at the session.
    static constexpr int kLookMs = 10;
    // A peer's sweep re-times the project at most this often, to its latest tempo.
    static constexpr int kRetimeMs = 100;

    explicit LinkFollower(Performance& performance);

    // Every stream made from now on lays the session's grid under the loops.
    void attach(AudioStream& stream) const;

    void setEnabled(bool on);
    bool enabled() const { return m_session->enabled(); }
    void setStartStopSync(bool on);
    bool startStopSync() const { return m_session->startStopSync(); }
    LinkSession& session() { return *m_session; }

signals:
    // A sentence for the status line.
    void status(const QString& sentence);

private:
    void look();
    void followTempo();
    void followPlaying();
    void waitForPlace();
    void retime(double bpm);
    void sayWhenChanged();

    Performance& m_performance;
    std::shared_ptr<LinkSession> m_session; // the stream keeps it too
    QTimer m_timer;
    QElapsedTimer m_sinceRetime;
    double m_agreed = 0.0;      // the tempo the project and the session last agreed on
    double m_lastShared = 0.0;  // the session's tempo at the last look
    bool m_lastPlaying = false; // the project's, at the last look
    bool m_lastSharedPlaying = false;
    bool m_waiting = false;  // paused until the session comes round to the loops' place
    long long m_heldAt = -1; // the first loop's held playhead, once the fade is over
    std::size_t m_saidPeers = 0;
    double m_saidBpm = -1.0;
};
