#include "app/TimingSettings.h"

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

TimingSettings TimingSettings::chosen(const CommandLine& line) {
    TimingSettings timing = remembered();
    timing.latency = line.latency.value_or(timing.latency);
    timing.compensation = line.compensation.value_or(timing.compensation);
    return timing;
}
