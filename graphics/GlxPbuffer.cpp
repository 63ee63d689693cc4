/*
 * Opens the X display, picks a frame-buffer configuration, then creates a pbuffer and a context
 * from it and makes them current. A failed step leaves its text in m_error, whose emptiness is
 * what current() reports, so callers must ask before drawing. The destructor undoes whatever part
 * of this was reached.
 */
#include "graphics/GlxPbuffer.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>

struct GlxPbuffer::Handles {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
};

GlxPbuffer::GlxPbuffer(int width, int height) : m_handles(std::make_unique<Handles>()) {
    Handles& h = *m_handles;
    h.display = XOpenDisplay(nullptr);
    if (h.display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        m_error = std::string("cannot open the X display ") + (name != nullptr ? name : "(unset)");
        return;
    }
    // Attribute and value pairs, closed by None; GLX takes the sizes as minimums, so the
    // configuration found may have deeper buffers.
    const int attributes[] = {GLX_DRAWABLE_TYPE,
                              GLX_PBUFFER_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_DEPTH_SIZE,
                              16,
                              None};
    int count = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(h.display, DefaultScreen(h.display), attributes, &count);
    if (configs == nullptr || count == 0) {
        m_error = "no GLX frame-buffer configuration with a pbuffer and a depth buffer";
        return;
    }
    const int size[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    h.pbuffer = glXCreatePbuffer(h.display, configs[0], size);
    h.context = glXCreateNewContext(h.display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    // Freed only after both creation calls have read configs[0] from the array.
    XFree(configs);
    if (h.pbuffer == 0 || h.context == nullptr) {
        m_error = "cannot create the GLX pbuffer or context";
    } else if (!glXMakeContextCurrent(h.display, h.pbuffer, h.pbuffer, h.context)) {
        m_error = "cannot make the GLX context current";
    }
}

GlxPbuffer::~GlxPbuffer() {
    Handles& h = *m_handles;
    // Without a display no other handle was obtained.
    if (h.display == nullptr) {
        return;
    }
    // Released first, since GLX puts off destroying a context while it is current; the display
    // closes last because the other calls go through it.
    glXMakeContextCurrent(h.display, None, None, nullptr);
    if (h.context != nullptr) {
        glXDestroyContext(h.display, h.context);
    }
    if (h.pbuffer != 0) {
        glXDestroyPbuffer(h.display, h.pbuffer);
    }
    XCloseDisplay(h.display);
}
