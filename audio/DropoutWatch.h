#pragma once

// Tells whether the output keeps running dry: at least kDropouts underruns,
// as the host reported them, within one kWindow-second stretch. One at start-up, while the server first
// fills the stream, is no reason to change anything.

class DropoutWatch {
public:
    static constexpr unsigned long kDropouts = 3;
    static constexpr double kWindow = 10.0;

    // main thread: the underrun count so far at `seconds`; true once, the
    // first time the count rose by kDropouts within a window
    bool observe(unsigned long underruns, double seconds) {
        if (m_told) {
            return false;
        }
        if (!m_started || seconds - m_windowStart >= kWindow) {
            m_started = true;
            m_windowStart = seconds;
            m_windowCount = underruns;
        }
        if (underruns - m_windowCount >= kDropouts) {
            m_told = true;
        }
        return m_told;
    }

private:
    bool m_started = false;
    bool m_told = false;
    double m_windowStart = 0.0;
    unsigned long m_windowCount = 0;
};
