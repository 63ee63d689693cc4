/*
 * Turns the argument list into a CommandLine value, printing nothing and ending nothing itself.
 * All options are declared first, because the help text and the parse both need the complete set;
 * after that the values are read out and checked from top to bottom. The first problem found puts
 * a sentence in error and returns at once, so fields read further down keep their defaults. A
 * caller therefore has to look at error before it relies on the other fields. A start with a
 * window and an export share the checks up to the exportPath test, and the rest is for exports.
 */
#include "app/CommandLine.h"

#include "audio/OfflineRender.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// The list must begin with the program's name, as QCoreApplication::arguments() gives it:
// QCommandLineParser skips the first entry, so a list without it would lose its first real
// argument.
CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine", "A loop instrument played from the keyboard."));
    // Help and version are declared as plain options; the parse only records them, and acting on
    // the two flags is left to the caller.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("CommandLine", "Show this help."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("CommandLine", "Print the program's version and end."));
    const QCommandLineOption exportTo(
        QStringLiteral("export"),
        QCoreApplication::translate("CommandLine",
                                    "Render the project to a sound file (.wav, .flac or .ogg) "
                                    "and end, without a window or a sound device."),
        QStringLiteral("OUT"));
    // The number in the help is filled in from kDefaultPasses, the same constant used further down
    // when --passes is absent, so the two cannot drift apart.
    const QCommandLineOption passes(
        QStringLiteral("passes"),
        QCoreApplication::translate("CommandLine", "Passes of the loop to export (default %1).")
            .arg(OfflineRender::kDefaultPasses),
        QStringLiteral("N"));
    const QCommandLineOption pcm24(
        QStringLiteral("pcm24"),
        QCoreApplication::translate("CommandLine",
                                    "Write a WAV export as 24-bit integers, not 32-bit floats."));
    const QCommandLineOption latency(
        QStringLiteral("latency"),
        QCoreApplication::translate(
            "CommandLine", "Output latency: \"safe\" (about 23 ms, no dropouts under load) or "
                           "\"low\" (about half, may drop out on a busy machine). Remembered."),
        QStringLiteral("safe|low"));
    const QCommandLineOption compensation(
        QStringLiteral("compensation"),
        QCoreApplication::translate(
            "CommandLine", "\"on\": a note key sounds at once and its note is stored where the "
                           "loop was heard; \"off\": stored 512 frames ahead of the playhead, "
                           "heard when the playhead gets there. Remembered."),
        QStringLiteral("on|off"));
    const QCommandLineOption audio(
        QStringLiteral("audio"),
        QCoreApplication::translate("CommandLine",
                                    "The sound system to play through: pulse, jack or alsa "
                                    "(default: the first that opens, JACK, PulseAudio, ALSA)."),
        QStringLiteral("SYSTEM"));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QCoreApplication::translate("CommandLine",
                                    "The output device, by the name --list-devices shows."),
        QStringLiteral("NAME"));
    const QCommandLineOption midi(
        QStringLiteral("midi"),
        QCoreApplication::translate("CommandLine",
                                    "Connect only the MIDI inputs whose name holds PORT "
                                    "(default: every input, also those plugged in later)."),
        QStringLiteral("PORT"));
    const QCommandLineOption listDevices(
        QStringLiteral("list-devices"),
        QCoreApplication::translate("CommandLine",
                                    "Print the output devices of every sound system and end."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QCoreApplication::translate("CommandLine", "Also print the sound library's own messages."));
    const QCommandLineOption soundFont(
        QStringLiteral("soundfont"),
        QCoreApplication::translate("CommandLine",
                                    "Play the General MIDI instruments from this sound font "
                                    "(.sf2 or .sf3) and remember it for the next start."),
        QStringLiteral("FILE"));
    const QCommandLineOption listInstruments(
        QStringLiteral("list-instruments"),
        QCoreApplication::translate("CommandLine",
                                    "Print every instrument's id and name, a line each, and end."));
    // An option has to be added before helpText() and parse() run: one that is only declared would
    // be missing from the help and refused as unknown. A new option needs adding here or with
    // addOption() below, and then reading out after the parse.
    parser.addOptions({help, version, exportTo, passes, pcm24, audio, device, midi, listDevices,
                       latency, compensation, verbose, soundFont, listInstruments});
    const QCommandLineOption click(
        QStringLiteral("click"),
        QCoreApplication::translate("CommandLine",
                                    "Put the click on every beat into an export, at its "
                                    "remembered level (the first beat of a bar accented)."));
    parser.addOption(click);
    const QCommandLineOption midiClockOut(
        QStringLiteral("midi-clock-out"),
        QCoreApplication::translate(
            "CommandLine", "Send MIDI clock (24 a beat, Start, Stop, Continue) to the JACK MIDI "
                           "inputs whose name holds PORT, timed to when the loops are heard; "
                           "\"\" sends none. Remembered."),
        QStringLiteral("PORT"));
    parser.addOption(midiClockOut);
    const QCommandLineOption link(
        QStringLiteral("link"),
        QCoreApplication::translate("CommandLine",
                                    "Join the Ableton Link session on the local network at start "
                                    "(F12 joins and leaves): tempo and bar lines shared with "
                                    "other programs."));
    parser.addOption(link);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QCoreApplication::translate("CommandLine", "A project file to open or export."));
    // Before an application object exists Qt cannot know the program's file
    // name and puts a placeholder in the usage line.
    line.helpText =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("brindova"));

    // parse() is used and not process(), which would print the message and end the program itself.
    // The help text is already stored by now, so it is there even when this fails.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    // Asking for help does not stop the reading: `--help --audio oss` comes back with both help
    // and error set, while an option unknown to the parser returns above with help still false.
    line.help = parser.isSet(help);
    // value() gives an empty string both for an absent option and for `--midi-clock-out ""`, so
    // isSet() has to tell them apart: the first leaves the optional unset, the second sets it to
    // an empty string.
    if (parser.isSet(midiClockOut)) {
        line.midiClockOut = parser.value(midiClockOut);
    }
    line.version = parser.isSet(version);
    // An option that was not given yields an empty string, which is what these fields hold for
    // "none". When one is repeated, the last value counts.
    line.audio = parser.value(audio);
    line.device = parser.value(device);
    line.midi = parser.value(midi);
    line.listDevices = parser.isSet(listDevices);
    line.verbose = parser.isSet(verbose);
    line.soundFont = parser.value(soundFont);
    line.listInstruments = parser.isSet(listInstruments);
    line.link = parser.isSet(link);
    // The match is exact, so "JACK" is refused. An empty value passes as if the option had not
    // been given.
    if (!line.audio.isEmpty() && !QStringList{"pulse", "jack", "alsa"}.contains(line.audio)) {
        line.error = QCoreApplication::translate("CommandLine",
                                                 "--audio takes pulse, jack or alsa, not “%1”.")
                         .arg(line.audio);
        return line;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        line.error = QCoreApplication::translate("CommandLine", "Only one project file, please.");
        return line;
    }
    // value(0) gives an empty string for an empty list, where at(0) would be out of range. Having
    // no file is no error yet; only an export needs one.
    line.projectFile = files.value(0);
    line.exportPath = parser.value(exportTo);
    line.pcm24 = parser.isSet(pcm24);
    line.click = parser.isSet(click);
    // Needs exportPath to be read already, so this test has to stay below that line.
    if (line.click && line.exportPath.isEmpty()) {
        line.error = QCoreApplication::translate("CommandLine", "--click goes with --export.");
        return line;
    }
    // Left unset when the option is absent, so that the caller can tell "not given" from a choice.
    // An empty word counts as given here and is refused, unlike with --audio.
    if (parser.isSet(latency)) {
        const QString word = parser.value(latency);
        if (word == QLatin1String("safe") || word == QLatin1String("low")) {
            // Only "low" needs testing, since the condition above lets just the two words through.
            line.latency = word == QLatin1String("low") ? LatencyMode::Low : LatencyMode::Safe;
        } else {
            line.error = QCoreApplication::translate(
                             "CommandLine", "--latency takes \"safe\" or \"low\", not \"%1\".")
                             .arg(word);
            return line;
        }
    }
    // An optional bool has three states: `--compensation off` stores false, which is not the same
    // as leaving it unset.
    if (parser.isSet(compensation)) {
        const QString word = parser.value(compensation);
        if (word == QLatin1String("on") || word == QLatin1String("off")) {
            line.compensation = word == QLatin1String("on");
        } else {
            line.error = QCoreApplication::translate(
                             "CommandLine", "--compensation takes \"on\" or \"off\", not \"%1\".")
                             .arg(word);
            return line;
        }
    }
    // A start with a window ends here, with or without a project file, and passes stays 0. Options
    // that mean something only to an export are refused, not silently dropped.
    if (line.exportPath.isEmpty()) {
        if (parser.isSet(passes) || line.pcm24) {
            line.error = QCoreApplication::translate("CommandLine",
                                                     "--passes and --pcm24 go with --export.");
        }
        return line;
    }
    // From here on exportPath is known to be set, so the project file becomes required.
    if (line.projectFile.isEmpty()) {
        line.error = QCoreApplication::translate("CommandLine", "--export needs a project file.");
        return line;
    }
    line.passes = OfflineRender::kDefaultPasses;
    if (parser.isSet(passes)) {
        bool ok = false;
        const uint count = parser.value(passes).toUInt(&ok);
        // toUInt() clears ok for text that is no whole number, so "2.5", "abc" and an empty value
        // are refused along with 0 and 1001; 1 and 1000 are both allowed.
        if (!ok || count < 1 || count > 1000) {
            line.error = QCoreApplication::translate(
                             "CommandLine", "--passes takes a whole number from 1 to 1000, not %1.")
                             .arg(parser.value(passes));
            return line;
        }
        line.passes = count;
    }
    return line;
}
