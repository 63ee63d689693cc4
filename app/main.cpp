// Brindova: reads the command line, starts the application, builds the
// window and runs the event loop until the window closes.

#include "app/Application.h"
#include "app/ProgramOptions.h"
#include "app/SoundStatus.h"
#include "audio/AudioStream.h"

#include <QApplication>

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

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

} // namespace

int main(int argc, char** argv) {
    std::string why;
    const std::optional<ProgramOptions> options =
        parseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), &why);
    if (!options) {
        std::cerr << "brindova: " << why << "\n" << programUsage();
        return 2;
    }
    if (options->help) {
        std::cout << programUsage();
        return 0;
    }
    if (options->listDevices) {
        return listDevices();
    }
    if (const std::optional<std::string> missing = missingDisplay()) {
        std::cerr << soundstatus::noDisplay(*missing).toStdString() << std::endl;
        return 1;
    }

    OutputChoice output;
    if (!options->audio.empty()) {
        const std::optional<RtAudio::Api> api = AudioStream::apiNamed(options->audio);
        if (!api) {
            std::cerr << "brindova: this build has no " << options->audio << " support\n";
            return 2;
        }
        output.api = *api;
    }
    output.device = options->device;

    Application::prepareSurfaceFormat();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Brindova");
    QApplication::setDesktopFileName("brindova");
    QApplication::setQuitOnLastWindowClosed(true);

    Application brindova([output] { return new AudioStream(output); });
    brindova.launch();
    brindova.startMidi(options->midi);
    return QApplication::exec();
}
