#pragma once

// An off-screen GLX pbuffer on the X display named by DISPLAY, with a legacy
// (compatibility) OpenGL context made current on it: immediate mode works,
// and glReadPixels reads what was drawn. The display tests and the drawing
// benchmarks draw there, with no toolkit. Xlib stays behind this header,
// because its macros (None, Bool, Status) clash with GoogleTest's names.

#include <memory>
#include <string>

class GlxPbuffer {
public:
    GlxPbuffer(int width, int height);
    ~GlxPbuffer();
    GlxPbuffer(const GlxPbuffer&) = delete;
    GlxPbuffer& operator=(const GlxPbuffer&) = delete;

    // Whether the context is current; otherwise error() says what failed.
    bool current() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
    std::string m_error;
};
