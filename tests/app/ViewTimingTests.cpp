#include "tests/app/ViewFixture.h"

#include "app/Application.h"
#include "audio/Multipluck.h"
#include "audio/TrackSynthesizer.h"
#include "model/NotePlacement.h"
#include "tests/support/CaseName.h"

#include <QStatusBar>

#include <cmath>

namespace {

// A stream that opens nothing but says how far behind the playhead the
// performer hears, and how often it ran dry.
class LatencyOnlyStream : public AudioStream {
public:
    explicit LatencyOnlyStream(unsigned int latency) : m_latency(latency) {}
    bool open(Synthesizer*) override { return true; }
    unsigned int outputLatencyFrames() const override { return m_latency; }
    unsigned long underruns() const override { return dropouts; }
    unsigned long dropouts = 0;

private:
    unsigned int m_latency;
};

TrackSynthesizer* nodeOf(BV2OpenGLView* view, const Track* t) {
    for (unsigned int i = 0; i < view->synthesizer()->numChildren(); ++i) {
        auto* node = dynamic_cast<TrackSynthesizer*>(view->synthesizer()->childAt(i));
        if (node != nullptr && node->track() == t) {
            return node;
        }
    }
    return nullptr;
}

struct PlacementCase {
    const char* name;
    unsigned int latency;
    unsigned int playhead;
    unsigned int start;
};

// The first track's loop is 176400 frames.
const PlacementCase kPlacementCases[] = {
    {"mid loop", 1113, 90000, 88887},
    {"playhead at zero", 1113, 0, 175287},
    {"latency past the playhead", 1113, 500, 175787},
    {"near the end", 1113, 176399, 175286},
    {"odd latency", 401, 12345, 11944},
};

class CompensatedKeys : public ViewTest, public ::testing::WithParamInterface<PlacementCase> {
protected:
    AudioStream* makeStream() override { return new LatencyOnlyStream(GetParam().latency); }
    bool compensated() const override { return true; }
};

// With compensation, A is struck at the very next frame and stored where the
// performer heard the loop, the latency behind the playhead; it sounds there
// again one loop later.
TEST_P(CompensatedKeys, ANoteSoundsAtOnceAndIsStoredWhereTheLoopWasHeard) {
    const PlacementCase& c = GetParam();
    Track* first = track(0);
    first->setNextSample(c.playhead);
    press("n");
    ASSERT_EQ(first->numNotes(), 1u);
    EXPECT_EQ(first->noteAt(0)->startTime(), c.start);
    EXPECT_EQ(first->noteAt(0)->stopTime(), (c.start + 1000) % first->duration());
    EXPECT_NEAR(first->noteAt(0)->frequency(), 440.0, 1e-6);

    auto* strings = static_cast<Multipluck*>(nodeOf(view, first)->instrument(0));
    EXPECT_EQ(strings->nextVoice(), 0u);
    view->synthesizer()->tick(0.0);
    EXPECT_EQ(strings->nextVoice(), 1u) << "the key did not strike at once";
    // Nothing more until the stored note's frame comes round.
    const unsigned int until =
        (c.start + first->duration() - first->nextSample()) % first->duration();
    for (unsigned int i = 0; i < until; ++i) {
        view->synthesizer()->tick(0.0);
    }
    EXPECT_EQ(strings->nextVoice(), 1u);
    EXPECT_EQ(first->nextSample(), c.start);
    view->synthesizer()->tick(0.0);
    EXPECT_EQ(strings->nextVoice(), 2u) << "the stored note did not sound at its place";
}

INSTANTIATE_TEST_SUITE_P(ViewTiming, CompensatedKeys, ::testing::ValuesIn(kPlacementCases),
                         testsupport::CaseName());

using UncompensatedKeys = ViewTest;

// Without compensation the key only stores its note 512 frames ahead: no
// strike of its own.
TEST_F(UncompensatedKeys, TheNoteWaitsForThePlayheadWithNoStrikeOfItsOwn) {
    Track* first = track(0);
    first->setNextSample(1000);
    press("n");
    ASSERT_EQ(first->numNotes(), 1u);
    EXPECT_EQ(first->noteAt(0)->startTime(), 1000 + noteplacement::kLead);
    auto* strings = static_cast<Multipluck*>(nodeOf(view, first)->instrument(0));
    for (unsigned int i = 0; i < noteplacement::kLead; ++i) {
        view->synthesizer()->tick(0.0);
    }
    EXPECT_EQ(strings->nextVoice(), 0u);
    view->synthesizer()->tick(0.0);
    EXPECT_EQ(strings->nextVoice(), 1u);
}

// Every added track, and every track of a loaded project, starts where the
// first one stands.
TEST_F(UncompensatedKeys, NewAndLoadedTracksStartInStepWithTheFirst) {
    track(0)->setNextSample(4321);
    view->addTrack();
    EXPECT_EQ(track(1)->nextSample(), 4321u);
    const QString project = view->projectArchive();
    view->loadProjectArchive(&project);
    ASSERT_EQ(view->tracks().size(), 2u);
    for (int i = 0; i < 100; ++i) {
        view->synthesizer()->tick(0.0);
    }
    EXPECT_EQ(track(1)->nextSample(), track(0)->nextSample());
    EXPECT_EQ(track(0)->nextSample(), 100u);
}

struct AdviceCase {
    const char* name;
    LatencyMode mode;
    bool advised;
};

const AdviceCase kAdviceCases[] = {
    {"low", LatencyMode::Low, true},
    {"safe", LatencyMode::Safe, false},
};

class DropoutStatus : public ::testing::TestWithParam<AdviceCase> {};

// Dropouts that keep coming at "low" put one suggestion of "safe" on the
// status line; at "safe" there is nothing better to suggest.
TEST_P(DropoutStatus, DropoutsAtLowSuggestSafeOnTheStatusLine) {
    LatencyOnlyStream* stream = nullptr;
    Application app(
        [&stream] {
            stream = new LatencyOnlyStream(0);
            return stream;
        },
        TimingSettings{GetParam().mode, true});
    ASSERT_NE(stream, nullptr);
    QStatusBar* status = app.window().statusBar();
    QTest::qWait(100);
    EXPECT_TRUE(status->currentMessage().isEmpty());
    stream->dropouts = 5;
    QTest::qWait(200);
    EXPECT_EQ(status->currentMessage().contains("--latency=safe"), GetParam().advised)
        << status->currentMessage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(ViewTiming, DropoutStatus, ::testing::ValuesIn(kAdviceCases),
                         testsupport::CaseName());

} // namespace
