#pragma once

// Presses keys through the X server's XTEST extension from this process, so
// the moment of each press is known on the monotonic clock (xdotool, a
// process of its own, would add its start-up to every press).

#include <string>

struct _XDisplay;

namespace e2e {

class XTestKeys {
public:
    XTestKeys(); // the display of $DISPLAY
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    bool ready() const { return m_display != nullptr; }
    // Presses and releases the key with X name `keysym` ("n", "plus") in the
    // focused window. Returns the monotonic time at which the server took
    // the press (the middle of the round trip that carried it).
    double press(const std::string& keysym);

private:
    _XDisplay* m_display = nullptr;
};

} // namespace e2e
