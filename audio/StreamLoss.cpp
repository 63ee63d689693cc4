/*
 * Passes one text between threads without a lock: an atomic state steps from none through writing
 * and reported to taken, where only reset() reopens it.
 */
#include "audio/StreamLoss.h"

#include <algorithm>
#include <cstring>

void StreamLoss::reset() noexcept {
    m_state.store(kNone, std::memory_order_release);
}

void StreamLoss::report(const std::string& text) noexcept {
    int expected = kNone;
    if (!m_state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
        return;
    }
    // One byte stays free for the terminator, so 300 bytes are cut to 255.
    const std::size_t length = std::min(text.size(), m_text.size() - 1);
    std::memcpy(m_text.data(), text.data(), length);
    m_text[length] = '\0';
    // Stored after the copy, so take()'s acquire sees the whole text.
    m_state.store(kReported, std::memory_order_release);
}

std::optional<std::string> StreamLoss::take() {
    int expected = kReported;
    if (!m_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
        return std::nullopt;
    }
    return std::string(m_text.data());
}
