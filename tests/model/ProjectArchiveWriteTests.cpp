#include "model/NoteFrequency.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/model/ArchiveTexts.h"
#include "tests/model/CountedAllocations.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

namespace {

using archivetexts::header;

// Tracks made for a test, owned as a project just read is.
struct Tracks {
    TrackList list{new std::vector<Track*>};
    Track* add(unsigned int duration, unsigned int instrumentID) {
        list->push_back(new Track(duration, instrumentID));
        return list->back();
    }
    std::string archive(std::string* why = nullptr) const {
        return writeProjectArchive(list.get(), why);
    }
};

TEST(ProjectArchiveWrite, EmptyListIsTheHeaderAndAListOfNothing) {
    Tracks list;
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n0 0 0");
}

TEST(ProjectArchiveWrite, OneTrackWithOneNoteGivesTheOneTrackExample) {
    Tracks list;
    list.add(176400, 0)->addNote(1000, 2000, 439.99999999764776, 1.0);
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n"
                                         "0 1 0 1 1 0\n"
                                         "1 176400 0 2 1 0\n"
                                         "2 1 0 3 1 0\n"
                                         "3 1000 2000 439.99999999764776 1");
}

TEST(ProjectArchiveWrite, TwoTracksGiveTheTwoTrackExample) {
    Tracks list;
    list.add(176400, 0)->addNote(1000, 2000, 439.99999999764776, 1.0);
    Track* second = list.add(176400, 1);
    second->addNote(5000, 6000, 219.99999999882388, 1.0);
    second->addNote(90000, 91000, 261.6255652992, 1.0);
    EXPECT_EQ(list.archive(), archivetexts::twoTracks());
}

TEST(ProjectArchiveWrite, TrackWithoutNotesEndsWithAnEmptyNoteList) {
    Tracks list;
    list.add(900, 1);
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n"
                                         "0 1 0 1 1 0\n"
                                         "1 900 1 2 1 0\n"
                                         "2 0 0");
}

TEST(ProjectArchiveWrite, FirstNoteOfTheArchiveBringsClassThreeInEvenInTheSecondTrack) {
    Tracks list;
    list.add(900, 0);
    list.add(1800, 1)->addNote(10, 20, 440.0, 0.8);
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n"
                                         "0 2 0 1 1 0\n"
                                         "1 900 0 2 1 0\n"
                                         "2 0 0 1\n"
                                         "3 1800 1 2\n"
                                         "4 1 0 3 1 0\n"
                                         "5 10 20 440 0.80000000000000004");
}

TEST(ProjectArchiveWrite, RealsAreGeneralNotationWith17SignificantDigits) {
    Tracks list;
    Track* track = list.add(1000, 0);
    track->addNote(1, 2, 440.0, 1.0);
    track->addNote(3, 4, noteFrequency(127), 0.8);
    track->addNote(5, 6, noteFrequency(0), 1e-05);
    const std::string text = list.archive();
    EXPECT_NE(text.find(" 1 2 440 1"), std::string::npos) << text;
    EXPECT_NE(text.find(" 3 4 12543.853951348923 0.80000000000000004"), std::string::npos) << text;
    EXPECT_NE(text.find(" 5 6 8.1757989155999997 1.0000000000000001e-05"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("e+"), std::string::npos) << text;
}

TEST(ProjectArchiveWrite, NoLineFeedFollowsTheLastToken) {
    Tracks list;
    list.add(176400, 0)->addNote(1000, 2000, 440.0, 1.0);
    const std::string text = list.archive();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '1');
}

TEST(ProjectArchiveWrite, PlayheadAndSelectionAreNotStored) {
    Tracks list;
    Track* track = list.add(176400, 0);
    track->addNote(1000, 2000, 440.0, 1.0);
    const std::string before = list.archive();
    track->setNextSample(12345);
    track->select();
    EXPECT_EQ(list.archive(), before);
}

// A program may set a global locale with another decimal mark (or digit
// grouping); the archive is always written in the classic one.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ProjectArchiveWrite, GlobalLocaleDoesNotChangeTheText) {
    Tracks list;
    list.add(176400, 0)->addNote(1000, 2000, 439.99999999764776, 1.0);
    const std::string classic = list.archive();
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const std::string underComma = list.archive();
    TrackList back = readProjectArchive(classic);
    std::locale::global(previous);
    EXPECT_EQ(underComma, classic);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at(0)->noteAt(0)->frequency(), 439.99999999764776);
}

TEST(ProjectArchiveWrite, NullListWritesNothing) {
    EXPECT_EQ(writeProjectArchive(nullptr), "");
}

TEST(ProjectArchiveWrite, NullEntryWritesNothing) {
    Tracks list;
    list.add(900, 0);
    list.list->push_back(nullptr);
    EXPECT_EQ(list.archive(), "");
}

// A list naming one track twice would be written with a back-reference in
// the second place, which the reader refuses as a shared object: nothing is
// written, and the writer says why. A list of distinct tracks is written.
TEST(ProjectArchiveWrite, ATrackListedTwiceWritesNothingAndSaysWhy) {
    Tracks list;
    Track* first = list.add(900, 0);
    list.add(1800, 1);
    std::string why;
    ASSERT_NE(list.archive(&why), "");
    EXPECT_TRUE(why.empty()) << why;
    TrackList again = readProjectArchive(list.archive());
    ASSERT_TRUE(again);

    list.list->push_back(first);
    EXPECT_EQ(list.archive(&why), "");
    EXPECT_EQ(why, "the same track twice");
    list.list->pop_back(); // the list owns each track once
}

// Fails the n-th allocation of a write of the two-track example, for every n
// until a write needs no more: each failure writes nothing, says so, and
// leaves nothing allocated (the number format the stream is given among it).
TEST(ProjectArchiveWrite, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
    using namespace countedallocations;
    Tracks list;
    list.add(176400, 0)->addNote(1000, 2000, 439.99999999764776, 1.0);
    Track* second = list.add(176400, 1);
    second->addNote(5000, 6000, 219.99999999882388, 1.0);
    second->addNote(90000, 91000, 261.6255652992, 1.0);
    ASSERT_EQ(list.archive(), archivetexts::twoTracks()); // the library's first use
    for (long long n = 1;; ++n) {
        SCOPED_TRACE(n);
        std::string why;
        why.reserve(256);
        const long long before = g_live.load();
        g_failed = false;
        g_untilFailure = n;
        std::string text = list.archive(&why);
        g_untilFailure = 0;
        if (!g_failed) {
            EXPECT_EQ(text, archivetexts::twoTracks()); // every allocation has failed once
            return;
        }
        if (text.empty()) {
            EXPECT_FALSE(why.empty());
        } else {
            EXPECT_EQ(text, archivetexts::twoTracks()); // the library got over it
        }
        text = std::string();
        EXPECT_EQ(g_live.load() - before, 0) << "allocations left over";
    }
}

} // namespace
