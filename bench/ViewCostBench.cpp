// What drawing costs the running program: the real window with its real
// output stream, idle with one empty track, paused, then 16 tracks of 50
// notes, then 16 tracks of 1000, each watched for a while in the first
// picture and then in the score view (F2); it prints the process's CPU per
// second split by thread (the main thread, the audio threads, Mesa's
// rasterizer threads, the rest) and the frames drawn, both views side by
// side. First it times the
// scene alone, 16 tracks of 1000 notes laid out as the view lays them, in an
// off-screen context the size of the view, the two views' frames interleaved. After each case it
// presses a key the view ignores (Pause) through XTEST at uneven intervals and prints how long each
// press took to reach the view's key handling: the wait a performer's key has behind the drawing,
// beside the longest stretch the main thread spent on one frame (the most a key can wait for the
// drawing; the rest of a press's way runs through the X server).
//
//   scripts/with-display.sh scripts/with-sound.sh
//       build/bench/view_cost_bench [seconds per case, 20 by default]
//
// The program has Mesa's software renderer rasterize on one thread of its
// own unless LP_NUM_THREADS is set; LP_NUM_THREADS=0 draws on the calling
// thread, any other count splits the work among that many threads.

#include "app/Application.h"
#include "bench/Figures.h"
#include "graphics/BarLayout.h"
#include "graphics/GlxPbuffer.h"
#include "graphics/Renderer.h"
#include "graphics/SceneSetup.h"
#include "graphics/ScoreRenderer.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/XTestKeys.h"
#include "tests/support/TimedRecorder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <GL/gl.h>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned int kLoop = 4 * 44100;

// Nanoseconds each thread of the process has run, by thread id.
struct ThreadTime {
    std::string name;
    double seconds = 0.0;
};
std::map<long, ThreadTime> threadTimes() {
    std::map<long, ThreadTime> times;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return times;
    }
    while (dirent* entry = readdir(tasks)) {
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid <= 0) {
            continue;
        }
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::ifstream schedstat(dir + "/schedstat");
        ThreadTime time;
        std::getline(comm, time.name);
        double ns = 0.0;
        schedstat >> ns;
        time.seconds = ns / 1e9;
        times[tid] = time;
    }
    closedir(tasks);
    return times;
}

std::set<long> threadIds() {
    std::set<long> ids;
    for (const auto& [tid, time] : threadTimes()) {
        ids.insert(tid);
    }
    return ids;
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::vector<std::unique_ptr<Track>> makeTracks(int count, int notes, unsigned int seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned int> position(0, kLoop - 1);
    std::vector<std::unique_ptr<Track>> tracks;
    for (int t = 0; t < count; ++t) {
        auto track = std::make_unique<Track>(kLoop, unsigned(t % 2));
        for (int n = 0; n < notes; ++n) {
            const unsigned int start = position(random);
            track->addNote(start, start + 1000, 220.0 + 20.0 * (n % 20), 1.0);
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

QString archiveOf(int count, int notes) {
    auto tracks = makeTracks(count, notes, 7);
    std::vector<Track*> list;
    for (auto& track : tracks) {
        list.push_back(track.get());
    }
    return QString::fromStdString(writeProjectArchive(&list));
}

// The scene alone: 16 bars of 1000 notes as the view lays them out in a view
// of width x height, stepped and drawn to the end, per frame: the first
// picture's bars and the score view's, frames of the two interleaved.
void sceneAlone(int width, int height) {
    GlxPbuffer context(width, height);
    if (!context.current()) {
        std::printf("scene alone: %s\n", context.error().c_str());
        return;
    }
    SceneSetup::prepareOpenGL();
    SceneSetup::updateMatrices(width, height, 1.0);
    auto tracks = makeTracks(16, 1000, 42);
    Renderer first;
    Renderer score;
    const BarLayout layout(16, float(height), 15, 0.0f);
    for (unsigned int i = 0; i < 16; ++i) {
        tracks[i]->setNextSample(unsigned(i) * 1000);
        if (i == 15) {
            tracks[i]->select();
        }
        TrackRenderer* bar = TrackBar::make(tracks[i].get(), float(width), layout.height());
        bar->setPosition(0, layout.top(i), 0);
        first.addChild(bar);
        auto* roll = new ScoreRenderer(tracks[i].get());
        roll->setPosition(0, layout.top(i), 0);
        roll->setWidth(float(width));
        roll->setHeight(layout.height());
        roll->setBeatFrames(22050.0);
        score.addChild(roll);
    }
    for (int i = 0; i < 600; ++i) {
        first.interpolate(1.0f / 60.0f);
        score.interpolate(1.0f / 60.0f);
    }
    auto frameOf = [&](Renderer& root) {
        const int frames = 40;
        const double start = processSeconds();
        for (int frame = 0; frame < frames; ++frame) {
            for (auto& track : tracks) {
                track->setNextSample(track->nextSample() + 735);
            }
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            root.interpolate(1.0f / 60.0f);
            root.render();
            glFinish();
        }
        return (processSeconds() - start) / frames;
    };
    double bestFirst = 1e9;
    double bestScore = 1e9;
    for (int repetition = 0; repetition < 5; ++repetition) {
        bestFirst = std::min(bestFirst, frameOf(first));
        bestScore = std::min(bestScore, frameOf(score));
    }
    std::printf("scene alone, 16 x 1000 notes at %d x %d, ms of CPU per frame "
                "(best of 5 x 40 frames): first picture %.2f, score view %.2f\n",
                width, height, bestFirst * 1e3, bestScore * 1e3);
    first.removeAllChildren(); // the bars go before their tracks
    score.removeAllChildren();
}

// Times the main thread's share of every frame: the handling of each update
// request sent to a window (the scene's is the only one that asks).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::vector<double> frameMs;

    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || !receiver->isWindowType()) {
            return QApplication::notify(receiver, event);
        }
        const double start = testsupport::monotonicSeconds();
        const bool handled = QApplication::notify(receiver, event);
        frameMs.push_back((testsupport::monotonicSeconds() - start) * 1e3);
        return handled;
    }
};

// Runs the program's own event loop for a while. QTest::qWait would sleep
// 10 ms at a time between its rounds of events, holding every key back.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Row {
    const char* name;
    double total, main, audio, mesa, other, framesPerSecond;
    bench::Figures frameMs;
};

Row watch(TimedApplication& app, const char* name, int seconds, const std::set<long>& audio,
          const int& frames) {
    runFor(2000); // glides land, the stream settles
    app.frameMs.clear();
    const auto before = threadTimes();
    const int framesBefore = frames;
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const auto after = threadTimes();
    Row row{
        name, 0, 0, 0, 0, 0, double(frames - framesBefore) / elapsed, bench::figures(app.frameMs)};
    for (const auto& [tid, time] : after) {
        const auto old = before.find(tid);
        const double used =
            (time.seconds - (old != before.end() ? old->second.seconds : 0.0)) / elapsed * 100;
        row.total += used;
        if (tid == long(getpid())) {
            row.main += used;
        } else if (audio.count(tid) != 0) {
            row.audio += used;
        } else if (time.name.rfind("llvmpipe", 0) == 0) {
            row.mesa += used;
        } else {
            row.other += used;
        }
    }
    return row;
}

// Stamps each Pause press the view is handed, on the monotonic clock.
class KeyArrivals : public QObject {
public:
    std::vector<double> times;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Pause &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            times.push_back(testsupport::monotonicSeconds());
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Waits {
    bench::Figures ms;
    double ninetieth = 0.0; // ms, the 90th percentile
    std::size_t count = 0;
};

// Presses Pause `presses` times from a thread of its own, 40 to 110 ms apart,
// while the main thread runs the program; each press's wait runs from the
// moment the server took it to the moment the view was handed it.
Waits keyWaits(QWidget& view, int presses) {
    KeyArrivals arrivals;
    view.installEventFilter(&arrivals);
    std::vector<double> pressed; // written by the presser until it quits the loop
    QEventLoop loop;
    std::thread presser([&] {
        e2e::XTestKeys keys;
        std::mt19937 random(3);
        std::uniform_int_distribution<int> gap(10, 80); // plus the 30 ms the key is held
        for (int i = 0; i < presses && keys.ready(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            pressed.push_back(keys.press("Pause"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last press arrives
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    presser.join();
    view.removeEventFilter(&arrivals);
    std::vector<double> waits;
    for (std::size_t i = 0; i < std::min(pressed.size(), arrivals.times.size()); ++i) {
        waits.push_back((arrivals.times[i] - pressed[i]) * 1e3);
    }
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    const double ninetieth = sorted.empty() ? 0.0 : sorted[sorted.size() * 9 / 10];
    return {bench::figures(waits), ninetieth, waits.size()};
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // The library file of a home of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());

    Application::prepareSurfaceFormat();
    TimedApplication app(argc, argv);

    const std::set<long> beforeStream = threadIds();
    Application brindova;
    std::set<long> audio;
    for (long tid : threadIds()) {
        if (beforeStream.count(tid) == 0) {
            audio.insert(tid); // the stream's threads: RtAudio's and PulseAudio's
        }
    }
    brindova.launch();
    BV2OpenGLView& view = brindova.view();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::printf("the window was not shown\n");
        return 1;
    }
    int frames = 0;
    QObject::connect(&view, &BV2OpenGLView::frameSwapped, [&frames] { ++frames; });

    // Before the stream has work to do: the scene alone, at the view's size.
    std::printf("view %d x %d, %s\n", view.width(), view.height(),
                std::getenv("LP_NUM_THREADS") != nullptr ? "LP_NUM_THREADS set" : "");
    sceneAlone(view.width(), view.height());
    view.makeCurrent();

    constexpr int kPresses = 60;
    std::vector<Row> rows;
    std::vector<Waits> waits;
    // Each case in the first picture, then in the score view.
    auto both = [&](const char* first, const char* score) {
        view.setScoreView(false);
        rows.push_back(watch(app, first, seconds, audio, frames));
        waits.push_back(keyWaits(view, kPresses));
        view.setScoreView(true);
        rows.push_back(watch(app, score, seconds, audio, frames));
        waits.push_back(keyWaits(view, kPresses));
    };
    both("idle, 1 empty track", "  score view");
    // Paused, with every glide landed: no frame is drawn and the CPU is the event loop's.
    view.setScoreView(false);
    view.setPaused(true);
    rows.push_back(watch(app, "paused, 1 empty track", seconds, audio, frames));
    waits.push_back(keyWaits(view, kPresses));
    view.setPaused(false);
    const QString dense50 = archiveOf(16, 50);
    view.loadProjectArchive(&dense50);
    both("16 tracks x 50 notes", "  score view");
    const QString dense1000 = archiveOf(16, 1000);
    view.loadProjectArchive(&dense1000);
    both("16 tracks x 1000 notes", "  score view");
    view.setScoreView(false);

    std::printf("\n%-24s %8s %8s %8s %8s %8s %9s\n", "CPU % of one core", "process", "main",
                "audio", "Mesa", "other", "frames/s");
    for (const Row& r : rows) {
        std::printf("%-24s %8.1f %8.1f %8.1f %8.1f %8.1f %9.1f\n", r.name, r.total, r.main, r.audio,
                    r.mesa, r.other, r.framesPerSecond);
    }
    std::printf("\n%-24s %22s   %s\n", "ms", "main thread per frame",
                "key press to view (median, min, 90 %, max, presses)");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Waits& w = waits[i];
        std::printf("%-24s median %5.2f max %5.2f   %6.2f %6.2f %6.2f %6.2f %4zu/%d\n",
                    rows[i].name, rows[i].frameMs.median, rows[i].frameMs.high, w.ms.median,
                    w.ms.low, w.ninetieth, w.ms.high, w.count, kPresses);
    }
    return 0;
}
