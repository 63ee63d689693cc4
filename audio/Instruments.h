#pragma once

// Start-up of the instruments, on the main thread before any track plays.

#include <string>

namespace instruments {

// Points STK at the folder holding the drum samples and silences STK's own
// printing, which would otherwise run on the audio thread.
void prepare(const std::string& rawwavePath);

} // namespace instruments
