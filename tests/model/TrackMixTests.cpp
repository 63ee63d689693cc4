/*
 * Checks the text form of the tracks' mix settings and the limits a track puts on pan and send.
 * Setters fill three tracks, trackmix::write turns them into text, and trackmix::apply sets that
 * text on fresh tracks, whose values are then compared as snapshots. Tracks are separated by
 * semicolons and matched by position; fields are separated by commas.
 */
#include "model/Track.h"
#include "model/TrackMix.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Pan and send default to centre and dry, so a table row with two values also states what the
// two-field form must leave in the other two. The defaulted comparison is exact, so written floats
// have to read back to the same value.
struct Mix {
    float volumeDb;
    bool muted;
    float pan = 0.0f;
    float send = 0.0f;
    bool operator==(const Mix&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Mix& mix) {
    return os << mix.volumeDb << "," << mix.muted << "," << mix.pan << "," << mix.send;
}

// Three new tracks: 0 dB, unmuted, centre, dry.
struct ThreeTracks {
    ThreeTracks() {
        for (int i = 0; i < 3; ++i) {
            owned.push_back(std::make_unique<Track>(1000, 0));
            tracks.push_back(owned.back().get());
        }
    }
    // Copies the values out, so the result stays as it was if the tracks change later.
    std::vector<Mix> mixes() const {
        std::vector<Mix> seen;
        for (const Track* t : tracks) {
            seen.push_back({t->volumeDb(), t->muted(), t->pan(), t->send()});
        }
        return seen;
    }
    // Owns the tracks; the raw pointers beside it, in the form trackmix takes, are valid only as
    // long as this is.
    std::vector<std::unique_ptr<Track>> owned;
    std::vector<Track*> tracks;
};

TEST(TrackMixText, WrittenMixReadsBackTheSame) {
    ThreeTracks written;
    std::vector<Track*>& tracks = written.tracks;
    tracks[0]->setVolumeDb(-3.0f);
    tracks[0]->setPan(-0.5f);
    tracks[1]->setMuted(true);
    tracks[1]->setSend(0.3f);
    tracks[2]->setVolumeDb(4.5f);
    tracks[2]->setPan(1.0f);
    tracks[2]->setSend(1.0f);
    const std::string text = trackmix::write(tracks);
    EXPECT_EQ(text, "-3,0,-0.5,0;0,1,0,0.3;4.5,0,1,1");
    ThreeTracks other;
    EXPECT_TRUE(trackmix::apply(text, other.tracks));
    EXPECT_EQ(other.mixes(), written.mixes());
}

TEST(TrackMixText, AnUnpannedDryMixIsStillWrittenWithAllFourFields) {
    ThreeTracks fresh;
    EXPECT_EQ(trackmix::write(fresh.tracks), "0,0,0,0;0,0,0,0;0,0,0,0");
}

struct ReadCase {
    const char* text;
    bool read;
    std::vector<Mix> after; // three fresh tracks
};

// A text is applied whole or not at all: "1,0;oops" has a valid first entry, yet the first track
// stays at 0 dB. Each entry needs two or four fields. Finite numbers out of range are clamped, 20
// to 6 and -200 to -60, while nan and inf are refused. Tracks without an entry keep their values,
// and entries beyond the last track are ignored.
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
        // The four-field form, pan and send clamped into range.
        {"-6,1,-1,0.5", true, {{-6.0f, true, -1.0f, 0.5f}, {0.0f, false}, {0.0f, false}}},
        {"0,0,0.25,0;3,0,3,-2;0,1,-9,9",
         true,
         {{0.0f, false, 0.25f, 0.0f}, {3.0f, false, 1.0f, 0.0f}, {0.0f, true, -1.0f, 1.0f}}},
        // Old and new forms side by side, as a hand-edited file may hold them.
        {"-3,0;0,1,0.5,0.2", true, {{-3.0f, false}, {0.0f, true, 0.5f, 0.2f}, {0.0f, false}}},
        {"0,0,0.5", false, untouched},
        {"0,0,0.5,", false, untouched},
        {"0,0,,0.5", false, untouched},
        {"0,0,0.5,0.1,0", false, untouched},
        {"0,0,nan,0", false, untouched},
        {"0,0,0,inf", false, untouched},
        {"0,0,left,0", false, untouched},
        {"0,0,0,0;0,0,0", false, untouched},
    };
    for (const ReadCase& c : cases) {
        // New tracks for each case, so that a refused text is compared with the defaults and not
        // with what an earlier case set.
        ThreeTracks fresh;
        EXPECT_EQ(trackmix::apply(c.text, fresh.tracks), c.read) << c.text;
        EXPECT_EQ(fresh.mixes(), c.after) << c.text;
    }
}

TEST(TrackPlacement, PanAndSendAreClampedAndANewTrackIsCentredAndDry) {
    Track track(1000, 0);
    EXPECT_EQ(track.pan(), 0.0f);
    EXPECT_EQ(track.send(), 0.0f);
    const struct {
        float pan, storedPan, send, storedSend;
    } cases[] = {{-0.25f, -0.25f, 0.1f, 0.1f},
                 {-4.0f, -1.0f, -1.0f, 0.0f},
                 {7.0f, 1.0f, 3.0f, 1.0f},
                 {0.0f, 0.0f, 0.0f, 0.0f}};
    // One track serves all rows, so the final zeros also show that values can return from a limit.
    // Pan runs from -1 to 1, but send from 0 to 1, so -1 is kept as a pan and becomes 0 as a send.
    for (const auto& c : cases) {
        track.setPan(c.pan);
        track.setSend(c.send);
        EXPECT_EQ(track.pan(), c.storedPan) << c.pan;
        EXPECT_EQ(track.send(), c.storedSend) << c.send;
    }
}

} // namespace
