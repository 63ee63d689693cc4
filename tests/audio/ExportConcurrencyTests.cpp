#include "audio/DrumKit.h"
#include "audio/ExportJob.h"
#include "audio/Instruments.h"
#include "audio/Multipluck.h"
#include "audio/OutputStage.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// STK's strings draw their pluck noise from rand(): each thread has its own,
// so an export plucking on its thread neither races with nor waits on the
// audio thread's strings.
TEST(PluckNoise, EachThreadDrawsFromItsOwn) {
    const auto firstTwo = [](unsigned int seed) {
        std::srand(seed);
        const int a = std::rand();
        return std::pair{a, std::rand()};
    };
    std::pair<int, int> alone;
    std::thread([&] { alone = firstTwo(5); }).join();

    int first = 0;
    int second = 0;
    std::thread one([&] {
        std::srand(5);
        first = std::rand();
        // Another thread seeds and draws in between.
        std::thread([] {
            std::srand(9);
            for (int i = 0; i < 100; ++i) {
                std::rand();
            }
        }).join();
        second = std::rand();
    });
    one.join();
    EXPECT_EQ(std::pair(first, second), alone);
}

// The live tree plays and takes new notes while an export of the same
// project renders its own copy. ThreadSanitizer watches the sanitizer run.
TEST(ExportConcurrency, ExportsWhileTheLiveTreePlaysAndChanges) {
    instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
    std::vector<Track*> tracks{new Track(44100, 0), new Track(22050, 1)};
    for (unsigned int n = 0; n < 8; ++n) {
        tracks[0]->addNote(n * 5000, n * 5000 + 1000, 220.0 + 20.0 * n, 1.0);
        tracks[1]->addNote(n * 2500, n * 2500 + 1000, 110.0, 0.7);
    }
    Synthesizer root;
    for (Track* track : tracks) {
        root.addChild(new TrackSynthesizer(track));
    }
    std::atomic<bool> done{false};
    std::atomic<long> frames{0};
    std::thread audio([&] {
        OutputStage stage(44100.0);
        while (!done.load()) {
            for (int i = 0; i < 512; ++i) {
                stage.process(root.tick(0.0));
            }
            frames.fetch_add(512);
        }
    });

    const auto path = std::filesystem::temp_directory_path() /
                      ("brindova-export-concurrency-" + std::to_string(::getpid()) + ".wav");
    std::string why;
    auto render = OfflineRender::fromArchive(writeProjectArchive(&tracks), "", 4, 44100.0, &why);
    ASSERT_NE(render, nullptr) << why;
    {
        ExportJob job(std::move(render), path.string(), SoundFormat::WavFloat32, 44100);
        for (unsigned int n = 0; !job.finished(); ++n) {
            tracks[0]->addNote((n * 777) % 44100, 0, 330.0, 0.5);
            std::this_thread::yield();
        }
        EXPECT_EQ(job.result().outcome, ExportResult::Outcome::Written) << job.result().detail;
    }
    done.store(true);
    audio.join();
    EXPECT_GT(frames.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
    root.removeAllChildren();
    for (Track* track : tracks) {
        delete track;
    }
}

// The audio thread makes and frees its strings and kits while the main
// thread makes and frees exports of 16 tracks, neither waiting on the
// other. ThreadSanitizer watches the sanitizer run.
TEST(ExportConcurrency, ExportsAreMadeAndFreedWhileTheLiveTreeMakesInstruments) {
    instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
    const auto samples = instruments::drumSamples();
    std::atomic<bool> done{false};
    std::atomic<int> made{0};
    std::thread audio([&] {
        while (!done.load()) {
            Multipluck strings(110.0);
            DrumKit kit(samples);
            strings.noteOn(220.0, 1.0);
            kit.noteOn(36.0, 1.0);
            for (int i = 0; i < 64; ++i) {
                strings.tick();
                kit.tick();
            }
            made.fetch_add(1);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int exports = 0;
    while (std::chrono::steady_clock::now() < until || exports < 3) {
        std::vector<std::unique_ptr<Track>> tracks;
        for (unsigned int i = 0; i < 16; ++i) {
            tracks.push_back(std::make_unique<Track>(4410, i % 2));
            tracks.back()->addNote(10, 500, 110.0 + 10.0 * i, 1.0);
        }
        OfflineRender render(std::move(tracks), 1, 44100.0);
        std::vector<float> block(512 * render.channels());
        render.render(block.data(), 512);
        ++exports;
    }
    done.store(true);
    audio.join();
    EXPECT_GT(made.load(), 0);
}

} // namespace
