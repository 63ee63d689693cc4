// The session's part on the audio thread, a second of buffers at a real
// stream's pace while the main thread and a peer change the session: it
// makes, frees and waits on nothing.

#include "audio/Synthesizer.h"
#include "link/LinkSession.h"
#include "performance/Performance.h"
#include "tests/audio/CountedMallocs.h"
#include "tests/model/CountedAllocations.h"

#include <stk/Stk.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>

namespace {

// Two threads share one session: the audio thread calls beforeBuffer and then render on the song's
// root for each buffer, while the main thread keeps calling the session's setters until `done` is
// set. The counters are kept per thread and read before and after the paced loop, so what the main
// thread allocates or sleeps through stays out of the differences. Those differences go into plain
// variables of the test, which are checked only after the join.
constexpr unsigned int kBuffer = 256;
constexpr double kRate = 44100.0;

// Counts only the switches where the thread gives up the processor itself; being preempted on a
// busy machine is counted apart and doesn't fail the test.
long waitsOnThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST(LinkAudioPass, ASecondOfBuffersMakesFreesAndWaitsOnNothing) {
    if (const char* why = std::getenv("BRINDOVA_NO_NETNS")) {
        GTEST_SKIP() << "no network namespace for the peers: " << why;
    }
    if (std::getenv("BRINDOVA_IN_NETNS") == nullptr) {
        GTEST_SKIP() << "run under scripts/with-netns.sh, so Link stays off the network";
    }
    stk::Stk::setSampleRate(kRate);
    Performance song;
    song.addTrack();
    song.addTrack();
    LinkSession session(song.bpm());
    LinkSession peer(song.bpm());
    session.setProject(song.bpm(), song.beats());
    session.setEnabled(true);
    peer.setEnabled(true);
    Synthesizer& root = *song.synthesizer();

    std::atomic<bool> done{false};
    // The checks expect 0, so a count that was never stored fails at -1.
    long waits = -1;
    long long allocations = -1;
    long long frees = -1;
    long long mallocs = -1;
    std::thread audio([&] {
        std::array<double, kBuffer> out{};
        session.beforeBuffer(root, kBuffer); // the thread's own first touches
        root.render(out.data(), kBuffer);
        const auto start = std::chrono::steady_clock::now();
        // 256 frames at 44100 come to 5804988 whole nanoseconds, and the loop's 172 buffers to
        // 44032 frames, just under a second.
        const std::chrono::nanoseconds period(1'000'000'000LL * kBuffer / long(kRate));
        const long waitsBefore = waitsOnThisThread();
        const long long allocatedBefore = countedallocations::allocationsOnThisThread();
        const long long freedBefore = countedallocations::freesOnThisThread();
        const long long mallocsBefore = countedmallocs::mallocsOnThisThread();
        for (unsigned int buffer = 0; buffer < 172; ++buffer) {
            session.beforeBuffer(root, kBuffer);
            root.render(out.data(), kBuffer);
            // A device's pace, kept by spinning: a sleep would count as a wait.
            while (std::chrono::steady_clock::now() < start + period * (buffer + 1)) {
            }
        }
        allocations = countedallocations::allocationsOnThisThread() - allocatedBefore;
        frees = countedallocations::freesOnThisThread() - freedBefore;
        mallocs = countedmallocs::mallocsOnThisThread() - mallocsBefore;
        waits = waitsOnThisThread() - waitsBefore;
        // Stored last, since it ends the main thread's changes, which have to go on through the
        // whole measured stretch.
        done = true;
    });
    for (unsigned int step = 0; !done.load(); ++step) {
        peer.setPlaying(step % 2 == 0);
        session.setOutputLatency(1000 + step % 500);
        session.setProject(song.bpm(), song.beats());
        static_cast<void>(session.takeOutOfPhase());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    audio.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    if (countedmallocs::counting()) {
        EXPECT_EQ(mallocs, 0);
    }
    EXPECT_EQ(waits, 0) << "voluntary switches of the audio thread";
}

} // namespace
