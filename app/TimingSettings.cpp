#include "app/TimingSettings.h"

#include <QCommandLineParser>
#include <QSettings>

namespace {

const QString kLatencyKey = QStringLiteral("timing/latency");
const QString kCompensationKey = QStringLiteral("timing/compensation");

std::optional<LatencyMode> latencyNamed(const QString& name) {
    if (name == QLatin1String("safe")) {
        return LatencyMode::Safe;
    }
    if (name == QLatin1String("low")) {
        return LatencyMode::Low;
    }
    return std::nullopt;
}

QString nameOf(LatencyMode mode) {
    return mode == LatencyMode::Low ? QStringLiteral("low") : QStringLiteral("safe");
}

} // namespace

TimingSettings TimingSettings::remembered() {
    QSettings settings;
    TimingSettings timing;
    timing.latency = latencyNamed(settings.value(kLatencyKey).toString()).value_or(timing.latency);
    timing.compensation = settings.value(kCompensationKey, timing.compensation).toBool();
    return timing;
}

void TimingSettings::remember() const {
    QSettings settings;
    settings.setValue(kLatencyKey, nameOf(latency));
    settings.setValue(kCompensationKey, compensation);
}

std::optional<TimingSettings> TimingSettings::fromCommandLine(const QStringList& arguments,
                                                              QString* why) {
    QCommandLineParser parser;
    const QCommandLineOption latency(
        QStringLiteral("latency"),
        QStringLiteral("Output latency: \"safe\" (about 23 ms, no dropouts under load) or "
                       "\"low\" (about half, may drop out on a busy machine)."),
        QStringLiteral("safe|low"));
    const QCommandLineOption compensation(
        QStringLiteral("compensation"),
        QStringLiteral("\"on\": a note key sounds at once and its note is stored where the loop "
                       "was heard; \"off\": stored 512 frames ahead of the playhead."),
        QStringLiteral("on|off"));
    parser.addOption(latency);
    parser.addOption(compensation);
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        *why = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0); // prints and ends the program, as every --help does
    }
    TimingSettings timing = remembered();
    if (parser.isSet(latency)) {
        const std::optional<LatencyMode> mode = latencyNamed(parser.value(latency));
        if (!mode) {
            *why = QStringLiteral("--latency takes \"safe\" or \"low\", not \"%1\".")
                       .arg(parser.value(latency));
            return std::nullopt;
        }
        timing.latency = *mode;
    }
    if (parser.isSet(compensation)) {
        const QString value = parser.value(compensation);
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            *why = QStringLiteral("--compensation takes \"on\" or \"off\", not \"%1\".").arg(value);
            return std::nullopt;
        }
        timing.compensation = value == QLatin1String("on");
    }
    return timing;
}
