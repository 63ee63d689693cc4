/*
 * Holds readProjectArchive to the text format from both sides: which texts it must accept, value
 * for value, and which it must refuse. Most texts are made from the two-track example by
 * exchanging one unique piece, so a case differs from a good archive in one respect. Refusals go
 * through expectRefused, which compares the live allocation count before and after the read. The
 * same counters let one test fail a read at each allocation in turn.
 */
#include "model/NoteFrequency.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/model/ArchiveTexts.h"
#include "tests/model/CountedAllocations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

using archivetexts::header;
using archivetexts::libraryVersion;
using archivetexts::twoTracks;

// `text` with its one occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // A piece that is missing or occurs twice fails the test here, since the case would otherwise
    // read a text other than the one it names. When the piece is missing, at + 1 wraps to 0 and
    // the second search finds nothing either, so only the first check reports.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not unique";
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Compares doubles by representation, which is stricter than ==: 0.0 and -0.0 differ here.
std::uint64_t bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// Reads `text` expecting a refusal: no list, a reason, and not one allocation
// left over. The reason's room is made beforehand, so it allocates nothing.
void expectRefused(const std::string& text) {
    std::string why;
    why.reserve(256);
    const long long before = countedallocations::g_live.load();
    TrackList tracks = readProjectArchive(text, &why);
    // Counted while tracks is still in scope, so a list returned by mistake would show up as left
    // over too.
    const long long after = countedallocations::g_live.load();
    EXPECT_FALSE(tracks);
    EXPECT_EQ(after, before) << "allocations left over";
    EXPECT_FALSE(why.empty());
}

// The expected values follow the text: "1 176400 0" is object 1 with its duration and instrument,
// and "3 1000 2000 439.99999999764776 1" is object 3 with its start, stop, frequency and
// amplitude.
TEST(ProjectArchiveRead, TheTwoTrackExampleGivesItsTracksAndNotes) {
    std::string why;
    TrackList tracks = readProjectArchive(twoTracks(), &why);
    ASSERT_TRUE(tracks) << why;
    ASSERT_EQ(tracks->size(), 2u);
    const Track* first = (*tracks)[0];
    const Track* second = (*tracks)[1];
    EXPECT_EQ(first->duration(), 176400u);
    EXPECT_EQ(first->instrumentID(), 0u);
    ASSERT_EQ(first->numNotes(), 1u);
    EXPECT_EQ(first->noteAt(0)->startTime(), 1000u);
    EXPECT_EQ(first->noteAt(0)->stopTime(), 2000u);
    EXPECT_EQ(first->noteAt(0)->amplitude(), 1.0);
    EXPECT_EQ(second->instrumentID(), 1u);
    ASSERT_EQ(second->numNotes(), 2u);
    EXPECT_EQ(second->noteAt(1)->startTime(), 90000u);
    EXPECT_EQ(second->noteAt(1)->frequency(), 261.6255652992);
    for (const Track* track : *tracks) {
        EXPECT_EQ(track->nextSample(), 0u);
        EXPECT_FALSE(track->selected());
        EXPECT_EQ(track->schedule().size(), track->numNotes()); // ready for the audio thread
    }
}

// The last three numbers are object id 0, a count of 0 and item version 0. An empty project is a
// list without tracks, which a caller can tell from the null result of a refusal.
TEST(ProjectArchiveRead, EmptyListGivesAnEmptyList) {
    TrackList tracks = readProjectArchive(header() + " 0 1 0\n0 0 0");
    ASSERT_TRUE(tracks);
    EXPECT_TRUE(tracks->empty());
}

TEST(ProjectArchiveRead, WriteReadWriteGivesTheSameText) {
    const std::string texts[] = {
        header() + " 0 1 0\n0 0 0",
        twoTracks(),
        // A first track without notes; the second one's note brings class 3 in.
        header() + " 0 1 0\n0 2 0 1 1 0\n1 900 0 2 1 0\n2 0 0 1\n3 1800 1 2\n4 1 0 3 1 0\n"
                   "5 10 20 440 0.80000000000000004",
    };
    // Each text is spelled as the writer spells it, down to 0.80000000000000004 for 0.8, so plain
    // string comparison is enough.
    for (const std::string& text : texts) {
        TrackList tracks = readProjectArchive(text);
        ASSERT_TRUE(tracks) << text;
        EXPECT_EQ(writeProjectArchive(tracks.get()), text);
    }
}

// Seventeen significant digits identify any double, so neither value may move by even one bit on
// its way through the text.
TEST(ProjectArchiveRead, SeventeenDigitsGiveTheFrequencyBackBitForBit) {
    std::vector<Track*> written{new Track(176400, 0)};
    written[0]->addNote(1000, 2000, 439.99999999764776, 0.8);
    TrackList tracks = readProjectArchive(writeProjectArchive(&written));
    ASSERT_TRUE(tracks);
    EXPECT_EQ(bits(tracks->at(0)->noteAt(0)->frequency()), bits(439.99999999764776));
    EXPECT_EQ(bits(tracks->at(0)->noteAt(0)->amplitude()), bits(0.8));
    delete written[0];
}

// What a project takes as stored: notes beyond the loop never sound, and an
// instrument id without an instrument plays silence.
TEST(ProjectArchiveRead, StartFrameBeyondTheDurationIsKept) {
    // 500000 lies past the loop's 176400 frames, and 4294967295 is the largest 32-bit frame, which
    // must come back without wrapping.
    TrackList tracks =
        readProjectArchive(replaced(twoTracks(), "6 5000 6000", "6 500000 4294967295"));
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->at(1)->noteAt(0)->startTime(), 500000u);
    EXPECT_EQ(tracks->at(1)->noteAt(0)->stopTime(), 4294967295u);
}

TEST(ProjectArchiveRead, InstrumentSevenIsKept) {
    TrackList tracks = readProjectArchive(replaced(twoTracks(), "4 176400 1", "4 176400 7"));
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->at(1)->instrumentID(), 7u);
}

// Version 4 is the lower edge and the library's own version the upper one; the refusals below take
// the version just outside each, 3 and one past the library's.
TEST(ProjectArchiveRead, OlderLibraryVersionsOfTheSameShapeAreRead) {
    for (unsigned int version = 4; version <= libraryVersion(); ++version) {
        TrackList tracks = readProjectArchive(twoTracks(version));
        ASSERT_TRUE(tracks) << version;
        EXPECT_EQ(tracks->size(), 2u);
    }
}

TEST(ProjectArchiveRead, TheLibrarysOwnScientificNotationIsRead) {
    // The final 1 of the first replacement is no part of the note: it is the class id that opens
    // the second track, and has to stay. The second replacement uses a capital E, so both
    // spellings of the exponent are covered.
    TrackList tracks =
        readProjectArchive(replaced(replaced(twoTracks(), "439.99999999764776 1 1",
                                             "4.39999999997647762e+02 1.00000000000000000e+00 1"),
                                    "261.62556529919999", "2.61625565299199990E+02"));
    ASSERT_TRUE(tracks);
    EXPECT_EQ(bits(tracks->at(0)->noteAt(0)->frequency()), bits(439.99999999764776));
    EXPECT_EQ(tracks->at(0)->noteAt(0)->amplitude(), 1.0);
    EXPECT_EQ(bits(tracks->at(1)->noteAt(1)->frequency()), bits(261.6255652992));
}

TEST(ProjectArchiveRead, AnyWhiteSpaceSeparatesTokens) {
    // The header stays as it is: its reader skips exactly one character.
    const std::string text = twoTracks();
    std::string spaced = header();
    for (char c : text.substr(spaced.size())) {
        spaced += c == '\n'  ? std::string("\r\n")
                  : c == ' ' ? std::string(" \t ")
                             : std::string(1, c);
    }
    // The first variant widens the gaps between tokens, and the other two add white space after
    // the last one, which must not count as trailing content.
    for (const std::string& variant : {spaced, text + "\n", text + " \r\n\t"}) {
        TrackList tracks = readProjectArchive(variant);
        ASSERT_TRUE(tracks);
        // Writing the tracks again gives the plain text, so the spacing changed no value.
        EXPECT_EQ(writeProjectArchive(tracks.get()), text);
    }
}

// Both ends of each range are included. The shorter 8.1757989156 parses to the same double as
// noteFrequency(0), so exact comparison holds.
TEST(ProjectArchiveRead, PitchesOfMidiNotesZeroTo127AndAmplitudesZeroToOneAreRead) {
    const std::string text =
        replaced(replaced(twoTracks(), "219.99999999882388 1", "8.1757989156 0"),
                 "261.62556529919999 1", "12543.853951348923 1");
    TrackList tracks = readProjectArchive(text);
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->at(1)->noteAt(0)->frequency(), noteFrequency(0));
    EXPECT_EQ(tracks->at(1)->noteAt(0)->amplitude(), 0.0);
    EXPECT_EQ(tracks->at(1)->noteAt(1)->frequency(), noteFrequency(127));
}

// The reason is optional: with a null pointer the refusal must still come back as an empty result.
TEST(ProjectArchiveRead, NothingIsAskedOfTheCallersReason) {
    TrackList tracks = readProjectArchive("not an archive", nullptr);
    EXPECT_FALSE(tracks);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The text is a std::string because some cases hold a NUL, which would end a C string early.
struct Malformed {
    const char* name;
    std::string text;
};

// The NUL is appended as a char, because inside a literal it would cut the string short on
// conversion.
std::string withNul() {
    return replaced(twoTracks(), "\n4 176400", std::string("\n4") + '\0' + " 176400");
}

// To read the cases, take "0 2 0 1 1 0" apart: object id 0, two items, item version 0, then the
// first track's class id 1, its tracking flag 1 and class version 0. The flag and version follow a
// class id only where that class first appears; later objects give the id alone. Class and object
// ids count up without gaps, so skipping one is an error.
std::vector<Malformed> malformedTexts() {
    // Cut before "\n4 176400", the example ends in class id 1, announcing a second track. Adding 3
    // or 0 then names an object already read, the note or the list, which is of the wrong type for
    // a track.
    const std::string base = twoTracks();
    // Stops just where the first track's class id is due, so a case can put -1, the library's mark
    // for a null pointer, there or at a deeper level.
    const std::string oneTrack = header() + " 0 1 0\n0 1 0 ";
    // Some values are picked for how they would wrap: 65536 plus the library version looks valid
    // in 16 bits, and 4294967296 becomes 0 in 32. A count one too high runs out of text, and one
    // too low leaves tokens over. Trailing spaces alone are accepted, so in the last case only the
    // length can cause the refusal.
    return {
        {"Empty", ""},
        {"OnlyWhiteSpace", " \n "},
        {"CutInTheHeader", "22 serialization::archive"},
        {"CutAfterTheHeader", header()},
        {"CutAfterANotesFrames", base.substr(0, base.find(" 439.99999999764776"))},
        {"ChangedSignature", replaced(base, "serialization::archive", "serialization::archivf")},
        {"ChangedSignatureLength", replaced(base, "22 serialization", "23 serialization")},
        {"SpaceBeforeTheHeader", " " + base},
        {"NewerLibraryVersion", twoTracks(libraryVersion() + 1)},
        {"LibraryVersionWithoutItemVersions", twoTracks(3)},
        {"HugeLibraryVersion", twoTracks(65536 + libraryVersion())},
        {"TrackClassIdSkipsOne", replaced(base, "0 2 0 1 1 0", "0 2 0 2 1 0")},
        {"NoteClassIdSkipsOne", replaced(base, "2 1 0 3 1 0", "2 1 0 4 1 0")},
        {"NegativeClassId", replaced(base, "0 2 0 1 1 0", "0 2 0 -2 1 0")},
        {"NegativeClassIdForALaterNote", replaced(base, "5 2 0 3\n", "5 2 0 -5\n")},
        {"FlagsRepeatedAtASecondAppearance", replaced(base, " 1 1\n4 ", " 1 1 1 0\n4 ")},
        {"UntrackedClass", replaced(base, " 0 1 0\n0 2", " 0 0 0\n0 2")},
        {"ClassVersionOne", replaced(base, "2 1 0 3 1 0", "2 1 0 3 1 1")},
        {"ItemVersionOne", replaced(base, "0 2 0 1 1 0", "0 2 1 1 1 0")},
        {"NullRoot", header() + " -1"},
        {"NullTrack", oneTrack + "-1"},
        {"NullNoteList", oneTrack + "1 1 0\n1 176400 0 -1"},
        {"NullNote", oneTrack + "1 1 0\n1 176400 0 2 1 0\n2 1 0 -1"},
        {"TrackReferringBackToANote", base.substr(0, base.find("\n4 176400")) + "\n3"},
        {"TrackReferringBackToTheList", base.substr(0, base.find("\n4 176400")) + "\n0"},
        {"NoteReferringBackToTheTrack", oneTrack + "1 1 0\n1 176400 0 2 1 0\n2 1 0 3 1 0\n1"},
        {"ObjectIdSkipsOne", replaced(base, "4 176400 1 2", "5 176400 1 2")},
        {"HugeTrackCount", replaced(base, "0 2 0 1 1 0", "0 4000000000 0 1 1 0")},
        {"HugeNoteCount", replaced(base, "5 2 0 3", "5 4000000000 0 3")},
        {"CountBeyond64Bits", replaced(base, "0 2 0 1 1 0", "0 99999999999999999999999 0 1 1 0")},
        {"CountOneTooMany", replaced(base, "0 2 0 1 1 0", "0 3 0 1 1 0")},
        {"CountOneTooFew", replaced(base, "5 2 0 3", "5 1 0 3")},
        {"NegativeDuration", replaced(base, "4 176400 1 2", "4 -176400 1 2")},
        {"NegativeInstrument", replaced(base, "4 176400 1 2", "4 176400 -1 2")},
        {"NegativeStartFrame", replaced(base, "6 5000 6000", "6 -5000 6000")},
        {"NegativeCount", replaced(base, "5 2 0 3", "5 -2 0 3")},
        {"PlusSign", replaced(base, "6 5000 6000", "6 +5000 6000")},
        {"LeadingZero", replaced(base, "4 176400 1 2", "4 0176400 1 2")},
        {"DurationBeyond32Bits", replaced(base, "4 176400 1 2", "4 4294967296 1 2")},
        {"DurationZero", replaced(base, "4 176400 1 2", "4 0 1 2")},
        {"FrequencyZero", replaced(base, "219.99999999882388", "0")},
        {"FrequencyNaN", replaced(base, "219.99999999882388", "nan")},
        {"FrequencyInfinite", replaced(base, "219.99999999882388", "inf")},
        {"FrequencyOverflowing", replaced(base, "219.99999999882388", "1e999")},
        {"Frequency20000", replaced(base, "219.99999999882388", "20000")},
        {"FrequencyBelowMidiNoteZero", replaced(base, "219.99999999882388", "8")},
        {"FrequencyNegative", replaced(base, "219.99999999882388", "-440")},
        {"AmplitudeOneAndAHalf", replaced(base, "261.62556529919999 1", "261.62556529919999 1.5")},
        {"AmplitudeNegative", replaced(base, "261.62556529919999 1", "261.62556529919999 -0.1")},
        {"AmplitudeNaN", replaced(base, "261.62556529919999 1", "261.62556529919999 nan")},
        {"DecimalComma", replaced(base, "439.99999999764776", "439,99999999764776")},
        {"HexadecimalReal", replaced(base, "439.99999999764776", "0x1.b7fffffffd7p+8")},
        {"RealWithALeadingZero", replaced(base, "439.99999999764776", "0439.99999999764776")},
        {"PointWithoutDigits", replaced(base, "439.99999999764776", "440.")},
        {"VeryLongReal", replaced(base, "439.99999999764776", "439." + std::string(100, '9'))},
        {"TrailingWord", base + " x"},
        {"TrailingNumber", base + "\n0"},
        {"TrailingNul", base + '\0'},
        {"NulInsideAToken", withNul()},
        {"OverTheSizeCap", base + std::string(kMaxProjectArchiveSize, ' ')},
    };
}

class ProjectArchiveRefusal : public testing::TestWithParam<Malformed> {};

TEST_P(ProjectArchiveRefusal, IsRefusedWithNothingLeftOver) {
    expectRefused(GetParam().text);
}

std::string caseName(const testing::TestParamInfo<Malformed>& malformed) {
    return malformed.param.name;
}

INSTANTIATE_TEST_SUITE_P(MalformedTexts, ProjectArchiveRefusal, testing::ValuesIn(malformedTexts()),
                         caseName);

// The full length is left out because that text is valid. No shorter cut can pass for a whole
// archive, since the text ends in a one-digit amplitude: losing that digit loses the value, where
// a longer number could be shortened to another valid one.
TEST(ProjectArchiveRead, EveryProperPrefixIsRefused) {
    const std::string text = twoTracks();
    for (std::size_t length = 0; length < text.size(); ++length) {
        SCOPED_TRACE(length);
        expectRefused(text.substr(0, length));
    }
}

// Fails the n-th allocation of a read of the two-track example, for every
// n until a read needs no more; `check` sees each refusal (or each read that
// got over the failure) and the allocations that were left over by it.
template <class Check> void failEveryAllocationOfARead(Check check) {
    const std::string text = twoTracks();
    readProjectArchive(text); // the library's first use makes its own tables
    // The loop has no bound of its own. If a read makes 12 allocations, n from 1 to 12 each hit
    // one, and at 13 nothing fails and the function returns.
    for (long long n = 1;; ++n) {
        SCOPED_TRACE(n);
        std::string why;
        why.reserve(256);
        // Taken after the trace and the reason's buffer have allocated, so neither shows up in the
        // difference.
        const long long before = countedallocations::g_live.load();
        countedallocations::g_failed = false;
        countedallocations::g_untilFailure = n;
        {
            // The inner block frees a list that was read in spite of the failure before the
            // allocations are compared below.
            TrackList tracks = readProjectArchive(text, &why);
            // Disarmed straight after the read, as the checks and the writer allocate too and
            // could otherwise be the ones to fail.
            countedallocations::g_untilFailure = 0;
            if (!countedallocations::g_failed) {
                ASSERT_TRUE(tracks); // every allocation of a read has been failed once
                return;
            }
            if (tracks) {
                // The library got over the failure: then it read the same tracks.
                EXPECT_EQ(writeProjectArchive(tracks.get()), text);
            } else {
                EXPECT_FALSE(why.empty());
            }
        }
        // The check gets the difference and the reason, so the caller decides what may be left
        // over.
        check(countedallocations::g_live.load() - before, why);
    }
}

// Each allocation of a read fails in turn: every failure is a refusal, with
// no crash and nothing left allocated.
TEST(ProjectArchiveRead, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
    failEveryAllocationOfARead([](long long leftOver, const std::string& why) {
        EXPECT_EQ(leftOver, 0) << "allocations left over; " << why;
    });
}

// The archive of one track of `notes` notes, as the writer writes it, with
// one note more put in by hand: the count one higher and a note after the
// last, with the next object id (the list, the track and its note list come
// first).
std::string oneNoteMore(unsigned int notes) {
    // The list holds a plain pointer to this local track, so nothing here needs deleting.
    Track track(176400, 0);
    for (unsigned int i = 0; i < notes; ++i) {
        EXPECT_TRUE(track.addNote(i * 40, i * 40 + 1000, 440.0, 1.0));
    }
    const std::vector<Track*> list = {&track};
    const std::string text = writeProjectArchive(&list);
    EXPECT_FALSE(text.empty());
    // The note's class details "3 1 0" stand on the count's line only if a first note follows, so
    // notes must be at least 1.
    const std::string count = "\n2 " + std::to_string(notes) + " 0 3 1 0\n";
    // With 2 notes the objects are 0 to 4: the list, the track, the note list and the notes 3 and
    // 4. The count becomes 3 and the added note gets id 5, after its class id 3.
    return replaced(text, count, "\n2 " + std::to_string(notes + 1) + " 0 3 1 0\n") + "\n3\n" +
           std::to_string(notes + 3) + " 7 1007 440 1";
}

// The reader takes the fullest track the writer can write, and refuses a
// track of one note more, saying why.
TEST(ProjectArchiveRead, AFullTrackIsReadAndOneNoteMoreIsRefused) {
    std::string why;
    // One note below the limit plus the one added by hand makes exactly kMaxNotes.
    TrackList full = readProjectArchive(oneNoteMore(Track::kMaxNotes - 1), &why);
    ASSERT_TRUE(full) << why;
    ASSERT_EQ(full->size(), 1u);
    EXPECT_EQ(full->front()->numNotes(), Track::kMaxNotes);
    // The added note starts at frame 7, before nearly all the others, yet stays last: notes keep
    // the archive's order and are not sorted by start.
    EXPECT_EQ(full->front()->noteAt(Track::kMaxNotes - 1)->startTime(), 7u);

    const std::string over = oneNoteMore(Track::kMaxNotes);
    expectRefused(over);
    why.clear();
    // Read a second time because expectRefused keeps its reason to itself; the cleared string
    // makes sure the words found come from this refusal.
    EXPECT_FALSE(readProjectArchive(over, &why));
    EXPECT_NE(why.find("more notes than a track holds"), std::string::npos) << why;
}

} // namespace
