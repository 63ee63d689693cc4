#include "app/BarLabelPainter.h"

#include "audio/Instruments.h"
#include "model/Track.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace barlabel {

namespace {

// Small enough for a bar at its lowest (16 units) to hold it.
constexpr double kPixelSize = 11.0;

} // namespace

QString text(const Track& track) {
    QString label;
    switch (track.instrumentID()) {
    case instruments::kPluckedString:
        label = QCoreApplication::translate("BarLabel", "string");
        break;
    case instruments::kDrumKit:
        label = QCoreApplication::translate("BarLabel", "drums");
        break;
    default: // as the sound font names it
        label = QString::fromStdString(instruments::name(track.instrumentID()));
        break;
    }
    // The mix only when it is not as a new track's, so a plain bar stays quiet.
    if (track.volumeDb() <= Track::kSilentDb) {
        label += QCoreApplication::translate("BarLabel", " \u00b7 silent");
    } else if (track.volumeDb() != 0.0f) {
        label += QCoreApplication::translate("BarLabel", " \u00b7 %1 dB")
                     .arg(QString::asprintf("%+.0f", double(track.volumeDb())));
    }
    if (track.muted()) {
        label += QCoreApplication::translate("BarLabel", " \u00b7 muted");
    }
    // The place in the mix, short: "L50", "R100", "rev 30%"; nothing in the
    // middle and dry.
    const long pan = std::lround(double(track.pan()) * 100.0);
    if (pan != 0) {
        label += QString(" \u00b7 %1%2").arg(pan < 0 ? "L" : "R").arg(std::abs(pan));
    }
    const long send = std::lround(double(track.send()) * 100.0);
    if (send != 0) {
        label += QCoreApplication::translate("BarLabel", " \u00b7 rev %1%").arg(send);
    }
    return label;
}

BarLabel paint(const QString& caption, double pixelRatio) {
    QFont font;
    font.setPixelSize(int(std::lround(kPixelSize * pixelRatio)));
    const QFontMetricsF metrics(font);
    const int width = int(std::ceil(metrics.horizontalAdvance(caption))) + 2;
    const int height = int(std::ceil(metrics.height()));

    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(60, 60, 60, 220));
        painter.drawText(QRectF(1.0, 0.0, width - 1.0, height), Qt::AlignLeft | Qt::AlignVCenter,
                         caption);
    }

    BarLabel label;
    label.caption = caption.toStdString();
    label.width = width;
    label.height = height;
    label.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        std::memcpy(label.rgba.data() + std::size_t(y) * std::size_t(width) * 4,
                    image.constScanLine(y), std::size_t(width) * 4);
    }
    return label;
}

} // namespace barlabel
