/*
 * Runs a one-frame handover between two threads. present() sets m_pending, run() wakes, swaps the
 * buffers and clears it, and waitIdle() and the destructor wait for that. m_mutex guards both
 * flags, and m_changed signals every change in either direction.
 */
#include "app/FramePresenter.h"

#include <GL/glx.h>

#include <cassert>

FramePresenter::FramePresenter(void* display, unsigned long window, void* context,
                               std::function<void()> presented)
    : m_display(display), m_window(window), m_context(context), m_presented(std::move(presented)),
      m_thread([this] { run(); }) {}

FramePresenter::~FramePresenter() {
    {
        std::unique_lock lock(m_mutex);
        // run() looks at m_stop before presenting, so setting it with a frame pending would drop
        // that frame.
        m_changed.wait(lock, [this] { return !m_pending; });
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FramePresenter::present() {
    {
        const std::lock_guard lock(m_mutex);
        assert(!m_pending);
        m_pending = true;
    }
    m_changed.notify_all();
}

void FramePresenter::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending; });
}

bool FramePresenter::busy() {
    const std::lock_guard lock(m_mutex);
    return m_pending;
}

void FramePresenter::run() {
    auto* display = static_cast<Display*>(m_display);
    const auto window = static_cast<GLXDrawable>(m_window);
    auto* context = static_cast<GLXContext>(m_context);
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_pending || m_stop; });
            if (m_stop) {
                return;
            }
        }
        // The drawable and context the toolkit makes current on the drawing thread.
        if (glXMakeContextCurrent(display, window, window, context)) {
            glXSwapBuffers(display, window);
            // Released before m_pending is cleared, since waitIdle() returning tells the drawing
            // thread it may take the context.
            glXMakeContextCurrent(display, None, None, nullptr);
        }
        {
            const std::lock_guard lock(m_mutex);
            m_pending = false;
        }
        m_changed.notify_all();
        // Called with the mutex free, so the callback may itself call busy() or present().
        m_presented();
    }
}
