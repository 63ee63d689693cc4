#include "audio/ExportJob.h"
#include "audio/Instruments.h"
#include "audio/SoundFont.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr unsigned int kRate = 44100;

double loudestIn(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return -1.0;
    }
    std::vector<float> samples(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    float peak = 0.0f;
    for (float sample : samples) {
        peak = std::max(peak, std::abs(sample));
    }
    return double(peak);
}

// A performer exports from the window while the loop plays: the live tree
// strikes piano notes on the audio thread while the export strikes the same
// program's notes on its own thread. FluidSynth counts a font's voices in
// plain integers, so the two must not play one font; ThreadSanitizer watches
// the sanitizer run. The export still plays its notes.
TEST(AGeneralMidiExport, PlaysItsNotesWhileTheLiveTreePlaysTheSameProgram) {
    std::string error;
    const std::shared_ptr<const SoundFont> font = SoundFont::load(defaultSoundFontPath(), error);
    ASSERT_NE(font, nullptr) << "no General MIDI sound font: " << error;
    instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
    instruments::setSoundFont(font);

    Track live(kRate / 2, instruments::kFirstProgram);
    for (unsigned int at = 0; at < kRate / 2; at += kRate / 20) {
        live.addNote(at, at + 1000, 220.0 + at / 100.0, 1.0);
    }
    Synthesizer root;
    root.addChild(new TrackSynthesizer(&live));
    std::atomic<bool> done{false};
    std::atomic<long> buffers{0};
    std::thread audio([&] {
        std::vector<double> buffer(512);
        while (!done.load()) {
            root.render(buffer.data(), unsigned(buffer.size()));
            buffers.fetch_add(1);
        }
    });

    const auto path = std::filesystem::temp_directory_path() /
                      ("brindova-general-midi-export-" + std::to_string(::getpid()) + ".wav");
    std::vector<Track*> tracks{&live};
    std::string why;
    auto render = OfflineRender::fromArchive(writeProjectArchive(&tracks), "", 2, kRate, &why);
    ASSERT_NE(render, nullptr) << why;
    {
        ExportJob job(std::move(render), path.string(), SoundFormat::WavFloat32, int(kRate));
        while (!job.finished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(job.result().outcome, ExportResult::Outcome::Written) << job.result().detail;
    }
    done.store(true);
    audio.join();
    EXPECT_GT(buffers.load(), 0);
    EXPECT_GT(loudestIn(path), 0.01);
    std::filesystem::remove(path);
    root.removeAllChildren();
    instruments::setSoundFont(nullptr);
}

} // namespace
