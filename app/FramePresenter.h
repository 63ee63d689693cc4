#pragma once

// Presents drawn frames on a thread of its own: the drawing thread issues a
// frame's GL commands, lets go of the context and hands it here; this thread
// makes it current, swaps the buffers (on a software renderer that is where
// the frame is rasterized and copied to the window) and lets go of it again.
// The drawing thread is free as soon as it has handed the frame over, so key
// presses never wait for a frame to be rasterized or shown. Until waitIdle()
// returns, the context belongs to this thread. GLX only; Xlib stays behind
// the source file.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class FramePresenter {
public:
    // display is an Xlib Display*, context a GLXContext; window is the X
    // window drawn into. presented runs on the presenting thread after each swap.
    FramePresenter(void* display, unsigned long window, void* context,
                   std::function<void()> presented);
    // Waits for the frame in hand, then stops the thread.
    ~FramePresenter();
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // Hands the context over with a frame drawn into its back buffer. The
    // context must be current on no thread, and the presenter idle.
    void present();
    // Returns once no frame is in hand: the context may be made current again.
    void waitIdle();
    // Whether a frame is still in hand.
    bool busy();

private:
    void run();

    void* m_display;
    unsigned long m_window;
    void* m_context;
    std::function<void()> m_presented;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pending = false; // a frame is in hand
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the rest is set
};
