// A song of General MIDI piano, bass and drums beside the plucked string,
// panned left, right and centre, exported by the real program from its
// project file: both sides, each where it belongs, and the room only where
// a track sends to it.

#include "app/ProjectFile.h"
#include "audio/Instruments.h"
#include "model/NoteFrequency.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/support/Pitch.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kRate = 44100;
constexpr unsigned int kLoop = 4 * kRate;
// A General MIDI note starts at the next of FluidSynth's blocks.
constexpr unsigned int kBlock = 64;

constexpr unsigned int kPiano = instruments::kFirstProgram + 0;
constexpr unsigned int kBass = instruments::kFirstProgram + 33;
constexpr unsigned int kDrums = instruments::kGeneralMidiDrums;
constexpr unsigned int kString = instruments::kPluckedString;
constexpr int kKick = 36;
constexpr int kSnare = 38;
constexpr int kClosedHat = 42;

enum Side { kLeft = 0, kRight = 1 };

struct Placed {
    unsigned int instrument;
    unsigned int frame;
    int note;
};

// The tracks in this order, the piano hard left, the bass hard right, the
// drums and the string in the middle. A General MIDI note sounds for a
// second: the drums and the string fall where the right side holds nothing
// else, so each is heard there on its own.
const std::vector<unsigned int> kTracks = {kPiano, kBass, kDrums, kString};
// clang-format off
const std::vector<Placed> kSong = {
    {kPiano, 3000, 60},
    {kDrums, 10003, kKick},
    {kDrums, 30001, kSnare},
    {kDrums, 45005, kClosedHat},
    {kBass, 50011, 40},
    {kPiano, 100000, 67},
    {kBass, 105007, 43},
    {kString, 150000, 64},
};
// clang-format on
const char* const kPanned = "0,0,-1,0;0,0,1,0;0,0,0,0;0,0,0,0";

struct Stereo {
    int channels = 0;
    std::vector<float> sides[2];
};

struct Output {
    int status;
    QString err;
};

// The real program, with no display and no sound server to be had.
Output brindova(const QStringList& arguments, const QString& home) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:/nonexistent/brindova"));
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRINDOVA_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForFinished(60000));
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardError()).trimmed()};
}

// The share of a stretch's energy in the band [low, high) Hz, by a plain DFT.
double bandShare(const std::vector<float>& sound, std::size_t begin, std::size_t length, double low,
                 double high) {
    double inBand = 0.0;
    double all = 0.0;
    for (std::size_t k = 1; k < length / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t n = 0; n < length; ++n) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(length));
            sum += double(sound[begin + n]) * window *
                   std::polar(1.0, -2.0 * M_PI * double(k * n) / double(length));
        }
        const double energy = std::norm(sum);
        const double hz = double(k) * kRate / double(length);
        all += energy;
        if (hz >= low && hz < high) {
            inBand += energy;
        }
    }
    return all > 0.0 ? inBand / all : 0.0;
}

double energy(const std::vector<float>& sound, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, sound.size()); ++i) {
        sum += double(sound[i]) * double(sound[i]);
    }
    return sum;
}

class StereoExport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The song in a project file whose stored mix is `mix`.
    QString write(const QString& name, const std::string& mix) const {
        std::vector<std::unique_ptr<Track>> owned;
        std::vector<Track*> list;
        for (const unsigned int instrument : kTracks) {
            owned.push_back(std::make_unique<Track>(kLoop, instrument));
            list.push_back(owned.back().get());
        }
        for (const Placed& placed : kSong) {
            const auto at = std::find(kTracks.begin(), kTracks.end(), placed.instrument);
            list[std::size_t(at - kTracks.begin())]->addNote(placed.frame, placed.frame + 2000,
                                                             noteFrequency(placed.note), 1.0);
        }
        LibraryEntry entry(writeProjectArchive(&list), "Song\nBy B", nullptr);
        entry.setText(LibraryEntry::kMixKey, mix);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(projectfile::write(path, entry, nullptr));
        return path;
    }

    // The project exported in one pass, as read back, side by side.
    Stereo exported(const QString& project) const {
        const QString out = project + ".flac";
        const Output run = brindova({"--export", out, "--passes", "1", project}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        SF_INFO info{};
        SNDFILE* file = sf_open(out.toUtf8().constData(), SFM_READ, &info);
        EXPECT_NE(file, nullptr);
        Stereo sound;
        if (file == nullptr) {
            return sound;
        }
        sound.channels = info.channels;
        std::vector<float> interleaved(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_float(file, interleaved.data(), info.frames);
        sf_close(file);
        for (std::size_t side = 0; side < 2 && side < std::size_t(info.channels); ++side) {
            for (std::size_t i = 0; i < std::size_t(info.frames); ++i) {
                sound.sides[side].push_back(interleaved[i * std::size_t(info.channels) + side]);
            }
        }
        return sound;
    }

    QTemporaryDir dir;
};

// Where a track is heard alone: the piano on the left, the rest on the right.
Side clearSideOf(unsigned int instrument) {
    return instrument == kPiano ? kLeft : kRight;
}

TEST_F(StereoExport, EachTrackPlaysOnItsSideAtItsFrames) {
    const Stereo sound = exported(write("song.brindova", kPanned));
    ASSERT_EQ(sound.channels, 2);
    const std::vector<float>& left = sound.sides[kLeft];
    const std::vector<float>& right = sound.sides[kRight];
    ASSERT_GE(left.size(), std::size_t(kLoop));

    // Out of exact silence: the piano first on the left, the kick first on
    // the right, not the piano.
    const std::size_t leftFirst = testsupport::firstAbove(left, 0.0f);
    EXPECT_GE(leftFirst, 3000u);
    EXPECT_LE(leftFirst, 3000u + kBlock);
    const std::size_t rightFirst = testsupport::firstAbove(right, 0.0f);
    EXPECT_GE(rightFirst, 10003u) << "the hard-left piano is heard on the right";
    EXPECT_LE(rightFirst, 10003u + kBlock);

    // Every note: a jump in level right at its frame, where it is heard alone.
    for (const Placed& placed : kSong) {
        const Side side = clearSideOf(placed.instrument);
        const std::vector<float>& heard = sound.sides[side];
        const std::size_t at = placed.frame;
        const double before = testsupport::rms(heard, at - 512, at);
        const double after = testsupport::rms(heard, at + kBlock, at + kBlock + 512);
        EXPECT_GT(after, 2.0 * before + 1e-4)
            << "note at " << at << (side == kLeft ? " on the left" : " on the right");
    }
    // The drums sit in the middle: the kick and the hat on the left too.
    EXPECT_GT(testsupport::rms(left, 10003 + kBlock, 10003 + 4096), 1e-3);
    EXPECT_GT(testsupport::rms(left, 45005 + kBlock, 45005 + 2048), 1e-3);
    // The kick's energy lies below 120 Hz, the closed hat's above 5 kHz.
    EXPECT_GT(bandShare(right, 10003 + kBlock, 4096, 0.0, 120.0), 0.5);
    EXPECT_GT(bandShare(right, 45005 + kBlock, 2048, 5000.0, 22050.0), 0.5);
}

// A hard-left track alone is silent on the right, to the last sample.
TEST_F(StereoExport, AHardLeftTrackIsSilentOnTheRight) {
    std::vector<std::unique_ptr<Track>> owned;
    owned.push_back(std::make_unique<Track>(kLoop, kPiano));
    owned.back()->addNote(3000, 5000, noteFrequency(60), 1.0);
    std::vector<Track*> list{owned.back().get()};
    LibraryEntry entry(writeProjectArchive(&list), "Left\nBy B", nullptr);
    entry.setText(LibraryEntry::kMixKey, "0,0,-1,0");
    const QString path = dir.filePath("left.brindova");
    ASSERT_TRUE(projectfile::write(path, entry, nullptr));
    const Stereo sound = exported(path);
    ASSERT_EQ(sound.channels, 2);
    EXPECT_GT(testsupport::rms(sound.sides[kLeft], 3000 + kBlock, 3000 + 8192), 1e-3);
    EXPECT_EQ(energy(sound.sides[kRight], 0, sound.sides[kRight].size()), 0.0);
}

struct RoomCase {
    const char* name;
    const char* mix;
    bool rings;
};

class StereoExportRoom : public StereoExport, public ::testing::WithParamInterface<RoomCase> {};

// The drums alone, a kick, a snare and a closed hat, whose samples end:
// once the last strike has decayed (a dry export below -60 dBFS for good),
// the file holds a room's tail on both sides only when the drums send to it.
TEST_P(StereoExportRoom, RingsAfterTheLastStrikeOnlyWhenTheTrackSends) {
    const auto project = [this](const char* name, const char* mix) {
        std::vector<std::unique_ptr<Track>> owned;
        owned.push_back(std::make_unique<Track>(kLoop, kDrums));
        for (const Placed& placed : kSong) {
            if (placed.instrument == kDrums) {
                owned.back()->addNote(placed.frame, placed.frame + 2000, noteFrequency(placed.note),
                                      1.0);
            }
        }
        std::vector<Track*> list{owned.back().get()};
        LibraryEntry entry(writeProjectArchive(&list), "Drums\nBy B", nullptr);
        entry.setText(LibraryEntry::kMixKey, mix);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(projectfile::write(path, entry, nullptr));
        return exported(path);
    };
    const Stereo dry = project("dry.brindova", "0,0,0,0");
    const Stereo sound = project("sound.brindova", GetParam().mix);
    ASSERT_EQ(dry.channels, 2);
    ASSERT_EQ(sound.channels, 2);
    std::size_t decayed = 0;
    for (std::size_t i = 0; i < dry.sides[kLeft].size(); ++i) {
        if (std::abs(dry.sides[kLeft][i]) >= 1e-3f) {
            decayed = i + 1;
        }
    }
    ASSERT_GT(decayed, 45005u);
    for (const Side side : {kLeft, kRight}) {
        SCOPED_TRACE(side == kLeft ? "left" : "right");
        const double dryTail = energy(dry.sides[side], decayed, decayed + kRate / 2);
        const double tail = energy(sound.sides[side], decayed, decayed + kRate / 2);
        std::printf("%s, %s: half a second after the last decay %.3g (dry: %.3g)\n",
                    GetParam().name, side == kLeft ? "left" : "right", tail, dryTail);
        if (GetParam().rings) {
            EXPECT_GT(tail, 100.0 * dryTail + 1e-3);
        } else {
            EXPECT_LT(tail, 2.01 * dryTail + 1e-9); // hard left: twice the power on one side
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sends, StereoExportRoom,
                         ::testing::Values(RoomCase{"Dry", "0,0,0,0", false},
                                           RoomCase{"DryPannedLeft", "0,0,-1,0", false},
                                           RoomCase{"SentHalfway", "0,0,0,0.5", true},
                                           RoomCase{"SentAllTheWay", "0,0,0.5,1", true}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
