/*
 * Reads and writes the timing choices through Qt's settings, with enums stored as words. Reading
 * starts from the struct's defaults, and a latency, grid or click level that cannot be understood
 * leaves its default in place. Command-line choices are laid over what was read. The program must
 * be named before the first read or write, because a default-built QSettings finds its file by
 * those names.
 */
#include "app/TimingSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

const QString kLatencyKey = QStringLiteral("timing/latency");
const QString kCompensationKey = QStringLiteral("timing/compensation");
const QString kGridKey = QStringLiteral("timing/quantize");
const QString kClickKey = QStringLiteral("timing/click");
const QString kCountInKey = QStringLiteral("timing/countIn");
const QString kClickLevelKey = QStringLiteral("timing/clickLevel");
const QString kProgramName = QStringLiteral("brindova");
// Where builds that named neither the organization nor the program kept them.
const QString kOldOrganization = QStringLiteral("Unknown Organization");
const QString kOldApplication = QStringLiteral("Brindova");

// Matches case-sensitively: "Low" or the empty text of a missing key gives nullopt, and the caller
// keeps its default.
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

// Compares against gridName, which also writes the stored word, so there is no second table of
// names to keep in step.
std::optional<tempo::Grid> gridNamed(const QString& name) {
    for (tempo::Grid grid : tempo::kGrids) {
        if (name == QLatin1String(tempo::gridName(grid))) {
            return grid;
        }
    }
    return std::nullopt;
}

} // namespace

TimingSettings TimingSettings::remembered() {
    QSettings settings;
    TimingSettings timing;
    timing.latency = latencyNamed(settings.value(kLatencyKey).toString()).value_or(timing.latency);
    timing.compensation = settings.value(kCompensationKey, timing.compensation).toBool();
    timing.grid = gridNamed(settings.value(kGridKey).toString()).value_or(timing.grid);
    timing.click = settings.value(kClickKey, timing.click).toBool();
    timing.countIn = settings.value(kCountInKey, timing.countIn).toBool();
    bool number = false;
    // A missing or non-numeric value leaves number false. NaN has to be stopped before std::clamp,
    // which would pass it through; an infinity is dropped as well, while a finite level out of
    // range moves to the nearer limit.
    const float level = settings.value(kClickLevelKey).toFloat(&number);
    if (number && std::isfinite(level)) {
        timing.clickLevelDb =
            std::clamp(level, ClickSettings::kQuietestDb, ClickSettings::kLoudestDb);
    }
    return timing;
}

void TimingSettings::remember() const {
    QSettings settings;
    settings.setValue(kLatencyKey, nameOf(latency));
    settings.setValue(kCompensationKey, compensation);
    settings.setValue(kGridKey, QString::fromLatin1(tempo::gridName(grid)));
    // This opens a second QSettings while the first is alive; Qt shares pending values between
    // objects on the same file.
    rememberClick(click, countIn, clickLevelDb);
}

void TimingSettings::rememberClick(bool click, bool countIn, float levelDb) {
    QSettings settings;
    settings.setValue(kClickKey, click);
    settings.setValue(kCountInKey, countIn);
    settings.setValue(kClickLevelKey, double(levelDb));
}

void TimingSettings::rememberGrid(tempo::Grid grid) {
    QSettings settings;
    settings.setValue(kGridKey, QString::fromLatin1(tempo::gridName(grid)));
}

// With Safe remembered and Low on the command line, the result is Low with the grid and click as
// remembered. Nothing is stored until remember() is called on it.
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
    // Reached only without a settings file of the new name, so old values cannot replace newer
    // choices.
    const QSettings old(kOldOrganization, kOldApplication);
    for (const QString& key : old.allKeys()) {
        settings.setValue(key, old.value(key));
    }
}
