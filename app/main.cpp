// Brindova: starts the application, builds the window (in a session, once
// the session opens) and runs the event loop until the window closes; or,
// with --export, renders a project file to a sound file without any window;
// or, with --list-devices, prints the sound outputs it could play through.

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ExportCommand.h"
#include "app/FileName.h"
#include "app/Lifetime.h"
#include "app/SoundFontChoice.h"
#include "app/SoundStatus.h"
#include "app/TimingSettings.h"
#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/SoundFont.h"

#include <QApplication>
#include <QTextStream>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << filename::fromBytes(QByteArray(argv[i]));
    }
    return arguments;
}

// Qt ends a program without a display with an abort and advice to
// reinstall; the performer is better served by what is missing. Only the X
// case is judged: another platform Qt was told to use speaks for itself.
std::optional<std::string> missingDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((platform != nullptr && std::string(platform) != "xcb") ||
        std::getenv("WAYLAND_DISPLAY") != nullptr) {
        return std::nullopt;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return "DISPLAY is not set";
    }
    Display* connection = XOpenDisplay(display);
    if (connection == nullptr) {
        return std::string("the X server ") + display + " cannot be opened";
    }
    XCloseDisplay(connection);
    return std::nullopt;
}

int listDevices() {
    const std::vector<AudioStream::Device> devices = AudioStream::devices();
    if (devices.empty()) {
        std::cout << "No sound system offers an output device.\n";
    }
    for (const AudioStream::Device& device : devices) {
        std::cout << device.apiName << ": " << device.name << " (" << device.outputChannels
                  << (device.outputChannels == 1 ? " channel" : " channels")
                  << (device.isDefault ? ", default" : "") << ")\n";
    }
    return 0;
}

// Every instrument, `ID<TAB>NAME` a line; the General MIDI ones as the
// chosen sound font names them, read here and now.
int listInstruments(const CommandLine& line) {
    const QString path = soundfontchoice::chosen(line);
    std::string reason = "none is installed";
    std::shared_ptr<const SoundFont> font =
        path.isEmpty() ? nullptr : SoundFont::load(filename::toStdBytes(path), reason);
    if (font == nullptr) {
        std::cerr
            << soundstatus::soundFontUnreadable(path, QString::fromStdString(reason)).toStdString()
            << std::endl;
    }
    instruments::setSoundFont(std::move(font));
    for (unsigned int id = 0; id < instruments::kCount; ++id) {
        std::cout << id << '\t' << instruments::name(id) << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = CommandLine::parse(argumentsOf(argc, argv));
    QTextStream err(stderr);
    if (!line.error.isEmpty()) {
        err << "brindova: " << line.error << Qt::endl;
        return 2;
    }
    if (line.help) {
        QTextStream(stdout) << line.helpText;
        return 0;
    }
    if (line.version) {
        QTextStream(stdout) << "brindova " << BRINDOVA_VERSION << Qt::endl;
        return 0;
    }
    if (!line.exportPath.isEmpty()) {
        // No display is needed, nor asked for.
        QCoreApplication core(argc, argv);
        TimingSettings::useProgramSettingsFile(); // the remembered sound font
        return runExportCommand(line, err);
    }
    if (line.listDevices) {
        return listDevices();
    }
    if (line.listInstruments) {
        QCoreApplication core(argc, argv);
        TimingSettings::useProgramSettingsFile();
        return listInstruments(line);
    }
    if (const std::optional<std::string> missing = missingDisplay()) {
        std::cerr << soundstatus::noDisplay(*missing).toStdString() << std::endl;
        return 1;
    }

    OutputChoice output;
    if (!line.audio.isEmpty()) {
        const std::optional<RtAudio::Api> api = AudioStream::apiNamed(line.audio.toStdString());
        if (!api) {
            err << "brindova: this build has no " << line.audio << " support" << Qt::endl;
            return 2;
        }
        output.api = *api;
    }
    output.device = line.device.toStdString();

    Application::prepareSurfaceFormat();
    QApplication app(argc, argv);
    TimingSettings::useProgramSettingsFile();
    // Window titles end in the program's name as the desktop shows it.
    QApplication::setApplicationDisplayName("Brindova");
    QApplication::setDesktopFileName("brindova");
    QApplication::setQuitOnLastWindowClosed(true);

    // What the command line chose is what the next start begins with.
    const TimingSettings timing = TimingSettings::chosen(line);
    timing.remember();
    output.latency = timing.latency;

    const std::string midi = line.midi.toStdString();
    const std::string clockPort = ClockOutput::chosenPort(line).toStdString();
    const QString soundFont = soundfontchoice::chosen(line);
    const bool link = line.link;
    Lifetime lifetime(
        [output, timing, midi, soundFont, clockPort, link] {
            auto brindova =
                std::make_unique<Application>([output] { return new AudioStream(output); }, timing);
            brindova->launch();
            brindova->view().loadSoundFont(soundFont);
            brindova->startMidi(midi);
            brindova->startMidiClock(clockPort);
            brindova->link().setEnabled(link);
            return brindova;
        },
        line.projectFile);
    if (!lifetime.begin()) {
        return 1;
    }
    const int status = QApplication::exec();
    // Said on the way out, where whoever started the program (a script, a
    // benchmark) reads it; the count lasts until the stream opens again.
    Application* brindova = lifetime.application();
    if (const AudioStream* stream =
            brindova != nullptr ? brindova->view().audioStream() : nullptr) {
        // The program's own sentence said why there was no sound; the
        // library's words are for whoever asked for them.
        if (line.verbose && !stream->isOpen() && !stream->failure().libraryMessage.empty()) {
            err << QString::fromStdString(stream->failure().libraryMessage) << Qt::endl;
        }
        if (const unsigned long dropouts = stream->underruns(); dropouts > 0) {
            err << "brindova: the sound dropped out " << dropouts
                << (dropouts == 1 ? " time" : " times") << Qt::endl;
        }
    }
    return status;
}
