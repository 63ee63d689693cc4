#pragma once

// How much the output stream buffers: "safe" holds without dropouts under
// the drawing's load; "low" halves the buffering and may drop out on a busy
// machine.
enum class LatencyMode { Safe, Low };
