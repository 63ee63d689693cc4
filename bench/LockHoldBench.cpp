// How long the main thread holds the audio thread's locks (a track's note
// schedule, the root's child list) for what a performer does: add a note,
// remove one, add a track, delete one, switch an instrument. The audio
// thread waits at most the longest hold. Beside them, what the audio thread
// spends on the first buffer of a new track and after a switch, against the
// buffer after it.
//
// Every pthread mutex hold of the working thread is timed from taking to
// releasing: user-space instructions (perf events; 0 where the machine has
// no such counter) and steady-clock time, the least of the repetitions (and
// the median), one line per operation. A buffer's "faults" are the memory
// pages it touched first, each a trip into the kernel.
//
//   build/bench/lock_hold_bench [repetitions]

#include "audio/Instruments.h"
#include "audio/Synthesizer.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "bench/Figures.h"
#include "model/Track.h"

#include <dlfcn.h>
#include <linux/perf_event.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using MutexCall = int (*)(pthread_mutex_t*);

// The C library's own, found past this program's.
MutexCall realCall(MutexCall& found, const char* name) {
    if (found == nullptr) {
        found = reinterpret_cast<MutexCall>(dlsym(RTLD_NEXT, name));
    }
    return found;
}
MutexCall g_lock = nullptr;
MutexCall g_unlock = nullptr;

using Clock = std::chrono::steady_clock;

int g_instructions = -1; // a perf event counting this thread's user-space instructions

long long instructions() {
    long long count = 0;
    if (g_instructions < 0 || read(g_instructions, &count, sizeof count) != sizeof count) {
        return 0;
    }
    return count;
}

void openInstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    g_instructions = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

// The longest hold seen since the last reset, on the watched thread only.
struct Holds {
    struct Open {
        const void* mutex = nullptr;
        long long at = 0;
        Clock::time_point time;
    };
    bool watching = false;
    Open open[4];
    long long longestInstructions = 0;
    double longestNs = 0.0;
    int count = 0;
};
Holds g_holds;

} // namespace

// Every std::mutex of the program goes through these.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    const int result = realCall(g_lock, "pthread_mutex_lock")(mutex);
    if (g_holds.watching) {
        for (Holds::Open& open : g_holds.open) {
            if (open.mutex == nullptr) {
                open.mutex = mutex;
                open.time = Clock::now();
                open.at = instructions();
                break;
            }
        }
    }
    return result;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    for (Holds::Open& open : g_holds.open) {
        if (g_holds.watching && open.mutex == mutex) {
            const long long held = instructions() - open.at;
            const double ns =
                std::chrono::duration<double, std::nano>(Clock::now() - open.time).count();
            g_holds.longestInstructions = std::max(g_holds.longestInstructions, held);
            g_holds.longestNs = std::max(g_holds.longestNs, ns);
            ++g_holds.count;
            open.mutex = nullptr;
            break;
        }
    }
    return realCall(g_unlock, "pthread_mutex_unlock")(mutex);
}

namespace {

struct Hold {
    long long instructions;
    double ns;
    int count;
};

// The longest hold of one run of `operation`.
Hold watch(const std::function<void()>& operation) {
    g_holds = Holds{};
    g_holds.watching = true;
    operation();
    g_holds.watching = false;
    return {g_holds.longestInstructions, g_holds.longestNs, g_holds.count};
}

void print(const char* what, const std::vector<Hold>& holds) {
    std::vector<double> counts;
    std::vector<double> ns;
    for (const Hold& hold : holds) {
        counts.push_back(double(hold.instructions));
        ns.push_back(hold.ns);
    }
    const bench::Figures c = bench::figures(counts);
    const bench::Figures t = bench::figures(ns);
    std::printf("%-44s %6d %12.0f %12.0f %10.0f %10.0f\n", what, holds.front().count, c.low,
                c.median, t.low, t.median);
}

// What one buffer costs the calling thread, in instructions and ns.
// `count` here: the memory pages the buffer touched first (minor faults).
long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

Hold buffer(Synthesizer& root) {
    double out[512];
    const long faults = pageFaults();
    const long long before = instructions();
    const Clock::time_point start = Clock::now();
    root.render(out, 512);
    const Hold took{instructions() - before,
                    std::chrono::duration<double, std::nano>(Clock::now() - start).count(), 0};
    return {took.instructions, took.ns, int(pageFaults() - faults)};
}

void printBuffer(const char* what, const std::vector<Hold>& runs) {
    std::vector<double> counts;
    std::vector<double> ns;
    for (const Hold& run : runs) {
        counts.push_back(double(run.instructions));
        ns.push_back(run.ns);
    }
    const bench::Figures c = bench::figures(counts);
    const bench::Figures t = bench::figures(ns);
    int faults = 0;
    for (const Hold& run : runs) {
        faults = std::max(faults, run.count);
    }
    std::printf("%-44s %6d %12.0f %12.0f %10.0f %10.0f\n", what, faults, c.low, c.median, t.low,
                t.median);
}

constexpr unsigned int kLoop = 176400;

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
    openInstructionCounter();
    if (g_instructions < 0) {
        std::printf("no instruction counter here (%s): instructions read 0\n",
                    std::strerror(errno));
    }

    // Sixteen tracks of a thousand notes, as a full song holds them.
    Synthesizer root;
    std::vector<std::unique_ptr<Track>> tracks;
    for (int t = 0; t < 16; ++t) {
        tracks.push_back(std::make_unique<Track>(kLoop, t % 4 == 3 ? 1u : 0u));
        for (unsigned int n = 0; n < 1000; ++n) {
            tracks.back()->addNote(n * 176, n * 176 + 100, 220.0 + n % 24 * 10.0, 0.5);
        }
        tracknodes::hangInStep(root, tracks.back().get(), *tracks.front());
    }
    buffer(root);

    std::printf("%-44s %6s %12s %12s %10s %10s\n", "main thread, longest hold", "holds",
                "instr min", "instr median", "ns min", "ns median");
    std::vector<Hold> empty;
    std::vector<Hold> add;
    std::vector<Hold> remove;
    std::vector<Hold> hang;
    std::vector<Hold> unhang;
    std::vector<Hold> switches;
    std::vector<Hold> firstOfTrack;
    std::vector<Hold> firstAfterSwitch;
    std::vector<Hold> steady;
    std::vector<Hold> steadyKit;
    Track& busy = *tracks[5];
    for (int r = 0; r < repetitions; ++r) {
        pthread_mutex_t bare = PTHREAD_MUTEX_INITIALIZER;
        empty.push_back(watch([&] {
            pthread_mutex_lock(&bare);
            pthread_mutex_unlock(&bare);
        }));
        add.push_back(watch([&] { busy.addNote(unsigned(r) * 331 % kLoop, 0, 440.0, 0.5); }));
        // The first note of the list: the most of the list follows it.
        remove.push_back(watch([&] { busy.removeNote(busy.noteAt(0)); }));

        auto track = std::make_unique<Track>(kLoop, 0);
        track->addNote(0, 100, 440.0, 0.5);
        hang.push_back(watch([&] { tracknodes::hangInStep(root, track.get(), *tracks.front()); }));
        buffer(root); // the track plays before it is deleted
        switches.push_back(watch([&] { track->setInstrumentID(1); }));

        // The audio side of the same: a new track alone under a root of its own.
        Synthesizer alone;
        Track fresh(kLoop, 0);
        fresh.addNote(0, 100, 440.0, 0.5);
        tracknodes::hang(alone, &fresh);
        firstOfTrack.push_back(buffer(alone));
        steady.push_back(buffer(alone));
        fresh.setInstrumentID(1);
        firstAfterSwitch.push_back(buffer(alone));
        steadyKit.push_back(buffer(alone));
        tracknodes::unhang(alone, &fresh);
        unhang.push_back(watch([&] { tracknodes::unhang(root, track.get()); }));
    }
    print("nothing (an empty hold, the counting's own)", empty);
    print("add a note (track of 1000)", add);
    print("remove its first note (track of 1000)", remove);
    print("add a track (root of 16)", hang);
    print("delete that track", unhang);
    print("switch its instrument", switches);
    std::printf("\n%-44s %6s %12s %12s %10s %10s\n", "audio thread, one 512-frame buffer", "faults",
                "instr min", "instr median", "ns min", "ns median");
    printBuffer("first buffer of a new plucked track", firstOfTrack);
    printBuffer("its second buffer", steady);
    printBuffer("first buffer after a switch to the kit", firstAfterSwitch);
    printBuffer("the kit's second buffer", steadyKit);
    return 0;
}
