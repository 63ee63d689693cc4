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

#include <cmath>
#include <complex>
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
constexpr int kKick = 36;
constexpr int kSnare = 38;
constexpr int kClosedHat = 42;

double frequencyOf(int note) {
    return noteFrequency(note);
}

struct Output {
    int status;
    QString out;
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
            QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError()).trimmed()};
}

struct Placed {
    unsigned int instrument;
    unsigned int frame;
    int note;
};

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

class GeneralMidiExport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A project of one track per distinct instrument in `notes`, written to `name`.
    QString write(const QString& name, const std::vector<Placed>& notes) const {
        std::vector<Track*> list;
        for (const Placed& placed : notes) {
            Track* track = nullptr;
            for (Track* made : list) {
                if (made->instrumentID() == placed.instrument) {
                    track = made;
                }
            }
            if (track == nullptr) {
                track = new Track(kLoop, placed.instrument);
                list.push_back(track);
            }
            track->addNote(placed.frame, placed.frame + 2000, frequencyOf(placed.note), 1.0);
        }
        const LibraryEntry entry(writeProjectArchive(&list), "GM\nBy B", nullptr);
        for (Track* track : list) {
            delete track;
        }
        const QString path = dir.filePath(name);
        EXPECT_TRUE(projectfile::write(path, entry, nullptr));
        return path;
    }

    // The project exported in one pass, as read back.
    std::vector<float> exported(const QString& project) const {
        const QString out = project + ".wav";
        const Output run = brindova({"--export", out, "--passes", "1", project}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        SF_INFO info{};
        SNDFILE* file = sf_open(out.toUtf8().constData(), SFM_READ, &info);
        EXPECT_NE(file, nullptr);
        if (file == nullptr) {
            return {};
        }
        std::vector<float> sound(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_float(file, sound.data(), info.frames);
        sf_close(file);
        // The left side: every track here sits in the middle.
        for (std::size_t i = 0; i < std::size_t(info.frames); ++i) {
            sound[i] = sound[i * std::size_t(info.channels)];
        }
        sound.resize(std::size_t(info.frames));
        return sound;
    }

    QTemporaryDir dir;
};

const std::vector<Placed> kSong = {
    {kPiano, 3000, 60},          {kPiano, 100000, 67},
    {kBass, 20011, 40},          {kBass, 120007, 43},
    {kDrums, 40003, kKick},      {kDrums, 60001, kSnare},
    {kDrums, 80005, kClosedHat}, {instruments::kPluckedString, 140000, 64},
};

// Each track alone, exported from a project of its own: silent before its
// first note, sounding within one FluidSynth block of it (the string at once).
TEST_F(GeneralMidiExport, EveryTracksNotesStartAtTheirFrames) {
    for (const unsigned int instrument : {kPiano, kBass, kDrums, instruments::kPluckedString}) {
        SCOPED_TRACE(instrument);
        std::vector<Placed> own;
        for (const Placed& placed : kSong) {
            if (placed.instrument == instrument) {
                own.push_back(placed);
            }
        }
        const std::vector<float> sound =
            exported(write(QString("track%1.brindova").arg(instrument), own));
        ASSERT_GE(sound.size(), std::size_t(kLoop));
        // The first sound out of exact silence (a kick's sample rises slowly).
        const std::size_t first = testsupport::firstAbove(sound, 0.0f);
        EXPECT_GE(first, own.front().frame);
        EXPECT_LE(first, own.front().frame + kBlock);
        // The later notes: a jump in level right at their frame.
        for (std::size_t i = 1; i < own.size(); ++i) {
            const std::size_t at = own[i].frame;
            const double before = testsupport::rms(sound, at - 512, at);
            const double after = testsupport::rms(sound, at + kBlock, at + kBlock + 512);
            EXPECT_GT(after, 2.0 * before + 1e-4) << "note at " << at;
        }
    }
}

// The whole project in one file: each General MIDI track plays, nothing
// before the first note, and the drums are drums.
TEST_F(GeneralMidiExport, APianoABassGeneralMidiDrumsAndTheStringPlayTogether) {
    const std::vector<float> sound = exported(write("song.brindova", kSong));
    ASSERT_GE(sound.size(), std::size_t(kLoop));
    const std::size_t first = testsupport::firstAbove(sound, 0.0f);
    EXPECT_GE(first, 3000u);
    EXPECT_LE(first, 3000u + kBlock);
    for (const Placed& placed : kSong) {
        EXPECT_GT(testsupport::rms(sound, placed.frame + kBlock, placed.frame + 4096), 1e-3)
            << "silent at " << placed.frame;
    }
    // The kick's energy lies below 120 Hz, the closed hat's above 5 kHz.
    EXPECT_GT(bandShare(sound, 40003 + kBlock, 4096, 0.0, 120.0), 0.5);
    EXPECT_GT(bandShare(sound, 80005 + kBlock, 2048, 5000.0, 22050.0), 0.5);
}

TEST(ListInstruments, PrintsEveryIdAndTheSoundFontsNamesAndEnds) {
    QTemporaryDir home;
    const Output run = brindova({"--list-instruments"}, home.path());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(instruments::kCount));
    for (int id = 0; id < lines.size(); ++id) {
        const QStringList fields = lines[id].split('\t');
        ASSERT_EQ(fields.size(), 2) << lines[id].toStdString();
        EXPECT_EQ(fields[0], QString::number(id));
        EXPECT_FALSE(fields[1].isEmpty()) << id;
    }
    // Fluid R3's own names, and its drum kit's.
    EXPECT_EQ(lines[0].toStdString(), "0\tplucked string");
    EXPECT_EQ(lines[1].toStdString(), "1\tdrum kit");
    EXPECT_EQ(lines[int(kPiano)].toStdString(),
              QString("%1\tYamaha Grand Piano").arg(kPiano).toStdString());
    EXPECT_EQ(lines[int(kBass)].toStdString(),
              QString("%1\tFingered Bass").arg(kBass).toStdString());
    EXPECT_EQ(lines[int(kDrums)].toStdString(), QString("%1\tStandard").arg(kDrums).toStdString());
}

TEST(ListInstruments, AnUnreadableSoundFontIsOneSentenceAndTheListStillPrints) {
    QTemporaryDir home;
    const Output run =
        brindova({"--list-instruments", "--soundfont", home.filePath("none.sf2")}, home.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.split('\n').size(), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("none.sf2")) << run.err.toStdString();
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts).size(), int(instruments::kCount));
}

// The font given once is the one the next start reads, without being given.
TEST(ListInstruments, ReadsTheSoundFontGivenLastTime) {
    QTemporaryDir home;
    const QString own = home.filePath("own.sf2");
    brindova({"--list-instruments", "--soundfont", own}, home.path());
    const Output next = brindova({"--list-instruments"}, home.path());
    EXPECT_EQ(next.status, 0);
    EXPECT_TRUE(next.err.contains(own)) << next.err.toStdString();
}

} // namespace
