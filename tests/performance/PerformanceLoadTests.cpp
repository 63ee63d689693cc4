#include "audio/Synthesizer.h"
#include "model/Track.h"
#include "model/TrackList.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The archive reader's own sample files.
std::string corpusFile(const std::string& name) {
    std::ifstream in(std::string(BRINDOVA_SOURCE_DIR) + "/fuzz/archive/corpus/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One track with one note, the project a load replaces.
struct Playing {
    Playing() {
        p.setLatencyCompensation(false);
        p.addTrack();
        p.insertNote(*p.tracks()[0], 69);
        before = p.tracks();
        archive = p.projectArchive();
    }
    Performance p;
    std::vector<Track*> before;
    std::string archive;
};

struct ReadCase {
    const char* file;
    std::size_t tracks;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.file;
}

class PerformanceLoadRead : public ::testing::TestWithParam<ReadCase> {};

// A text read plays its tracks in place of the project's, each with a node,
// the last current; the tracks it replaced are handed back untouched.
TEST_P(PerformanceLoadRead, PlaysItsTracksAndHandsTheOldOnesBack) {
    Playing playing;
    TrackList replaced;
    const ProjectLoad load = playing.p.loadProjectArchive(corpusFile(GetParam().file), &replaced);
    ASSERT_TRUE(load.wasRead()) << load.refusal;
    EXPECT_FALSE(load.wasRefused());
    EXPECT_EQ(load.refusal, "");
    ASSERT_EQ(playing.p.tracks().size(), GetParam().tracks);
    EXPECT_EQ(playing.p.synthesizer()->numChildren(), GetParam().tracks);
    EXPECT_EQ(playing.p.currentTrack(), int(GetParam().tracks) - 1);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, playing.before);
    EXPECT_EQ((*replaced)[0]->numNotes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PerformanceLoadRead,
                         ::testing::Values(ReadCase{"valid-one-note", 1},
                                           ReadCase{"valid-two-tracks", 2},
                                           ReadCase{"valid-crlf-and-trailing-space", 2}));

class PerformanceLoadRefused : public ::testing::TestWithParam<const char*> {};

// A text refused leaves the project as it was and says the reader's reason.
TEST_P(PerformanceLoadRefused, LeavesTheProjectAndGivesTheReadersReason) {
    Playing playing;
    TrackList replaced;
    const ProjectLoad load = playing.p.loadProjectArchive(corpusFile(GetParam()), &replaced);
    EXPECT_TRUE(load.wasRefused());
    EXPECT_FALSE(load.wasRead());
    EXPECT_NE(load.refusal, "");
    EXPECT_FALSE(replaced);
    EXPECT_EQ(playing.p.tracks(), playing.before);
    EXPECT_EQ(playing.p.projectArchive(), playing.archive);
    EXPECT_EQ(playing.p.synthesizer()->numChildren(), 1u);
    EXPECT_EQ(playing.p.currentTrack(), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PerformanceLoadRefused,
                         ::testing::Values("near-trailing-garbage", "near-signature-changed",
                                           "near-null-track", "near-cut-after-note-frames"));

// The reader's reason comes through as the reader words it.
TEST(PerformanceLoad, ATextThatIsNoArchiveIsRefusedAsTheReaderSays) {
    Playing playing;
    const ProjectLoad load = playing.p.loadProjectArchive("not a project");
    EXPECT_EQ(load.outcome, ProjectLoad::Outcome::Refused);
    EXPECT_EQ(load.refusal, "not a project archive");
}

// A project's own archive, loaded, plays the same music in new tracks; the
// old ones go when no one keeps them.
TEST(PerformanceLoad, ItsOwnArchiveLoadsAsTheSameMusic) {
    Playing playing;
    const ProjectLoad load = playing.p.loadProjectArchive(playing.archive);
    ASSERT_TRUE(load.wasRead());
    ASSERT_EQ(playing.p.tracks().size(), 1u);
    EXPECT_NE(playing.p.tracks()[0], playing.before[0]);
    EXPECT_EQ(playing.p.projectArchive(), playing.archive);
}

} // namespace
