#pragma once

// The command line a performer starts Brindova with: the sound system, the
// output device, the MIDI port, and the device listing. Options Qt knows
// (-platform, -display) are left to Qt.

#include <optional>
#include <string>
#include <vector>

struct ProgramOptions {
    std::string audio;  // "pulse", "jack", "alsa"; empty: RtAudio's first that opens
    std::string device; // an output device's name; empty: the sound system's default
    std::string midi;   // connect only MIDI ports whose name holds this; empty: every port
    bool listDevices = false;
    bool help = false;
};

// nullopt and the reason in `why` when an option of ours is malformed.
std::optional<ProgramOptions> parseProgramOptions(const std::vector<std::string>& arguments,
                                                  std::string* why);

// The text --help prints.
std::string programUsage();
