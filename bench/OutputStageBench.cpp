// What the output stage does to the mixes a performer makes, and what it
// costs. For each mix, rendered through the real tree: the plain sum's peak
// and full-scale samples (what the device would clip), the stage's peak and
// full-scale samples, the worst one-second mean before and after, and the
// limiter's gain reduction. Then the stage's cost for one second beside one
// plucked track's, measured interleaved in this process as thread CPU time,
// the minimum of several repetitions, beside the stage in stereo and the
// project's reverb.
//
//   build/bench/output_stage_bench [rawwave folder]
//   build/bench/output_stage_bench --cost     (the cost alone)

#include "app/NoteKeys.h"
#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/OutputStage.h"
#include "audio/ProjectReverb.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Four seconds at 44100 frames a second, 176400 frames. The mixes space their notes to fit:
// sixteen notes 11025 frames apart put the last start at 165375, and a seventeenth would land on
// 176400, the length itself.
constexpr unsigned int kLoop = 4 * 44100;
constexpr int kSecond = 44100;

// The note of the instrument's key at `index`, counting round the 38 keys.
int keyNote(unsigned int index) {
    // The remainder keeps an index past the table valid, so callers can step through it by any
    // stride: with 38 keys, index 40 gives the same note as index 2. The index is unsigned, so an
    // expression that goes below zero wraps to a huge number and picks an unrelated key.
    return notekeys::kNoteKeys[index % notekeys::kNoteKeys.size()].noteNumber;
}

// A synthesizer tree together with the tracks its nodes read. The tracks sit behind unique_ptr, so
// their addresses, held by the nodes and by callers of add, stay good when the vector grows.
struct Mix {
    Synthesizer root;
    std::vector<std::unique_ptr<Track>> tracks;
    Track& add(unsigned int instrument) {
        tracks.push_back(std::make_unique<Track>(kLoop, instrument));
        auto* node = new TrackSynthesizer(tracks.back().get());
        root.addChild(node);
        // Made now: each new string reseeds rand() from the clock, which
        // would make every run pluck different noise.
        node->instrument(instrument);
        return *tracks.back();
    }
    // The destructor body runs before the members go, and tracks, declared after root, is
    // destroyed first. Emptying the root here means it never holds nodes whose tracks are already
    // gone.
    ~Mix() { root.removeAllChildren(); }
};

// Each strike is 1000 frames long, about 23 ms, with the last argument at 1.0, so the mixes differ
// only in instrument, pitch and timing.
void strike(Track& track, unsigned int start, int noteNumber) {
    track.addNote(start, start + 1000, noteFrequency(noteNumber), 1.0);
}

// All eight voices ringing at once.
void chord(Mix& mix) {
    Track& t = mix.add(TrackSynthesizer::kPluckedString);
    const int notes[] = {45, 52, 57, 61, 64, 69, 73, 76};
    for (unsigned int i = 0; i < 8; ++i) {
        // Seven gaps of 630 frames make 4410, so the chord spreads over 100 ms, from frame 4410 to
        // frame 8820.
        strike(t, 4410 + i * 630, notes[i]);
    }
}

// Eight hits a second.
void denseDrums(Mix& mix) {
    Track& t = mix.add(TrackSynthesizer::kDrumKit);
    for (unsigned int i = 0; i < 32; ++i) {
        // A step of 7 shares no factor with 38, so the 32 hits use 32 different entries of the key
        // table. The last starts at 31 * 5512 = 170872, still inside the loop.
        strike(t, i * 5512, keyNote(i * 7));
    }
}

// One row of the report. make fills an empty Mix handed to it, so no scenario hears what another
// left ringing. Nine seconds is 396900 frames: twice the loop length and one second more.
struct Scenario {
    const char* name;
    int seconds;
    std::function<void(Mix&)> make;
};

const Scenario kScenarios[] = {
    {"one track, a melody, a note every 250 ms", 9,
     [](Mix& mix) {
         Track& t = mix.add(TrackSynthesizer::kPluckedString);
         const int tune[] = {57, 60, 64, 69, 67, 64, 60, 62, 65, 69, 72, 71, 67, 64, 62, 60};
         for (unsigned int i = 0; i < 16; ++i) {
             strike(t, i * 11025, tune[i]);
         }
     }},
    {"one track, 8 keys quickly (150 ms apart)", 9,
     [](Mix& mix) {
         Track& t = mix.add(TrackSynthesizer::kPluckedString);
         for (unsigned int i = 0; i < 8; ++i) {
             // The index falls from 30 to 9 in steps of 3. The arithmetic is unsigned, so with
             // more than eleven notes it would pass below zero and wrap.
             strike(t, 4410 + i * 6615, keyNote(30 - 3 * i));
         }
     }},
    {"one track, 8-note chord struck in 100 ms", 9, chord},
    {"one drum track, 16 hits", 9,
     [](Mix& mix) {
         Track& t = mix.add(TrackSynthesizer::kDrumKit);
         for (unsigned int i = 0; i < 16; ++i) {
             strike(t, i * 11025, keyNote(i * 5));
         }
     }},
    {"one drum track, dense: 32 hits", 9, denseDrums},
    {"the chord and the dense drums together", 9,
     [](Mix& mix) {
         chord(mix);
         denseDrums(mix);
     }},
    {"four-track song, 23 notes", 9,
     [](Mix& mix) {
         Track& melody = mix.add(TrackSynthesizer::kPluckedString);
         const int tune[] = {69, 72, 76, 74, 72, 71, 69, 67};
         for (unsigned int i = 0; i < 8; ++i) {
             strike(melody, i * 22050, tune[i]);
         }
         Track& drums = mix.add(TrackSynthesizer::kDrumKit);
         for (unsigned int i = 0; i < 8; ++i) {
             strike(drums, i * 22050, i % 2 == 0 ? 41 : 44);
         }
         Track& bass = mix.add(TrackSynthesizer::kPluckedString);
         const int low[] = {45, 41, 48, 43};
         for (unsigned int i = 0; i < 4; ++i) {
             strike(bass, i * 44100, low[i]);
         }
         Track& chords = mix.add(TrackSynthesizer::kPluckedString);
         for (unsigned int i = 0; i < 3; ++i) {
             // Three notes 50 ms apart, 57, 61 and 65. The cast keeps the sum an int, as strike
             // takes it.
             strike(chords, 11025 + i * 2205, 57 + 4 * int(i));
         }
     }},
    {"four tracks of the key table, densely", 9,
     [](Mix& mix) {
         for (unsigned int t = 0; t < 4; ++t) {
             Track& track =
                 mix.add(t == 1 ? TrackSynthesizer::kDrumKit : TrackSynthesizer::kPluckedString);
             for (unsigned int i = 0; i < 38; ++i) {
                 // 38 steps of 4642 make 176396, so each track spreads one strike of every table
                 // entry evenly over the loop. Tracks start 1100 frames (25 ms) apart and 9 keys
                 // further on, so that they don't double each other. The largest start is 37 *
                 // 4642 + 3300 = 175054, so the remainder only matters if these figures grow.
                 strike(track, (i * 4642 + t * 1100) % kLoop, keyNote(i + 9 * t));
             }
         }
     }},
    {"16 tracks x 50 notes", 9,
     [](Mix& mix) {
         // A fixed seed gives the same 800 notes on every run, so rows from two runs can be
         // compared. Both distributions include their upper bound, hence kLoop - 1 and 37.
         std::mt19937 random(42);
         std::uniform_int_distribution<unsigned int> position(0, kLoop - 1);
         std::uniform_int_distribution<int> key(0, 37);
         for (int t = 0; t < 16; ++t) {
             Track& track = mix.add(TrackSynthesizer::kPluckedString);
             for (int n = 0; n < 50; ++n) {
                 strike(track, position(random), keyNote(key(random)));
             }
         }
     }},
};

bool fullScale(double sample) {
    // A 16-bit device's largest value; a plain sum past it is clipped.
    return std::abs(sample) >= 32767.0 / 32768.0;
}

// Renders one scenario a sample at a time, feeding each plain sum straight to a new stage, and
// prints one row of figures gathered on both sides of it.
void report(const Scenario& scenario) {
    Mix mix;
    scenario.make(mix);
    // This has to follow make: creating the strings reseeds rand(), which would undo an earlier
    // srand and change the pluck noise from run to run.
    std::srand(1);
    OutputStage stage(stk::Stk::sampleRate());
    long clippedBefore = 0, clippedAfter = 0, reduced = 0, beyond6dB = 0;
    double peakBefore = 0.0, peakAfter = 0.0, lowestGain = 1.0;
    double worstMeanBefore = 0.0, worstMeanAfter = 0.0, sumBefore = 0.0, sumAfter = 0.0;
    const long frames = long(scenario.seconds) * kSecond;
    for (long n = 0; n < frames; ++n) {
        const double sum = mix.root.tick(0.0);
        const double out = stage.process(sum);
        peakBefore = std::max(peakBefore, std::abs(sum));
        peakAfter = std::max(peakAfter, std::abs(out));
        clippedBefore += fullScale(sum);
        clippedAfter += fullScale(out);
        // The gain is read after process, so it is the limiter's state once this sample has gone
        // in. It starts from 1.0, which stands for no reduction.
        lowestGain = std::min(lowestGain, stage.limiterGain());
        reduced += stage.limiterGain() < 1.0;
        // The constant is 10 to the power -6/20, the gain of a 6 dB cut.
        beyond6dB += stage.limiterGain() < 0.5011872336;
        sumBefore += sum;
        sumAfter += out;
        // The mean over a whole second shows a constant offset, since a wave swinging evenly about
        // zero averages out. Both sums restart each second, and frames is a whole number of
        // seconds, so no remainder is dropped.
        if ((n + 1) % kSecond == 0) {
            worstMeanBefore = std::max(worstMeanBefore, std::abs(sumBefore / kSecond));
            worstMeanAfter = std::max(worstMeanAfter, std::abs(sumAfter / kSecond));
            sumBefore = sumAfter = 0.0;
        }
    }
    // The columns must keep the order and widths of the headings main prints. A lowest gain of 0.5
    // shows as 6.02 dB. The last figure is the ceiling over the peak after master gain: 1 means
    // the peak just reaches the ceiling, 0.5 that it is twice as high.
    std::printf("%-42s %6.2f %7ld %6.3f | %5.3f %4ld %6.4f | %6.2f %6.2f%% %6.2f%% | %6.3f\n",
                scenario.name, peakBefore, clippedBefore, worstMeanBefore, peakAfter, clippedAfter,
                worstMeanAfter, 20.0 * std::log10(1.0 / lowestGain),
                100.0 * double(reduced) / double(frames),
                100.0 * double(beyond6dB) / double(frames),
                OutputStage::kCeiling / (OutputStage::kMasterGain * peakBefore));
}

// The gain bound: the plain sum's loudest peak, over many pluck noises, of
// the two mixes that must stay below the limiter's ceiling.
void gainBound() {
    double loudest[2] = {0.0, 0.0};
    // Each seed gets a newly built mix, again seeded after it is built, so the peaks depend on the
    // seed and not on strings still ringing.
    for (unsigned int seed = 1; seed <= 20; ++seed) {
        for (int which = 0; which < 2; ++which) {
            Mix mix;
            (which == 0 ? chord : denseDrums)(mix);
            std::srand(seed);
            // Two seconds take in the whole chord, struck by frame 8820, and about half of the
            // drum hits.
            for (int n = 0; n < 2 * kSecond; ++n) {
                loudest[which] = std::max(loudest[which], std::abs(mix.root.tick(0.0)));
            }
        }
    }
    std::printf("\nLoudest plain sum over 20 pluck noises: 8-voice chord %.2f, dense drums %.2f\n",
                loudest[0], loudest[1]);
    // The louder mix sets the bound. If it were twice the chosen gain, the last figure would read
    // 6.0 dB; a negative figure would mean the chosen gain lies above the bound.
    std::printf("  gain that puts the louder at the ceiling: %.3f (chosen %.3f, %.1f dB below)\n",
                OutputStage::kCeiling / std::max(loudest[0], loudest[1]), OutputStage::kMasterGain,
                20.0 * std::log10(OutputStage::kCeiling / std::max(loudest[0], loudest[1]) /
                                  OutputStage::kMasterGain));
}

// Counts only the CPU time of the calling thread, so time spent waiting or given to other
// processes stays out of the figures.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Kept out of line, so that an instruction count (valgrind --tool=callgrind
// build/bench/output_stage_bench --cost) names each one's share.
[[gnu::noinline]] double playTrackForASecond(Synthesizer& root) {
    double sum = 0.0;
    for (int i = 0; i < kSecond; ++i) {
        sum += root.tick(0.0);
    }
    return sum;
}

[[gnu::noinline]] void runStageForASecond(OutputStage& stage, std::vector<double>& samples) {
    stage.process(samples.data(), unsigned(samples.size()));
}

[[gnu::noinline]] void runStereoStageForASecond(OutputStage& stage, std::vector<double>& frames) {
    // The vector holds left and right in turn, so its size is halved to give frames: 88200 values
    // are 44100 frames of 2 channels.
    stage.process(frames.data(), unsigned(frames.size() / 2), 2);
}

[[gnu::noinline]] void runReverbForASecond(ProjectReverb& reverb, const std::vector<double>& bus,
                                           std::vector<double>& left, std::vector<double>& right) {
    reverb.addReturn(bus.data(), unsigned(bus.size()), left.data(), right.data());
}

// Times the track, the stage in three settings and the reverb on one second each, and prints the
// other four as a share of the track's cost.
void cost() {
    // One plucked track, a note every quarter second, all eight voices busy.
    Mix mix;
    Track& track = mix.add(TrackSynthesizer::kPluckedString);
    for (unsigned int i = 0; i < 16; ++i) {
        strike(track, i * 11025, keyNote(i * 5));
    }
    std::vector<double> buffer(kSecond);
    // The track's first second is rendered once and kept as the input for the stage and the
    // reverb; playing the track later doesn't change it.
    for (double& sample : buffer) {
        sample = mix.root.tick(0.0);
    }
    // The loudest case too: every sample past the ceiling keeps the limiter busy.
    std::vector<double> loud(buffer.size());
    for (std::size_t i = 0; i < loud.size(); ++i) {
        loud[i] = 40.0 * buffer[i];
    }
    // Both sides the same, as a track in the middle makes them, and the
    // track sent to the room at 30 %.
    std::vector<double> bothSides(2 * buffer.size());
    std::vector<double> bus(buffer.size());
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        bothSides[2 * i] = bothSides[2 * i + 1] = buffer[i];
        bus[i] = 0.3 * buffer[i];
    }
    OutputStage stage(stk::Stk::sampleRate());
    // The stereo run has a stage of its own, so its frames don't mix with the state the mono runs
    // leave behind.
    OutputStage stereoStage(stk::Stk::sampleRate());
    ProjectReverb reverb;
    // The minima start far above any real time, so the first repetition replaces them. sink
    // gathers a little of each result and is printed at the end, which gives the work a use the
    // compiler can't discard.
    double bestTrack = 1e9, bestStage = 1e9, bestLoud = 1e9, bestStereo = 1e9, bestReverb = 1e9,
           sink = 0.0;
    std::vector<double> work(buffer.size());
    std::vector<double> stereoWork(bothSides.size());
    std::vector<double> left(buffer.size());
    std::vector<double> right(buffer.size());
    // All five are measured in every repetition, so a slow spell of the machine falls on each
    // alike, and the least time is the one least disturbed.
    for (int rep = 0; rep < 15; ++rep) {
        double start = threadSeconds();
        // The tree plays on from where it stopped, so the repetitions time fifteen successive
        // seconds of the track, not the same one again.
        sink += playTrackForASecond(mix.root);
        bestTrack = std::min(bestTrack, threadSeconds() - start);

        // The stage works in place, so the input is copied anew each time, before the clock
        // starts. Without the copy, each repetition would process the previous one's output.
        work = buffer;
        start = threadSeconds();
        runStageForASecond(stage, work);
        bestStage = std::min(bestStage, threadSeconds() - start);
        sink += work[100];

        work = loud;
        start = threadSeconds();
        runStageForASecond(stage, work);
        bestLoud = std::min(bestLoud, threadSeconds() - start);
        sink += work[100];

        stereoWork = bothSides;
        start = threadSeconds();
        runStereoStageForASecond(stereoStage, stereoWork);
        bestStereo = std::min(bestStereo, threadSeconds() - start);
        sink += stereoWork[100];

        // Both sides are cleared outside the timed part, so that what is in them before the call
        // is the same in every repetition.
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        start = threadSeconds();
        runReverbForASecond(reverb, bus, left, right);
        bestReverb = std::min(bestReverb, threadSeconds() - start);
        sink += left[100] + right[100];
    }
    std::printf("\nOne second of audio (44100 frames), thread CPU time, min of 15, interleaved:\n");
    std::printf("  one plucked track (16 notes, 8 voices)  %8.3f ms\n", 1e3 * bestTrack);
    std::printf("  output stage, that track's sum          %8.3f ms  (%.1f %% of the track)\n",
                1e3 * bestStage, 100.0 * bestStage / bestTrack);
    std::printf("  output stage, limiting all the time     %8.3f ms  (%.1f %% of the track)\n",
                1e3 * bestLoud, 100.0 * bestLoud / bestTrack);
    std::printf("  output stage in stereo, both sides       %8.3f ms  (%.1f %% of the track)\n",
                1e3 * bestStereo, 100.0 * bestStereo / bestTrack);
    std::printf("  the reverb, sent to all the time        %8.3f ms  (%.1f %% of the track)\n",
                1e3 * bestReverb, 100.0 * bestReverb / bestTrack);
    std::printf("  (checksum %g)\n", sink);
}

} // namespace

int main(int argc, char** argv) {
    // Ringing strings and reverb tails decay towards zero, where denormal numbers can be far
    // slower to compute with. This comes before any rendering so that they don't inflate the
    // times.
    flushDenormalsToZero(); // as the audio thread does
    // Only the first argument is looked at: it is either this switch or the rawwave folder.
    const bool costOnly = argc > 1 && std::string(argv[1]) == "--cost";
    if (costOnly) {
        cost();
        return 0;
    }
    instruments::prepare(argc > 1 ? argv[1] : "/usr/share/stk/rawwaves/");
    std::printf("master gain %.3f, ceiling %.3f, look-ahead %u frames\n\n",
                OutputStage::kMasterGain, OutputStage::kCeiling, OutputStage::kLookAhead);
    std::printf("%-42s %6s %7s %6s | %5s %4s %6s | %6s %7s %7s | %6s\n", "mix", "peak", "clipped",
                "|mean|", "peak", "clip", "|mean|", "GR dB", "GR>0", "GR>6dB", "room");
    // The group widths are the sums of the columns below with their spaces: 6 + 7 + 6 and two
    // spaces make 21, 5 + 4 + 6 and two make 16, 6 + 7 + 7 and two make 22. Changing a column
    // means changing its group here and the row in report.
    std::printf("%-42s %21s | %16s | %22s |\n", "", "plain sum", "after the stage", "limiter");
    for (const Scenario& scenario : kScenarios) {
        report(scenario);
    }
    std::printf("\nroom: the master gain's factor of headroom before the limiter acts\n");
    gainBound();
    cost();
    return 0;
}
