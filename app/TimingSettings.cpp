#include "app/TimingSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

namespace {

const QString kLatencyKey = QStringLiteral("timing/latency");
const QString kCompensationKey = QStringLiteral("timing/compensation");
const QString kProgramName = QStringLiteral("brindova");
// Where builds that named neither the organization nor the program kept them.
const QString kOldOrganization = QStringLiteral("Unknown Organization");
const QString kOldApplication = QStringLiteral("Brindova");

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

void TimingSettings::useProgramSettingsFile() {
    QCoreApplication::setOrganizationName(kProgramName);
    QCoreApplication::setApplicationName(kProgramName);
    QSettings settings;
    if (QFile::exists(settings.fileName())) {
        return;
    }
    const QSettings old(kOldOrganization, kOldApplication);
    for (const QString& key : old.allKeys()) {
        settings.setValue(key, old.value(key));
    }
}
