#include "model/NoteFrequency.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <ostream>
#include <string_view>
#include <system_error>

namespace {

struct StoredPitch {
    int noteNumber;
    std::string_view archived; // as the project archive holds the note's pitch
};
// Names the case in the test list.
void PrintTo(const StoredPitch& c, std::ostream* out) {
    *out << "note " << c.noteNumber;
}

constexpr StoredPitch kStoredPitches[] = {
    {0, "8.1757989155999997"},  {57, "219.99999999882388"},  {60, "261.62556529919999"},
    {69, "439.99999999764776"}, {127, "12543.853951348923"},
};

double parsed(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(error, std::errc());
    EXPECT_EQ(end, text.data() + text.size());
    return value;
}

class NoteFrequency : public ::testing::TestWithParam<StoredPitch> {};

// Saved projects and the exact-sample tests hold these pitches to the last bit.
TEST_P(NoteFrequency, IsThePitchSavedProjectsHoldToTheLastBit) {
    EXPECT_EQ(noteFrequency(GetParam().noteNumber), parsed(GetParam().archived));
}

INSTANTIATE_TEST_SUITE_P(Notes, NoteFrequency, ::testing::ValuesIn(kStoredPitches));

TEST(NoteNumber, OfEveryNotesPitchIsThatNote) {
    for (int note = 0; note <= 127; ++note) {
        EXPECT_NEAR(noteNumberOf(noteFrequency(note)), note, 1e-9) << note;
    }
}

// The range a stored note may have holds every note from 0 to 127 and
// nothing a millionth beyond them.
TEST(NoteRange, HoldsNotesZeroTo127WithAMillionthToSpare) {
    EXPECT_EQ(kLowestNoteFrequency, noteFrequency(0) * (1.0 - 1e-6));
    EXPECT_EQ(kHighestNoteFrequency, noteFrequency(127) * (1.0 + 1e-6));
}

} // namespace
