#pragma once

// MIDI clock for the instruments that play along: the loops' beat sent to
// the JACK MIDI inputs whose name holds the performer's choice (a drum
// machine, a sequencer), connected now and as they appear, timed to when
// the loops are heard. The choice is remembered. Main thread.

#include "app/BV2OpenGLView.h"
#include "midi/BeatClock.h"
#include "midi/JackClockOut.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <string>

struct CommandLine;
class brindova2AppDelegate;

class ClockOutput {
public:
    ClockOutput();
    ~ClockOutput();
    ClockOutput(const ClockOutput&) = delete;
    ClockOutput& operator=(const ClockOutput&) = delete;

    // Each stream `make` makes tells the clock of its buffers; a null
    // factory stays null. The clock outlives every stream it is given to.
    BV2OpenGLView::AudioStreamFactory follow(BV2OpenGLView::AudioStreamFactory make);
    // Sends the clock to the ports whose name holds `port` (none: empty),
    // and says in the status line where it goes.
    void start(BV2OpenGLView& view, brindova2AppDelegate& delegate, const std::string& port);

    // The port name given on the command line (remembered from then on), or
    // the one remembered; empty for none.
    static QString chosenPort(const CommandLine& line);

private:
    // Now and then: the tempo and the output's latency to the clock, a
    // server's loss, ports that appeared.
    void watch();
    // The tempo, the loop's beats and the output's latency, as they are now.
    void publish();

    BeatClock m_clock;
    std::unique_ptr<JackClockOut> m_out; // goes first: its thread drains the clock's queue
    QTimer m_timer;
    std::string m_port;
    BV2OpenGLView* m_view = nullptr;
    brindova2AppDelegate* m_delegate = nullptr;
    bool m_noServerSaid = false;
    int m_looks = 0;
};
