#include "model/ProjectArchive.h"
#include "model/Track.h"

#include <boost/archive/basic_archive.hpp>
#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

namespace {

// The library version token is whatever the Boost release in use writes.
std::string header() {
    const boost::archive::library_version_type version = boost::archive::BOOST_ARCHIVE_VERSION();
    const unsigned int number = version;
    return "22 serialization::archive " + std::to_string(number);
}

// Owns a track list the way the view does.
struct TrackList {
    std::vector<Track*> tracks;
    TrackList() = default;
    TrackList(const TrackList&) = delete;
    TrackList& operator=(const TrackList&) = delete;
    ~TrackList() {
        for (Track* track : tracks) {
            delete track;
        }
    }
    Track* add(unsigned int duration, unsigned int instrumentID) {
        tracks.push_back(new Track(duration, instrumentID));
        return tracks.back();
    }
    std::string archive() { return writeProjectArchive(&tracks); }
};

TEST(ProjectArchiveWrite, EmptyListIsTheHeaderAndAListOfNothing) {
    TrackList list;
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n0 0 0");
}

TEST(ProjectArchiveWrite, OneTrackWithOneNoteGivesTheOneTrackExample) {
    TrackList list;
    list.add(176400, 0)->addNote(1000, 2000, 439.99999999764776, 1.0);
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n"
                                         "0 1 0 1 1 0\n"
                                         "1 176400 0 2 1 0\n"
                                         "2 1 0 3 1 0\n"
                                         "3 1000 2000 439.99999999764776 1");
}

TEST(ProjectArchiveWrite, TwoTracksGiveTheTwoTrackExample) {
    TrackList list;
    list.add(176400, 0)->addNote(1000, 2000, 439.99999999764776, 1.0);
    Track* second = list.add(176400, 1);
    second->addNote(5000, 6000, 219.99999999882388, 1.0);
    second->addNote(90000, 91000, 261.6255652992, 1.0);
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n"
                                         "0 2 0 1 1 0\n"
                                         "1 176400 0 2 1 0\n"
                                         "2 1 0 3 1 0\n"
                                         "3 1000 2000 439.99999999764776 1 1\n"
                                         "4 176400 1 2\n"
                                         "5 2 0 3\n"
                                         "6 5000 6000 219.99999999882388 1 3\n"
                                         "7 90000 91000 261.62556529919999 1");
}

TEST(ProjectArchiveWrite, TrackWithoutNotesEndsWithAnEmptyNoteList) {
    TrackList list;
    list.add(900, 1);
    EXPECT_EQ(list.archive(), header() + " 0 1 0\n"
                                         "0 1 0 1 1 0\n"
                                         "1 900 1 2 1 0\n"
                                         "2 0 0");
}

TEST(ProjectArchiveWrite, FirstNoteOfTheArchiveBringsClassThreeInEvenInTheSecondTrack) {
    TrackList list;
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
    TrackList list;
    Track* track = list.add(1000, 0);
    track->addNote(1, 2, 440.0, 1.0);
    track->addNote(3, 4, 12543.853951348923, 0.8);
    track->addNote(5, 6, 8.1757989156, 1e-05);
    const std::string text = list.archive();
    EXPECT_NE(text.find(" 1 2 440 1"), std::string::npos) << text;
    EXPECT_NE(text.find(" 3 4 12543.853951348923 0.80000000000000004"), std::string::npos) << text;
    EXPECT_NE(text.find(" 5 6 8.1757989155999997 1.0000000000000001e-05"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("e+"), std::string::npos) << text;
}

TEST(ProjectArchiveWrite, NoLineFeedFollowsTheLastToken) {
    TrackList list;
    list.add(176400, 0)->addNote(1000, 2000, 440.0, 1.0);
    const std::string text = list.archive();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '1');
}

TEST(ProjectArchiveWrite, PlayheadAndSelectionAreNotStored) {
    TrackList list;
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
    TrackList list;
    list.add(176400, 0)->addNote(1000, 2000, 439.99999999764776, 1.0);
    const std::string classic = list.archive();
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const std::string underComma = list.archive();
    std::vector<Track*>* back = readProjectArchive(classic);
    std::locale::global(previous);
    EXPECT_EQ(underComma, classic);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->at(0)->noteAt(0)->frequency(), 439.99999999764776);
    delete back->at(0);
    delete back;
}

TEST(ProjectArchiveWrite, NullListWritesNothing) {
    EXPECT_EQ(writeProjectArchive(nullptr), "");
}

TEST(ProjectArchiveWrite, NullEntryWritesNothing) {
    TrackList list;
    list.add(900, 0);
    list.tracks.push_back(nullptr);
    EXPECT_EQ(list.archive(), "");
}

} // namespace
