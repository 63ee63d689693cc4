#include "audio/ExportJob.h"
#include "audio/Instruments.h"
#include "audio/OfflineRender.h"
#include "audio/SoundFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/support/Pitch.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

constexpr double kRate = 44100.0;
constexpr unsigned int kLoop = 132300; // three seconds

struct PlannedNote {
    unsigned int track;
    unsigned int start;
    double frequency;
};

// Plucked tracks first: a whole loop with two notes, and a half-loop track
// that comes round twice a pass; then a drum track for each drum note.
// Playheads left where a performance had them, which the export must not
// start from.
std::vector<std::unique_ptr<Track>> plannedTracks(const std::vector<PlannedNote>& notes,
                                                  unsigned int drumTracks = 0) {
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(std::make_unique<Track>(kLoop, 0));
    tracks.push_back(std::make_unique<Track>(kLoop / 2, 0));
    for (unsigned int i = 0; i < drumTracks; ++i) {
        tracks.push_back(std::make_unique<Track>(kLoop, 1));
    }
    for (const PlannedNote& note : notes) {
        tracks[note.track]->addNote(note.start, note.start + 1000, note.frequency, 1.0);
    }
    tracks[0]->setNextSample(70000);
    tracks[1]->setNextSample(12345);
    return tracks;
}

// Frequencies with no low common period, so each pitch is found alone.
const std::vector<PlannedNote> kPlanned = {
    {0, 4410, 440.0}, {0, 110000, 233.08}, {1, 30000, 311.13}};

// The whole file, its two sides interleaved.
std::vector<float> renderInterleaved(OfflineRender& render) {
    EXPECT_EQ(render.channels(), 2u);
    std::vector<float> out;
    std::vector<float> block(2 * 10000);
    while (std::size_t count = render.render(block.data(), block.size() / 2)) {
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * count));
    }
    return out;
}

// The left side of frames that are the same on both sides, as every
// track in the middle makes them: each side is the mono mix.
std::vector<float> leftOfCentred(const std::vector<float>& interleaved) {
    std::vector<float> left(interleaved.size() / 2);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = interleaved[2 * i];
        differing += interleaved[2 * i] != interleaved[2 * i + 1] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "the two sides of a centred project differ";
    return left;
}

std::vector<float> renderAll(OfflineRender& render) {
    return leftOfCentred(renderInterleaved(render));
}

// The same, with the strings' noise from a fixed seed: the strings are made
// on the first frame, and making one seeds this thread's noise from the clock.
std::vector<float> renderSeeded(OfflineRender& render) {
    std::vector<float> first(2);
    render.render(first.data(), 1);
    std::srand(7);
    std::vector<float> out = renderInterleaved(render);
    out.insert(out.begin(), first.begin(), first.end());
    return leftOfCentred(out);
}

// The first frame where two renders differ, from `from` on.
std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b,
                            std::size_t from = 0) {
    for (std::size_t i = from; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return std::min(a.size(), b.size());
}

// The first frame near `expected` where the sound changes from one frame
// to the next far faster than what rang just before: a string already
// ringing moves smoothly, a new pluck starts with a burst of noise.
std::size_t onsetNear(const std::vector<float>& samples, std::size_t expected) {
    const std::size_t from = expected - 400;
    const auto step = [&](std::size_t i) { return std::abs(samples[i] - samples[i - 1]); };
    float before = 0.0f;
    for (std::size_t i = from; i < expected - 8; ++i) {
        before = std::max(before, step(i));
    }
    for (std::size_t i = from; i < expected + 400; ++i) {
        if (step(i) > 2.0f * before + 1e-4f) {
            return i;
        }
    }
    return samples.size();
}

class ExportedSound : public ::testing::Test {
protected:
    static void SetUpTestSuite() { instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/"); }
};

// Each note is found by rendering the project with and without it, with the
// same noise: the two files are equal up to the frame the note starts on.
// A drum sounds the same on every strike, so without it only its own sound
// is missing, pass after pass; a string's noise differs from pass to pass,
// so its later strikes are found by their burst of noise.
TEST_F(ExportedSound, NotesStartOnTheirFramesAtTheirPitchesOnEveryPass) {
    const std::vector<PlannedNote> drums = {{2, 20000, 110.0}, {3, 100000, 220.0}};
    std::vector<PlannedNote> all = kPlanned;
    all.insert(all.end(), drums.begin(), drums.end());
    OfflineRender whole(plannedTracks(all, 2), 2, kRate);
    EXPECT_EQ(whole.passFrames(), kLoop);
    const std::vector<float> sound = renderSeeded(whole);
    ASSERT_GE(sound.size(), std::size_t(2 * kLoop));
    EXPECT_EQ(sound[0], 0.0f) << "the export did not start at frame 0";

    for (std::size_t n = 0; n < all.size(); ++n) {
        const PlannedNote& note = all[n];
        std::vector<PlannedNote> others = all;
        others.erase(others.begin() + std::ptrdiff_t(n));
        OfflineRender without(plannedTracks(others, 2), 2, kRate);
        const std::vector<float> missing = renderSeeded(without);
        const bool drum = note.track >= 2;
        const unsigned int period = note.track == 1 ? kLoop / 2 : kLoop;
        for (unsigned int start = note.start; start < 2 * kLoop; start += period) {
            SCOPED_TRACE(testing::Message() << note.frequency << " Hz on track " << note.track
                                            << " at frame " << start);
            if (start == note.start || drum) {
                std::vector<float> isolated = sound;
                if (drum) {
                    // Only the drum's own track differs: its last strike has
                    // died away within a loop, so each strike starts on silence.
                    for (std::size_t i = 0; i < isolated.size(); ++i) {
                        isolated[i] -= i < missing.size() ? missing[i] : 0.0f;
                    }
                    std::size_t first = start - 2000;
                    while (first < isolated.size() && std::abs(isolated[first]) < 1e-7f) {
                        ++first;
                    }
                    EXPECT_NEAR(double(first), double(start), 1.0);
                } else {
                    EXPECT_NEAR(double(firstDifference(sound, missing)), double(start), 1.0);
                }
            } else {
                EXPECT_NEAR(double(onsetNear(sound, start)), double(start), 8.0);
            }
        }
        if (!drum) {
            // Up to the next note's start the two renders differ by this note's
            // string alone: its pitch, free of the others still ringing.
            std::vector<float> alone(sound.begin() + note.start, sound.begin() + note.start + 8448);
            for (std::size_t i = 0; i < alone.size(); ++i) {
                alone[i] -= missing[note.start + i];
            }
            EXPECT_NEAR(testsupport::dominantFrequency(alone, 256, alone.size(), kRate),
                        note.frequency, 0.02 * note.frequency)
                << note.frequency << " Hz";
        }
    }
}

TEST_F(ExportedSound, TheTailRingsOutWithoutNewNotesAndEndsBelowSilence) {
    OfflineRender render(plannedTracks({{0, kLoop - 2000, 110.0}, {1, 100, 440.0}}), 1, kRate);
    const std::vector<float> sound = renderSeeded(render);
    ASSERT_GT(sound.size(), std::size_t(kLoop));
    EXPECT_LE(sound.size(), std::size_t(kLoop + OfflineRender::kMaxTailSeconds * kRate));
    // The half-loop track's note would come again at kLoop + 100 if the tail
    // struck notes; the 110 Hz string alone rings there.
    EXPECT_NEAR(testsupport::dominantFrequency(sound, kLoop + 200, kLoop + 8392, kRate), 110.0,
                3.0);
}

// The loudest of a file's last `frames` frames.
float peakOfLast(const std::vector<float>& sound, std::size_t frames) {
    float peak = 0.0f;
    for (std::size_t i = sound.size() - std::min(frames, sound.size()); i < sound.size(); ++i) {
        peak = std::max(peak, std::abs(sound[i]));
    }
    return peak;
}

// A low string struck on the loop's last frame is still ringing when the
// tail may run no longer: the file fades out instead of stopping on a step.
TEST_F(ExportedSound, ALowNoteStruckAtTheEndFadesOutInsteadOfStopping) {
    for (const double frequency : {55.0, 82.41}) {
        SCOPED_TRACE(testing::Message() << frequency << " Hz");
        OfflineRender render(plannedTracks({{0, kLoop - 1, frequency}}), 1, kRate);
        const std::vector<float> sound = renderSeeded(render);
        ASSERT_GT(sound.size(), std::size_t(kLoop + kRate));
        const auto fade = std::size_t(OfflineRender::kCutFadeSeconds * kRate);
        // Either gone below -90 dBFS, or faded: its last frames a sliver of
        // what sounded 50 ms before the end.
        const float end = peakOfLast(sound, 4);
        const float before = peakOfLast(std::vector<float>(sound.begin(), sound.end() - fade), 512);
        EXPECT_TRUE(end < 2.0f * float(OfflineRender::kSilenceLevel) || end < 0.01f * before)
            << "ends at " << end << " after " << before;
        EXPECT_LT(std::abs(sound.back()), float(OfflineRender::kSilenceLevel));
    }
}

TEST_F(ExportedSound, ADrumTailEndsOnceItIsSilent) {
    auto tracks = plannedTracks({}, 1);
    tracks[2]->addNote(kLoop - 4000, kLoop - 3000, 110.0, 1.0);
    OfflineRender render(std::move(tracks), 1, kRate);
    const std::vector<float> sound = renderAll(render);
    ASSERT_GT(sound.size(), std::size_t(kLoop));
    EXPECT_LT(sound.size(), std::size_t(kLoop + 2 * kRate)) << "the tail ran on in silence";
    EXPECT_GE(std::abs(sound.back()), float(OfflineRender::kSilenceLevel));
}

TEST_F(ExportedSound, AnEmptyProjectGivesAnEmptyFile) {
    std::vector<std::unique_ptr<Track>> none;
    OfflineRender render(std::move(none), 2, kRate);
    EXPECT_TRUE(renderAll(render).empty());
    EXPECT_TRUE(render.finished());
}

TEST_F(ExportedSound, TheExportPlaysACopyAndLeavesTheLiveTracksAlone) {
    auto live = plannedTracks(kPlanned);
    std::vector<Track*> list{live[0].get(), live[1].get()};
    std::string why;
    auto render = OfflineRender::fromArchive(writeProjectArchive(&list), "", 1, kRate, &why);
    ASSERT_NE(render, nullptr) << why;
    const std::vector<float> sound = renderSeeded(*render);
    EXPECT_NEAR(testsupport::dominantFrequency(sound, 4410 + 256, 4410 + 8448, kRate), 440.0, 9.0);
    EXPECT_EQ(live[0]->nextSample(), 70000u);
    EXPECT_EQ(live[1]->nextSample(), 12345u);
    EXPECT_EQ(live[0]->numNotes(), 2u);
}

struct MixCase {
    const char* name;
    const char* mix;   // as a project carries it: string track first, then drums
    double stringGain; // what each track's sound is scaled by in the file
    double drumGain;
};

class ExportedMix : public ::testing::TestWithParam<MixCase> {
protected:
    static void SetUpTestSuite() { instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/"); }
};

// A string and a drum track through the archive, as the window and the
// command line hand them over. The stage passes these levels untouched, so
// the file is each track's own render scaled by its gain; the string's
// noise comes from the same seed in every render.
TEST_P(ExportedMix, EachTrackSoundsAtItsVolumeAndNotAtAllMuted) {
    const MixCase& c = GetParam();
    Track string(kLoop, 0);
    string.addNote(4410, 5410, 440.0, 1.0);
    Track drums(kLoop, 1);
    drums.addNote(2000, 3000, 110.0, 0.8);
    drums.addNote(60000, 61000, 220.0, 1.0);
    const auto renderOf = [](std::vector<Track*> tracks, const std::string& mix) {
        std::string why;
        auto render = OfflineRender::fromArchive(writeProjectArchive(&tracks), mix, 1, kRate, &why);
        EXPECT_NE(render, nullptr) << why;
        return render ? renderSeeded(*render) : std::vector<float>();
    };
    const std::vector<float> stringAlone = renderOf({&string}, "");
    const std::vector<float> drumsAlone = renderOf({&drums}, "");
    const std::vector<float> mixed = renderOf({&string, &drums}, c.mix);
    ASSERT_GE(std::min({stringAlone.size(), drumsAlone.size(), mixed.size()}), std::size_t(kLoop));
    const auto peak = [](const std::vector<float>& sound) {
        float most = 0.0f;
        for (float sample : sound) {
            most = std::max(most, std::abs(sample));
        }
        return double(most);
    };
    ASSERT_GT(peak(stringAlone), 0.05);
    ASSERT_GT(peak(drumsAlone), 0.05);
    double worst = 0.0;
    for (std::size_t i = 0; i < kLoop; ++i) {
        const double expected = c.stringGain * stringAlone[i] + c.drumGain * drumsAlone[i];
        worst = std::max(worst, std::abs(double(mixed[i]) - expected));
    }
    EXPECT_LE(worst, 2e-3 * std::max(peak(stringAlone), peak(drumsAlone)));
}

// -6 dB is a gain of 10^(-6/20), half the amplitude to within 0.3 %.
constexpr double kMinus6Db = 0.50119;

INSTANTIATE_TEST_SUITE_P(EveryPlace, ExportedMix,
                         ::testing::Values(MixCase{"NoMixPlaysAtZeroDb", "", 1.0, 1.0},
                                           MixCase{"UnreadableMixPlaysAtZeroDb", "loud", 1.0, 1.0},
                                           MixCase{"BothAtZeroDb", "0,0;0,0", 1.0, 1.0},
                                           MixCase{"StringMuted", "0,1;0,0", 0.0, 1.0},
                                           MixCase{"DrumsMuted", "0,0;0,1", 1.0, 0.0},
                                           MixCase{"StringAtMinus6Db", "-6,0;0,0", kMinus6Db, 1.0},
                                           MixCase{"DrumsAtMinus6Db", "0,0;-6,0", 1.0, kMinus6Db},
                                           MixCase{"DrumsMutedAtMinus6Db", "0,0;-6,1", 1.0, 0.0},
                                           MixCase{"StringAtTheSilentEnd", "-60,0;0,0", 0.0, 1.0},
                                           MixCase{"TracksPastTheMixKeepZeroDb", "-6,0", kMinus6Db,
                                                   1.0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ExportedArchive, ARefusedArchiveGivesNoRenderAndTheReadersReason) {
    std::string why;
    EXPECT_EQ(
        OfflineRender::fromArchive("22 serialization::archive 18 nonsense", "", 2, kRate, &why),
        nullptr);
    EXPECT_FALSE(why.empty());
}

struct FileCase {
    const char* name;
    SoundFormat format;
    int sndfileFormat;
    double tolerance; // how far a sample read back may be from the one rendered
};

class SoundFiles : public ::testing::TestWithParam<FileCase> {
protected:
    static void SetUpTestSuite() { instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/"); }
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("brindova-export-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// Drums only: their sound is the same on every run, so the file can be
// held against a render of its own.
std::vector<std::unique_ptr<Track>> drumTracks() {
    auto tracks = plannedTracks({}, 1);
    tracks[2]->addNote(2000, 3000, 110.0, 0.8);
    tracks[2]->addNote(60000, 61000, 220.0, 1.0);
    return tracks;
}

TEST_P(SoundFiles, ReadBackThroughLibsndfileWithTheRenderedLengthAndSound) {
    const FileCase& c = GetParam();
    OfflineRender reference(drumTracks(), 2, kRate);
    const std::vector<float> rendered = renderInterleaved(reference);

    OfflineRender render(drumTracks(), 2, kRate);
    const std::string path = (dir / (std::string("out.") + c.name)).string();
    const ExportResult result = exportToFile(render, path, c.format, int(kRate));
    ASSERT_EQ(result.outcome, ExportResult::Outcome::Written) << result.detail;
    EXPECT_EQ(result.frames, rendered.size() / 2);

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, c.sndfileFormat);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, int(kRate));
    EXPECT_EQ(info.frames, sf_count_t(rendered.size() / 2));
    std::vector<float> back(std::size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(file, back.data(), info.frames), info.frames);
    sf_close(file);
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(back.size(), rendered.size()); ++i) {
        worst = std::max(worst, double(std::abs(back[i] - rendered[i])));
    }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1)
        << "something was left beside the file";
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, SoundFiles,
    ::testing::Values(
        FileCase{"wav", SoundFormat::WavFloat32, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0},
        FileCase{"pcm24wav", SoundFormat::WavPcm24, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2e-7},
        FileCase{"flac", SoundFormat::Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2e-7},
        FileCase{"ogg", SoundFormat::OggVorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.1}),
    [](const auto& param) { return std::string(param.param.name); });

struct HeaderCase {
    const char* name;
    SoundFormat format;
    unsigned char subformat; // the GUID's first byte: 1 integer PCM, 3 IEEE float
    unsigned short bits;
};

class WavHeaders : public SoundFiles {};

// The fmt chunk of an extensible WAV file: format tag 0xFFFE, then the
// sample format as a GUID (KSDATAFORMAT_SUBTYPE_*), which readers such as
// sox expect for float and for more than 16 bits.
TEST_P(WavHeaders, CarryTheExtensibleFormatWithTheSampleFormatsGuid) {
    static const HeaderCase kCases[] = {{"wav", SoundFormat::WavFloat32, 3, 32},
                                        {"pcm24wav", SoundFormat::WavPcm24, 1, 24}};
    const HeaderCase& c = *std::find_if(std::begin(kCases), std::end(kCases), [](const auto& h) {
        return std::string(h.name) == GetParam().name;
    });
    OfflineRender render(drumTracks(), 1, kRate);
    const std::string path = (dir / "out.wav").string();
    ASSERT_EQ(exportToFile(render, path, c.format, int(kRate)).outcome,
              ExportResult::Outcome::Written);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(4096);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    ASSERT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    const auto word = [&](std::size_t at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
    std::size_t chunk = 12;
    while (chunk + 8 < bytes.size() &&
           std::string(bytes.begin() + std::ptrdiff_t(chunk),
                       bytes.begin() + std::ptrdiff_t(chunk + 4)) != "fmt ") {
        chunk += 8 + (word(chunk + 4) | word(chunk + 6) << 16);
    }
    ASSERT_LT(chunk + 48, bytes.size()) << "no fmt chunk";
    const std::size_t fmt = chunk + 8;
    EXPECT_EQ(word(fmt), 0xFFFEu) << "format tag";
    EXPECT_EQ(word(fmt + 14), c.bits);
    EXPECT_GE(word(fmt + 16), 22u) << "extension size";
    const std::vector<unsigned char> guid(bytes.begin() + std::ptrdiff_t(fmt + 24),
                                          bytes.begin() + std::ptrdiff_t(fmt + 40));
    const std::vector<unsigned char> expected = {c.subformat, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x10,        0x00, 0x80, 0x00, 0x00, 0xAA,
                                                 0x00,        0x38, 0x9B, 0x71};
    EXPECT_EQ(guid, expected);
}

INSTANTIATE_TEST_SUITE_P(BothWavFormats, WavHeaders,
                         ::testing::Values(FileCase{"wav", SoundFormat::WavFloat32, 0, 0},
                                           FileCase{"pcm24wav", SoundFormat::WavPcm24, 0, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SoundFileNames, TheExtensionChoosesTheFormat) {
    EXPECT_EQ(soundFormatFor("a/b.wav"), SoundFormat::WavFloat32);
    EXPECT_EQ(soundFormatFor("B.WAV"), SoundFormat::WavFloat32);
    EXPECT_EQ(soundFormatFor("x.flac"), SoundFormat::Flac);
    EXPECT_EQ(soundFormatFor("x.ogg"), SoundFormat::OggVorbis);
    EXPECT_EQ(soundFormatFor("x.oga"), SoundFormat::OggVorbis);
    EXPECT_EQ(soundFormatFor("x.mp3"), std::nullopt);
    EXPECT_EQ(soundFormatFor("wav"), std::nullopt);
}

class ExportFailures : public ::testing::Test {
protected:
    void SetUp() override {
        instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
        dir = std::filesystem::temp_directory_path() /
              ("brindova-export-fail-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(ExportFailures, AnUnwritablePlaceLeavesNothingAndSaysWhy) {
    std::ofstream(dir / "plain-file") << "x";
    for (const auto& path : {dir / "missing" / "out.wav", dir / "plain-file" / "out.wav"}) {
        OfflineRender render(plannedTracks(kPlanned), 1, kRate);
        const ExportResult result = exportToFile(render, path.string(), SoundFormat::Flac, 44100);
        EXPECT_EQ(result.outcome, ExportResult::Outcome::CannotWrite) << path;
        EXPECT_FALSE(result.detail.empty());
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ExportFailures, ACancelledJobLeavesNoFileAndAnOldOneWhole) {
    const auto path = dir / "kept.wav";
    std::ofstream(path) << "an earlier export";
    {
        auto render = std::make_unique<OfflineRender>(plannedTracks(kPlanned), 1000, kRate);
        ExportJob job(std::move(render), path.string(), SoundFormat::WavFloat32, 44100);
        job.cancel();
        while (!job.finished()) {
            std::this_thread::yield();
        }
        EXPECT_EQ(job.result().outcome, ExportResult::Outcome::Cancelled);
    }
    EXPECT_EQ(std::filesystem::file_size(path), std::string("an earlier export").size());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ExportFailures, AFinishedJobReportsItsFramesAndFullProgress) {
    const auto path = dir / "done.flac";
    auto render = std::make_unique<OfflineRender>(plannedTracks(kPlanned), 1, kRate);
    ExportJob job(std::move(render), path.string(), SoundFormat::Flac, 44100);
    while (!job.finished()) {
        std::this_thread::yield();
    }
    ASSERT_EQ(job.result().outcome, ExportResult::Outcome::Written) << job.result().detail;
    EXPECT_GE(job.result().frames, kLoop);
    EXPECT_GT(job.progress(), 0.5);
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
