#include "model/Track.h"
#include "model/TrackMix.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Mix {
    float volumeDb;
    bool muted;
    bool operator==(const Mix&) const = default;
};

// Three new tracks: 0 dB, unmuted.
struct ThreeTracks {
    ThreeTracks() {
        for (int i = 0; i < 3; ++i) {
            owned.push_back(std::make_unique<Track>(1000, 0));
            tracks.push_back(owned.back().get());
        }
    }
    std::vector<Mix> mixes() const {
        std::vector<Mix> seen;
        for (const Track* t : tracks) {
            seen.push_back({t->volumeDb(), t->muted()});
        }
        return seen;
    }
    std::vector<std::unique_ptr<Track>> owned;
    std::vector<Track*> tracks;
};

TEST(TrackMixText, WrittenMixReadsBackTheSame) {
    ThreeTracks written;
    std::vector<Track*>& tracks = written.tracks;
    tracks[0]->setVolumeDb(-3.0f);
    tracks[1]->setMuted(true);
    tracks[2]->setVolumeDb(4.5f);
    const std::string text = trackmix::write(tracks);
    EXPECT_EQ(text, "-3,0;0,1;4.5,0");
    ThreeTracks other;
    EXPECT_TRUE(trackmix::apply(text, other.tracks));
    EXPECT_EQ(other.mixes(), written.mixes());
}

struct ReadCase {
    const char* text;
    bool read;
    std::vector<Mix> after; // three fresh tracks
};

TEST(TrackMixText, TextsFromFilesAreReadOrLeftAlone) {
    const std::vector<Mix> untouched(3, Mix{0.0f, false});
    const ReadCase cases[] = {
        {"", true, untouched},
        {"-6,1", true, {{-6.0f, true}, {0.0f, false}, {0.0f, false}}},
        {"1,0;2,0;3,1;4,1", true, {{1.0f, false}, {2.0f, false}, {3.0f, true}}},
        {"20,0;-200,1", true, {{6.0f, false}, {-60.0f, true}, {0.0f, false}}},
        {"0,0;", true, untouched},
        {"-3,2", false, untouched},
        {"-3", false, untouched},
        {"x,0", false, untouched},
        {"-3 ,0", false, untouched},
        {"nan,0", false, untouched},
        {"inf,1", false, untouched},
        {"1,0;;2,0", false, untouched},
        {"1,0;oops", false, untouched},
        {"1,1,1", false, untouched},
    };
    for (const ReadCase& c : cases) {
        ThreeTracks fresh;
        EXPECT_EQ(trackmix::apply(c.text, fresh.tracks), c.read) << c.text;
        EXPECT_EQ(fresh.mixes(), c.after) << c.text;
    }
}

} // namespace
