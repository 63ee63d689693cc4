#include "midi/MidiInput.h"
#include "tests/support/JackRecorder.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <poll.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Message {
    const char* what;
    std::vector<unsigned char> bytes;
    std::optional<int> number;
    double amplitude;
};

class MidiMessageDecoding : public testing::TestWithParam<Message> {};

TEST_P(MidiMessageDecoding, OnlyANoteOnWithAVelocityIsANote) {
    const Message& message = GetParam();
    const std::optional<MidiNote> note = MidiInput::decode(message.bytes);
    ASSERT_EQ(note.has_value(), message.number.has_value());
    if (note) {
        EXPECT_EQ(note->number, *message.number);
        EXPECT_DOUBLE_EQ(note->amplitude, message.amplitude);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MidiMessageDecoding,
    testing::Values(Message{"loudest middle C", {0x90, 60, 127}, 60, 1.0},
                    Message{"soft A on channel 10", {0x99, 69, 32}, 69, 32.0 / 127.0},
                    Message{"lowest note softest", {0x90, 0, 1}, 0, 1.0 / 127.0},
                    Message{"highest note", {0x90, 127, 100}, 127, 100.0 / 127.0},
                    Message{"velocity 0 is a note-off", {0x90, 64, 0}, std::nullopt, 0.0},
                    Message{"note-off", {0x80, 64, 90}, std::nullopt, 0.0},
                    Message{"control change", {0xB0, 64, 127}, std::nullopt, 0.0},
                    Message{"cut short", {0x90, 64}, std::nullopt, 0.0}),
    [](const testing::TestParamInfo<Message>& param) {
        return testsupport::caseName(param.param.what);
    });

// The input's wake-up became readable within `ms`, as the event loop sees it.
bool woken(const MidiInput& input, int ms) {
    pollfd wake{input.wakeDescriptor(), POLLIN, 0};
    return poll(&wake, 1, ms) == 1 && (wake.revents & POLLIN) != 0;
}

// A keyboard of the test's own on the test JACK server: a port that appears
// after the input started is connected on the next scan, and its note-ons
// arrive in order with their numbers and velocities; the rest does not.
TEST(MidiKeyboardOnJack, APortThatAppearsIsConnectedAndItsNotesArriveInOrder) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    MidiInput input("");
    MidiInput elsewhere("no such keyboard");
    EXPECT_TRUE(input.scan().empty());

    RtMidiOut keyboard(RtMidi::UNIX_JACK, "brindova-test-keyboard");
    keyboard.openVirtualPort("keys");
    const std::vector<std::string> added = input.scan();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added.front().find("brindova-test-keyboard"), std::string::npos) << added.front();
    EXPECT_TRUE(input.scan().empty()) << "a port is connected once";
    EXPECT_TRUE(elsewhere.scan().empty());
    std::this_thread::sleep_for(100ms);

    const std::vector<std::vector<unsigned char>> sent = {{0x90, 60, 127}, {0x90, 60, 0},
                                                          {0x90, 64, 64},  {0xB0, 1, 10},
                                                          {0x80, 64, 0},   {0x91, 67, 1}};
    for (auto message : sent) {
        keyboard.sendMessage(&message);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(woken(input, 1000)) << "the main thread was not woken";
    std::this_thread::sleep_for(200ms);
    std::vector<MidiNote> notes;
    input.drain([&notes](const MidiNote& note) { notes.push_back(note); });
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].number, 60);
    EXPECT_DOUBLE_EQ(notes[0].amplitude, 1.0);
    EXPECT_EQ(notes[1].number, 64);
    EXPECT_DOUBLE_EQ(notes[1].amplitude, 64.0 / 127.0);
    EXPECT_EQ(notes[2].number, 67);
    EXPECT_DOUBLE_EQ(notes[2].amplitude, 1.0 / 127.0);

    keyboard.closePort();
    std::this_thread::sleep_for(100ms);
    input.scan();
    EXPECT_TRUE(input.connected().empty()) << "a port that went is let go";
}

// The main thread is busy (it does not drain) while a keyboard plays a whole
// queue's worth of notes through JACK: none is lost, they come in order, and
// the notes past the queue's size are counted as dropped, not waited for.
TEST(MidiKeyboardOnJack, ABusyMainThreadLosesNoNoteUpToTheQueueAndCountsTheRest) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    MidiInput input("brindova-test-flood");
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "brindova-test-flood");
    keyboard.openVirtualPort("keys");
    ASSERT_EQ(input.scan().size(), 1u);
    std::this_thread::sleep_for(100ms);

    constexpr int kPastTheQueue = 37;
    const int sent = int(MidiNoteQueue::kCapacity) + kPastTheQueue;
    for (int i = 0; i < sent; ++i) {
        std::vector<unsigned char> message = {0x90, (unsigned char)(i % 128),
                                              (unsigned char)(1 + i / 128)};
        keyboard.sendMessage(&message);
        if (i % 64 == 63) {
            std::this_thread::sleep_for(15ms); // a JACK period takes them
        }
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(input.dropped(), std::uint64_t(kPastTheQueue));

    std::vector<MidiNote> notes;
    EXPECT_EQ(input.drain([&notes](const MidiNote& note) { notes.push_back(note); }),
              MidiNoteQueue::kCapacity);
    ASSERT_EQ(notes.size(), MidiNoteQueue::kCapacity);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].number, int(i % 128)) << i;
        EXPECT_DOUBLE_EQ(notes[i].amplitude, double(1 + i / 128) / 127.0) << i;
    }
}

} // namespace
