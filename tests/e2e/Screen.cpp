/*
 * Takes a picture of the primary screen and finds things in it by colour alone. The scans walk the
 * caller's area clipped to the image, so an area partly outside is cut down and one wholly outside
 * gives an empty list or zero.
 */
#include "tests/e2e/Screen.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

namespace e2e {

QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

static bool isRed(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

QList<int> redLineColumns(const QImage& image, const QRect& area, int minimumRun) {
    QList<int> columns;
    const QRect r = area.intersected(image.rect());
    for (int x = r.left(); x <= r.right(); ++x) {
        int run = 0;
        int longest = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // One pixel that is not red starts the count again: runs of 30 and 25 with a gap
            // between them give 30, short of a minimum of 40.
            run = isRed(image.pixel(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= minimumRun) {
            columns.append(x);
        }
    }
    return columns;
}

int selectedTintPixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // A pixel of (150, 170, 200) counts, as blue leads red by 50; grey has no such lead.
            if (qBlue(p) - qRed(p) > 25 && qBlue(p) > qGreen(p) && qGreen(p) > qRed(p)) {
                ++count;
            }
        }
    }
    return count;
}

int unselectedNotePixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // 0.77 of 255 is about 196, inside the range below, while the background's 0.95 is
            // about 242 and falls out.
            const bool grey = std::abs(qRed(p) - qBlue(p)) < 8 && std::abs(qRed(p) - qGreen(p)) < 8;
            // Darker than the 0.95 background: a grey note at 0.4 alpha is about 0.77.
            if (grey && qRed(p) < 225 && qRed(p) > 150) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace e2e
