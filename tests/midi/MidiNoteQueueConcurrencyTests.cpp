#include "midi/MidiInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Two keyboards' threads push, each into its own queue, while the main
// thread drains both: every note arrives once, and each keyboard's notes keep
// their order.
TEST(MidiNoteQueueCrossing, EveryNoteArrivesOnceInEachKeyboardsOrder) {
    MidiNoteQueue queues[2];
    constexpr int kNotesEach = 20000;
    std::atomic<int> running{2};
    std::vector<std::thread> keyboards;
    for (int keyboard = 0; keyboard < 2; ++keyboard) {
        keyboards.emplace_back([&queues, &running, keyboard] {
            MidiNoteQueue& queue = queues[keyboard];
            for (int i = 0; i < kNotesEach; ++i) {
                // The amplitude carries the sequence number, the number the keyboard.
                while (!queue.push(MidiNote{keyboard, double(i)})) {
                    std::this_thread::yield();
                }
            }
            --running;
        });
    }
    std::vector<int> next(2, 0);
    bool inOrder = true;
    const auto take = [&](const MidiNote& note) {
        inOrder = inOrder && note.amplitude == double(next[std::size_t(note.number)]);
        ++next[std::size_t(note.number)];
    };
    while (running.load() > 0) {
        queues[0].drain(take);
        queues[1].drain(take);
    }
    queues[0].drain(take);
    queues[1].drain(take);
    for (std::thread& keyboard : keyboards) {
        keyboard.join();
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next[0], kNotesEach);
    EXPECT_EQ(next[1], kNotesEach);
}

} // namespace
