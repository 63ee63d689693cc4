#pragma once

// The performer's sentences about the Link session, from the facts the
// session reports.

#include <QString>

#include <cstddef>

namespace linkstatus {

// "Link: 2 peers, 121.0 BPM" ("1 peer" for one)
QString joined(std::size_t peers, double bpm);
// "Link off"
QString left();
// "Link start/stop sync on" / "... off"
QString startStopSync(bool on);
// "Link: the loops wait for the session's bar line"
QString waiting();
// "Link: the session plays" / "Link: the session stopped", as the loops follow it
QString sessionPlaying(bool playing);

} // namespace linkstatus
