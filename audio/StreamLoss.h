#pragma once

// The one crossing from RtAudio's thread to the main thread when the output
// fails while it runs: the first report's words, kept in fixed storage. Each
// stream owns one; the callback reads it through its callback data and the
// application asks the stream for it.

#include <array>
#include <atomic>
#include <optional>
#include <string>

class StreamLoss {
public:
    // main thread: before a stream opens, no report is pending
    void reset() noexcept;
    // RtAudio's thread: no allocation, no I/O. The first report wins; the
    // text is cut to the fixed storage.
    void report(const std::string& text) noexcept;
    // any thread
    bool happened() const noexcept { return m_state.load(std::memory_order_acquire) >= kReported; }
    // main thread: the report's text, once
    std::optional<std::string> take();

private:
    static constexpr int kNone = 0, kWriting = 1, kReported = 2, kTaken = 3;
    std::atomic<int> m_state{kNone};
    std::array<char, 256> m_text{};
};
