/*
 * Fakes key strokes over an X connection of its own and times each press on the monotonic clock;
 * press() needs ready() to hold.
 */
#include "tests/e2e/XTestKeys.h"

#include "tests/support/TimedRecorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace e2e {

XTestKeys::XTestKeys() : m_display(XOpenDisplay(nullptr)) {}

XTestKeys::~XTestKeys() {
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

double XTestKeys::press(const std::string& keysym) {
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym.c_str()));
    const double before = testsupport::monotonicSeconds();
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    // XSync flushes Xlib's buffer and waits for the server's reply, so the press was taken between
    // `before` and `after`.
    XSync(m_display, False);
    const double after = testsupport::monotonicSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
    return 0.5 * (before + after);
}

} // namespace e2e
