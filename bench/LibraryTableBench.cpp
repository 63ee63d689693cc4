// What the library table costs the main thread: thread CPU time (the least
// of several runs) of painting ten rows whose pictures are 5700 x 5700 PNGs
// and one whose info is 60 MB, the first time (each picture decoded once),
// again (nothing decoded), after a reload as a Share makes one, and beside
// them what decoding every picture again, as each repaint once did, costs.
//
//   QT_QPA_PLATFORM=offscreen build/bench/library_table_bench

#include "app/PicturePicker.h"
#include "app/SharedProjectTableViewController.h"
#include "bench/Figures.h"
#include "library/SharedLibrary.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTableView>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double timed(const std::function<void()>& work) {
    const double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

std::vector<std::uint8_t> hugePng(int shade) {
    QImage picture(5700, 5700, QImage::Format_RGB32);
    picture.fill(QColor(shade, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    constexpr int kPictures = 10;
    constexpr int kRuns = 3;
    SharedLibrary library;
    library.insertFront("22 serialization::archive 18 0 0 0",
                        std::string(60u << 20, 't') + "\nBy Ann", nullptr);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back(hugePng(20 * i));
        library.insertFront("22 serialization::archive 18 0 0 0", "Big " + std::to_string(i),
                            &pictures.back());
    }

    QTableView table;
    table.resize(400, 1000); // every row in view
    SharedProjectTableViewController model(&table, &library);
    const auto paint = [&] { (void)table.grab(); };

    std::vector<double> first, again, reloaded, decodeAll;
    for (int run = 0; run < kRuns; ++run) {
        // A fresh model each run: nothing decoded yet.
        SharedProjectTableViewController fresh(&table, &library);
        first.push_back(timed(paint));
        again.push_back(timed(paint));
        reloaded.push_back(timed([&] {
            fresh.reloadData(&library);
            paint();
        }));
        decodeAll.push_back(timed([&] {
            for (const auto& bytes : pictures) {
                (void)PicturePicker::readFitted(QByteArray(
                    reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
            }
        }));
    }
    std::printf("library table, %d pictures of 5700 x 5700 and a 60 MB info; thread CPU "
                "seconds, least of %d runs\n",
                kPictures, kRuns);
    std::printf("  first paint (each picture decoded once)   %8.3f\n", bench::figures(first).low);
    std::printf("  repaint                                   %8.4f\n", bench::figures(again).low);
    std::printf("  reload and repaint (as after a Share)     %8.4f\n",
                bench::figures(reloaded).low);
    std::printf("  decoding every picture again, per repaint %8.3f\n",
                bench::figures(decodeAll).low);
    return 0;
}
