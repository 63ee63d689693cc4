#pragma once

// How the performance is timed: the stream's latency setting and whether key
// notes are placed where the performer heard the loop. Remembered with Qt's
// settings; the command line changes them for this run and from then on.

#include "audio/LatencyMode.h"

#include <QString>
#include <QStringList>

#include <optional>

struct TimingSettings {
    LatencyMode latency = LatencyMode::Safe;
    bool compensation = true;

    // The remembered settings (the defaults when none are).
    static TimingSettings remembered();
    void remember() const;

    // `arguments` as main receives them. Options the command line does not
    // give keep their remembered value; a value that is not one of the
    // option's words gives no settings and sets `why`.
    static std::optional<TimingSettings> fromCommandLine(const QStringList& arguments,
                                                         QString* why);
};
