/*
 * Turns the command-line arguments into a ProgramOptions and supplies the usage text. One pass
 * over the arguments sets the flags and the valued options, and the sound system's name is checked
 * once the pass is over. Arguments that match nothing here are passed over without an error.
 */
#include "app/ProgramOptions.h"

std::optional<ProgramOptions> parseProgramOptions(const std::vector<std::string>& arguments,
                                                  std::string* why) {
    ProgramOptions options;
    struct Valued {
        const char* name;
        std::string ProgramOptions::*field;
    };
    // Each valued option is paired with the field it fills, so one loop handles both spellings,
    // "--midi X" and "--midi=X".
    const Valued valued[] = {{"--audio", &ProgramOptions::audio},
                             {"--device", &ProgramOptions::device},
                             {"--midi", &ProgramOptions::midi}};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--list-devices") {
            options.listDevices = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        for (const Valued& option : valued) {
            const std::string name = option.name;
            if (argument == name) {
                if (i + 1 >= arguments.size()) {
                    *why = name + " needs a value";
                    return std::nullopt;
                }
                // The next argument is taken as the value whatever it looks like, and advancing i
                // keeps it from being read as an option itself.
                options.*option.field = arguments[++i];
            } else if (argument.starts_with(name + "=")) {
                // "--device=hw" is cut at 8 + 1 characters, which leaves "hw".
                options.*option.field = argument.substr(name.size() + 1);
            }
        }
    }
    // Checked after the loop, so only the last --audio counts; an empty value passes as if none
    // was given.
    if (!options.audio.empty() && options.audio != "pulse" && options.audio != "jack" &&
        options.audio != "alsa") {
        *why = "--audio takes pulse, jack or alsa, not \"" + options.audio + "\"";
        return std::nullopt;
    }
    return options;
}

std::string programUsage() {
    return "Usage: brindova [--audio pulse|jack|alsa] [--device NAME] [--midi PORT] "
           "[--list-devices]\n"
           "  --audio         the sound system to play through (default: the first that opens:\n"
           "                  JACK, PulseAudio or PipeWire, ALSA)\n"
           "  --device        the output device, by the name --list-devices shows\n"
           "  --midi          connect only the MIDI inputs whose name holds PORT\n"
           "                  (default: every MIDI input, also those plugged in later)\n"
           "  --list-devices  print the output devices of every sound system and end\n";
}
